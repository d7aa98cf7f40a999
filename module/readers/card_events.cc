#include "module/readers/card_events.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/readers/reader_maintenance.h"
#include "module/transport/busy_flags.h"
#include "module/transport/chip_data.h"
#include "module/transport/device_call.h"
#include "module/transport/device_codes.h"
#include "module/transport/device_frame.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/wipe.h"

namespace cardelm {

// One listening run: a registration and the thread it started. The thread owns a share of
// it, so a run that outlives a stop (its thread still winding down) stays valid.
struct ListenerRun {
  std::atomic<int> run{1};     // cleared by a stop: no read, no follow-up, no callback
  std::atomic<int> active{1};  // the thread has not finished
  std::atomic<int> in_callback{0};
  int token = 0;                         // the busy flag's token this run took
  CardEventCallback callback = nullptr;  // under the listener's mu_
  std::shared_ptr<SerialCommCls> port;   // under mu_: the port while the thread reads
  std::thread::id thread_id;             // under mu_
  DevicePorts* ports = nullptr;
  bool extended = false;
};

namespace {

namespace ascii = platform::ascii;

std::string Fit(std::string_view text, size_t width) {
  std::string s(text.substr(0, width));
  s.resize(width, ' ');
  return s;
}

// The 549 characters: the encrypted block (512) and the masked number (37). U1 answers carry
// the key identifier in slot 8 and the encrypted source in slot 6, U2 and S2 in 7 and 5.
std::string StandardData(const DeviceResponse& r, bool u1) {
  std::string key = r.Field(u1 ? 8 : 7);
  std::string hex = r.Field(u1 ? 6 : 5);
  std::string block = BuildEncryptedDataBlock(key, hex);
  std::string data = Fit(block, 512) + Fit(r.Field(3), 37);
  platform::SecureWipe(&block);
  platform::SecureWipe(&hex);
  return data;
}

std::string ExtendedData(const DeviceResponse& r, bool u1) {
  std::string data = StandardData(r, u1);
  data += Fit(r.Field(u1 ? 4 : 8), 5);
  data += Fit(r.Field(u1 ? 7 : 6), 512);
  return data;
}

char Tag(int index) { return index == 2 ? '2' : '1'; }

}  // namespace

CardEventPlan::~CardEventPlan() { platform::SecureWipe(&data); }

CardEventPlan PlanCardEvent(const uint8_t* frame, int n, bool extended) {
  CardEventPlan plan;
  DeviceResponse r;
  if (frame == nullptr || n <= 0 || ParseReaderFrame(frame, n, &r) != n) return plan;
  const std::string code = r.Code();
  const std::string result = r.Result();
  const char kind = r.Kind();
  if (r.Length(1) != 2) {
    // An application list in slot 1: the listener picks the first entry itself.
    if (code == "U3") plan.follow_up = CardEventPlan::FollowUp::kChooseFirst;
    return plan;
  }
  const bool u1 = code == "U1";
  const bool u2s2 = code == "U2" || code == "S2";
  if (result == "11" && (u1 || u2s2)) {
    plan.event = kCardEventInsertChip;
    return plan;
  }
  if (result != "00" || !(u1 || u2s2)) return plan;
  switch (kind) {
    case '1':
      // A U1 answer with extended data (slot 9) is not an event the POS program reads here.
      if (u1 && !r.Absent(9) && r.Length(9) > 0) return plan;
      plan.event = extended ? kCardEventExtended : kCardEventStandard;
      plan.data = extended ? ExtendedData(r, u1) : StandardData(r, u1);
      return plan;
    case '8':
      plan.event = kCardEventKind8;
      return plan;
    case 'A':
      plan.event = kCardEventAdditional;
      plan.data = Fit(r.Field(code == "U2" ? 8 : 9), 1200);
      return plan;
    default:
      break;
  }
  if (u1) return plan;
  switch (kind) {
    case '5':
    case '9':
      plan.follow_up = CardEventPlan::FollowUp::kReadAgain;
      plan.tran = r.State();
      plan.media = kind;
      plan.event = kind == '5' ? kCardEventRecall5 : kCardEventRecall9;
      return plan;
    case '3':
      plan.event = kCardEventFallback;
      return plan;
    default:
      return plan;
  }
}

std::string MaskedEventData(const std::string& data) {
  std::string copy = data;
  for (size_t i = 4; i < copy.size(); ++i) {
    if (i >= 512 && i < 518) continue;  // the first six of the (already masked) number
    copy[i] = '*';
  }
  return copy;
}

CardEventListener::CardEventListener(int index)
    : index_(index == 2 ? 2 : 1),
      role_(index == 2 ? PortRole::kReader2 : PortRole::kReader),
      flag_(index == 2 ? SecondReaderBusyFlag() : ReaderBusyFlag()) {}

CardEventListener& CardEvents(int index) {
  // Never destroyed: a listener thread still winding down at exit must find it.
  static CardEventListener* first = new CardEventListener(1);
  static CardEventListener* second = new CardEventListener(2);
  return index == 2 ? *second : *first;
}

bool CardEventListener::CallbackRunning() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_ && current_->in_callback.load() != 0;
}

void CardEventListener::DropCallback() {
  std::lock_guard<std::mutex> lock(mu_);
  if (current_) current_->callback = nullptr;
}

bool CardEventListener::Active() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_ && current_->active.load() != 0 &&
         current_->thread_id != std::this_thread::get_id();
}

bool CardEventListener::StopRun(const std::shared_ptr<ListenerRun>& run) {
  if (!run) return true;
  if (run->active.load() == 0) {
    ReleaseBusy(flag_, run->token);
    return true;
  }
  std::shared_ptr<SerialCommCls> port;
  bool self;
  {
    std::lock_guard<std::mutex> lock(mu_);
    run->callback = nullptr;
    run->run.store(0);
    port = run->port;
    self = run->thread_id == std::this_thread::get_id();
  }
  // Ends the read the thread is blocked in now, instead of at its next 200 ms step.
  if (port) port->Cancel();
  bool finished = true;
  if (!self) {
    std::unique_lock<std::mutex> lock(mu_);
    finished =
        ended_.wait_for(lock, std::chrono::milliseconds(Context().devices.listener_stop_wait_ms),
                        [&] { return run->active.load() == 0; });
    port = run->port;
  }
  // A thread that did not finish in time is not killed: its port is closed under it (its
  // next read fails) and the reader is given back.
  if (port && !self && run->ports != nullptr && run->ports->Get(role_) == port) {
    run->ports->Close(role_);
  }
  ReleaseBusy(flag_, run->token);
  if (finished && !self) {
    char line[32];
    std::snprintf(line, sizeof line, "TerminateThread [%c]", Tag(index_));
    Log().Line(line);
  }
  return finished;
}

bool CardEventListener::Stop() {
  std::shared_ptr<ListenerRun> run;
  bool self;
  {
    std::lock_guard<std::mutex> lock(mu_);
    run = current_;
    self = run && run->thread_id == std::this_thread::get_id();
  }
  if (self) return StopRun(run);  // from inside the callback: the thread ends by itself
  std::lock_guard<std::mutex> control(control_mu_);
  {
    std::lock_guard<std::mutex> lock(mu_);
    run = current_;
  }
  return StopRun(run);
}

int CardEventListener::Register(DevicePorts& ports, const Settings& s, CardEventCallback callback,
                                bool extended) {
  // Joined before the control lock: the stop command holds the registry while it stops us.
  SetCardListener(index_, this);
  std::shared_ptr<ListenerRun> previous;
  bool self;
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = current_;
    self = previous && previous->thread_id == std::this_thread::get_id();
  }
  // A registration from inside the callback re-arms the listener; its own (finishing) thread
  // must not wait for itself.
  std::unique_lock<std::mutex> control(control_mu_, std::defer_lock);
  if (!self) control.lock();
  {
    std::lock_guard<std::mutex> lock(mu_);
    previous = current_;
  }
  // A previous listener on this reader is stopped first; it gives back the flag it holds.
  bool previous_running = false;
  if (previous && (previous->active.load() != 0 || HoldsBusy(flag_, previous->token))) {
    bool finished = StopRun(previous);
    previous_running = !finished && previous->thread_id != std::this_thread::get_id();
  }
  const int token = TakeBusy(flag_);
  if (token == 0) {
    // Held by another operation (a card window, a maintenance call): that operation is not
    // cancelled by a registration.
    LogDeviceRunning(IcReaderDevice(index_));
    return kErrReaderBusy;
  }
  const ReaderSelection sel = SelectReader(s, index_);
  if (sel.port < 1) {
    ReleaseBusy(flag_, token);
    return kErrPortNotSet;
  }
  if (callback == nullptr) {
    ReleaseBusy(flag_, token);
    return kErrNoCallback;
  }
  if (previous_running) {
    ReleaseBusy(flag_, token);
    return kErrListenerRunning;
  }
  // The reset puts the reader in its card-event mode. It goes out on the port the listener
  // then reads: a card put in right after the registration returns is not lost to the purge
  // of a second open.
  const DeviceTimings& t = Context().devices;
  int rc =
      ports.OpenReaderMs(role_, sel.port, sel.baud, t.listener_read_ms, t.listener_inter_byte_ms);
  std::shared_ptr<SerialCommCls> port = rc == 1 ? ports.Get(role_) : nullptr;
  if (port) rc = IcReader(port).T1('F');
  if (rc != 1 || !port) {
    ports.Close(role_);
    ReleaseBusy(flag_, token);
    return rc == 1 ? kErrPortOpen : rc;
  }
  port->Pause(t.reset_settle_ms);
  auto run = std::make_shared<ListenerRun>();
  run->token = token;
  run->ports = &ports;
  run->callback = callback;
  run->extended = extended;
  run->port = port;
  {
    std::lock_guard<std::mutex> lock(mu_);
    current_ = run;
  }
  std::thread(&CardEventListener::Run, this, run, &ports, sel.port, sel.baud).detach();
  return 1;
}

int CardEventListener::Recall(int tran_type, int media_type) {
  char line[64];
  if (flag_.load() == 0) {
    std::snprintf(line, sizeof line, "IC READER IS NOT RUNNING [%d]", 0);
    Log().Error(line, kErrReaderNotRunning);
    return kErrReaderNotRunning;
  }
  const std::string tran = std::to_string(tran_type);
  if (tran.size() != 1) return kErrRecallTranType;
  std::shared_ptr<SerialCommCls> port;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (current_ && current_->run.load() != 0) port = current_->port;
  }
  int rc;
  {
    recalling_.store(1);
    std::lock_guard<std::mutex> io(io_mu_);
    recalling_.store(0);
    rc = IcReader(port).S2(tran[0], MediaChar(media_type), "0");
  }
  if (rc != 1) {
    Log().Error(index_ == 2 ? "Error (Proc_IcReaderIcCallMsr_S2_NoRead_2nd)"
                            : "Error (Proc_IcReaderIcCallMsr_S2_NoRead)",
                rc);
  }
  return rc;
}

void CardEventListener::Run(std::shared_ptr<ListenerRun> run, DevicePorts* ports, int port_number,
                            int baud) {
  {
    // A stop or registration from inside the callback must know it runs on the listener.
    std::lock_guard<std::mutex> lock(mu_);
    run->thread_id = std::this_thread::get_id();
  }
  const DeviceTimings t = Context().devices;
  std::vector<uint8_t> buf(kFrameBufferSize);
  int got = 0;
  std::shared_ptr<SerialCommCls> port;
  {
    std::lock_guard<std::mutex> lock(mu_);
    port = run->port;
  }
  if (port && run->run.load() != 0) {
    for (int i = 0; i < t.listener_reads && run->run.load() != 0; ++i) {
      while (recalling_.load() != 0 && run->run.load() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      int n;
      {
        std::lock_guard<std::mutex> io(io_mu_);
        n = port->Read(buf.data(), 6);
      }
      if (n < 0) break;
      if (n > 0) {
        got = n;
        break;
      }
    }
    if (got > 0 && buf[0] == static_cast<uint8_t>(ascii::kStx) && run->run.load() != 0) {
      if (got < 3) {
        int n = port->Read(buf.data() + got, 3 - got);
        if (n > 0) got += n;
      }
      if (got >= 3) {
        const int total = 3 + (buf[1] << 8 | buf[2]) + 1;
        if (total <= static_cast<int>(buf.size())) {
          while (got < total && run->run.load() != 0) {
            int n = port->Read(buf.data() + got, total - got);
            if (n <= 0) break;
            got += n;
          }
        } else {
          port->Purge();  // a length no reader sends: what follows is not a frame either
        }
      }
    }
  }
  {
    // Reading is over: a stop no longer needs to cancel this port.
    std::lock_guard<std::mutex> lock(mu_);
    run->port.reset();
  }
  // The event goes out before the port is closed: a guarded close pauses for the line to
  // settle, which the card holder would otherwise wait for. A flow the callback starts on
  // this reader opens the role afresh (closing this object first).
  if (got > 0 && run->run.load() != 0) {
    CardEventPlan plan = PlanCardEvent(buf.data(), got, run->extended);
    platform::SecureWipe(buf.data(), buf.size());
    if (plan.follow_up != CardEventPlan::FollowUp::kNone && run->run.load() != 0) {
      std::shared_ptr<SerialCommCls> out = ports->Get(role_) == port ? port : nullptr;
      if (!out && ports->OpenReaderMs(role_, port_number, baud, t.listener_read_ms,
                                      t.listener_inter_byte_ms) == 1) {
        out = ports->Get(role_);
        port = out;
      }
      if (!out) {
        ports->Close(role_);
        plan.event = kCardEventReopenFailed;
      } else {
        IcReader reader(out);
        int rc = plan.follow_up == CardEventPlan::FollowUp::kChooseFirst
                     ? reader.U3(1)
                     : reader.S2(plan.tran, plan.media, "0");
        if (rc != 1) {
          plan.event = kCardEventSendFailed;
          Log().Error("pCallBack_ProcessEvent is Error (U3 Open)", rc);
        }
      }
    }
    Deliver(run, plan);
  }
  // The role may have been closed by force and reopened by another operation meanwhile.
  if (port && ports->Get(role_) == port) ports->Close(role_);
  port.reset();
  platform::SecureWipe(buf.data(), buf.size());
  Finish(run);
}

void CardEventListener::Deliver(const std::shared_ptr<ListenerRun>& run,
                                const CardEventPlan& plan) {
  char line[64];
  if (plan.event < 2) {
    std::snprintf(line, sizeof line, "IC Card Event [%c]", Tag(index_));
    Log().Write(kLogPosSend, plan.event, line, static_cast<int>(std::strlen(line)));
  } else {
    std::string copy = MaskedEventData(plan.data);
    Log().Write(kLogPosSend, plan.event, copy, static_cast<int>(copy.size()));
  }
  CardEventCallback callback = nullptr;
  {
    // Checked and marked under the lock a stop takes: once a stop has dropped the callback,
    // it is not called any more.
    std::lock_guard<std::mutex> lock(mu_);
    if (run->run.load() != 0) callback = run->callback;
    if (callback != nullptr) run->in_callback.store(1);
  }
  const char* suffix = index_ == 2 ? "2" : "";
  if (callback == nullptr) {
    Log().Line(std::string("pCallBack_ProcessEvent") + suffix + " is Null");
    return;
  }
  try {
    callback(plan.event, plan.data.c_str());
  } catch (...) {
    Log().Line(std::string("pCallBack_ProcessEvent") + suffix + " is Error");
  }
  run->in_callback.store(0);
}

void CardEventListener::Finish(const std::shared_ptr<ListenerRun>& run) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    run->callback = nullptr;
    run->run.store(0);
  }
  char line[32];
  std::snprintf(line, sizeof line, "END CALLABCK [%c]", Tag(index_));
  Log().Line(line);
  ReleaseBusy(flag_, run->token);
  std::lock_guard<std::mutex> lock(mu_);
  run->active.store(0);
  ended_.notify_all();
}

}  // namespace cardelm

namespace cardelm {

int RegisterCardEvents(DevicePorts& ports, const char* name, int index, CardEventCallback callback,
                       bool extended) {
  DeviceCall call(name);
  if (!call.ok()) return call.result();
  const Settings& s = call.settings();
  const ReaderSelection sel = SelectReader(s, index);
  char line[160];
  std::snprintf(line, sizeof line, "%s [com_port : %d, baud_rate : %s]", name, sel.port,
                sel.speed.c_str());
  call.LogCall(line);
  // The listener holds the reader's flag on its own thread, so the flag and the port are
  // checked inside the registration; a missing port still reads as every call's does.
  int rc = CardEvents(index).Register(ports, s, callback, extended);
  if (rc == kErrPortNotSet) call.PortSet(sel.port, rc);
  std::snprintf(line, sizeof line, "%s %s", name, rc > 0 ? "OK" : "Fail");
  return call.Finish(rc, line);
}

int UnregisterCardEvents(const char* name, int index) {
  LoadModuleSettings();
  Log().Write(kLogPosRecv, 0, name, static_cast<int>(std::strlen(name)));
  int rc = CardEvents(index).Stop() ? 1 : 0;
  char line[96];
  std::snprintf(line, sizeof line, "%s %s", name, rc > 0 ? "OK" : "Fail");
  Log().Write(kLogPosSend, rc, line, static_cast<int>(std::strlen(line)));
  return rc;
}

int RecallCardEvents(const char* name, int index, int tran_type, int media_type) {
  DeviceCall call(name);
  if (!call.ok()) return call.result();
  char line[160];
  std::snprintf(line, sizeof line, "%s [tranType : %d, mediaType : %d]", name, tran_type,
                media_type);
  call.LogCall(line);
  return call.Finish(CardEvents(index).Recall(tran_type, media_type), name);
}

}  // namespace cardelm
