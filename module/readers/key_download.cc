/*
 * Runs a reader's five-step key download. The steps are L1 from the reader, K2 to the host, L2
 * into the reader with the host's data, K4 to the host with the reader's block, and L3 to load the
 * host's key block. RunKeyDownload hands Steps to RunMaintenance, which supplies the settings and
 * the chosen reader. Steps keeps each step's output in a Session for the next, opens the reader
 * port only for each reader step, and stops at the first failure with that step's code. The K2 and
 * K4 builders lay out the host messages from row tables, and the readers cut host data out of
 * approved answers.
 */
#include "module/readers/key_download.h"

#include <array>
#include <cstdio>

#include "module/approval/approval.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/settings.h"
#include "module/display/message_window.h"
#include "module/readers/reader_maintenance.h"
#include "module/transport/device_codes.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/layout.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace layout = platform::layout;
using namespace platform::layout::rows;

using platform::ascii::kEtxCr;
using platform::ascii::kStxText;

// Indexes into the values array that the Val rows of kK2 and kK4 refer to.
enum Slot { kTid, kStamp, kAuth, kReaderData, kReaderBlock, kSlots };

// Rows sum to 137: 4+1+2+10+14+4+48+2+50+2. The leading four blanks are overwritten with the
// length prefix once the layout is done.
constexpr Field kK2[] = {
    Blank(0, 4),  // length of the rest
    Text(4, 1, kStxText), Text(5, 2, "K2"),   Val(7, 10, kTid),        Val(17, 14, kStamp),
    Text(31, 4, "SP02"),  Val(35, 48, kAuth), Val(83, 2, kReaderData), Blank(85, 50),
    Text(135, 2, kEtxCr),
};
static_assert(layout::Contiguous(kK2, 0, kK2MessageSize));

// The same layout as K2 up to 85, followed by the 512-character reader block: 85+512 = 597, plus
// 50 and 2 gives 649.
constexpr Field kK4[] = {
    Blank(0, 4),        Text(4, 1, kStxText),    Text(5, 2, "K4"),
    Val(7, 10, kTid),   Val(17, 14, kStamp),     Text(31, 4, "SP02"),
    Val(35, 48, kAuth), Val(83, 2, kReaderData), Val(85, 512, kReaderBlock),
    Blank(597, 50),     Text(647, 2, kEtxCr),
};
static_assert(layout::Contiguous(kK4, 0, kK4MessageSize));

std::string Lay(std::span<const Field> rows, const std::array<std::string_view, kSlots>& v,
                size_t size) {
  std::string out;
  out.reserve(size);  // the K4 message carries the reader's block: never reallocated
  layout::Sources src{.request = {}, .answer = {}, .values = v, .flags = 0, .keep_nul = true};
  layout::Append(&out, rows, src, size);
  // Runs after Append, so the prefix is set on the fully laid-out message.
  layout::SetLengthPrefix(&out, 4);
  return out;
}

// Approved ('O' at 35) with "0000" at 79..82, and long enough for what is read from it.
bool Accepted(std::string_view answer, size_t min_size) {
  // The size is checked first so the reads at 35 and 79..82 stay inside the answer; both minimums
  // are well above 83.
  return answer.size() >= min_size && answer[35] == 'O' && answer.substr(79, 4) == "0000";
}

// Callers guarantee that at + n fits: K2's data C ends at 211+512 = 723 (kK2AnswerMin), and K4's
// data D at 83+512 = 595 (kK4AnswerMin).
void Take(std::string_view answer, size_t at, size_t n, SecureBytes* out) {
  out->assign(answer.begin() + static_cast<std::ptrdiff_t>(at),
              answer.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// The progress texts of the download on the message window, when DISP_STATUS is 1. The
// host exchanges of steps 2 and 4 put up their own texts ([2/5], [4/5]); the window is
// closed however the download ends.
class Progress {
 public:
  explicit Progress(bool on) : on_(on) {}
  ~Progress() {
    if (on_) MessageWindow::Instance().Close();
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // n runs from 1 to 5 and picks kTexts[n - 1]; the first call shows the window, and later calls
  // only change its text.
  void Step(int n) {
    if (!on_) return;
    static const std::array<std::string, 5> kTexts = {
        KO("상호인증 진행 중 [1/5]"), KO("상호인증 진행 중 [2/5]"), KO("상호인증 진행 중 [3/5]"),
        KO("상호인증 진행 중 [4/5]"), KO("상호인증 진행 중 [5/5]")};
    const std::string& text = kTexts[static_cast<size_t>(n - 1)];
    MessageWindow& w = MessageWindow::Instance();
    if (w.shown()) {
      w.SetText(text);
    } else {
      w.Show(text);
    }
  }

 private:
  bool on_;
};

// One reader step's log line: "<prefix>Download<n> OK", "... Fail", or "... Fail [Port : %d]".
int LogReaderStep(const std::string& prefix, int n, int port, int rc) {
  char line[96];
  const char* how = rc > 0 ? "OK" : "Fail";
  if (rc == kErrPortNotSet) {
    std::snprintf(line, sizeof line, "%sDownload%d Fail [Port : %d]", prefix.c_str(), n, port);
    Log().Error(line, rc);
    return rc;
  }
  std::snprintf(line, sizeof line, "%sDownload%d %s", prefix.c_str(), n, how);
  Log().Write(kLogPosSend, rc, line, static_cast<int>(std::char_traits<char>::length(line)));
  return rc;
}

// The host exchange of step 2 or 4: the inner approval path (the settings are loaded), the
// answer kept only as long as it is read.
int HostExchange(const std::string& message, std::string* answer) {
  // Marks the approval as an inner call with the settings already loaded, because Steps runs
  // inside RunMaintenance's call.
  ApprovalCall call;
  call.inner = true;
  call.settings_loaded = true;
  return RunApproval(message, call, answer);
}

// Carries each step's output to the next: the host data and the reader's block as SecureBytes, and
// the two-character reader data as plain strings.
struct Session {
  std::string l1_data, l2_data;
  K2HostData host;
  SecureBytes l2_block, d;
};

int Steps(DevicePorts& ports, const Settings& s, const ReaderSelection& sel,
          const KeyDownloadRequest& req) {
  const std::string prefix = req.rf ? "KaloRfReader" : "KaloIcReader";
  // An RF reader waits kIcTimeoutLong in every step; an IC reader uses L1's timeout first and the
  // L2/L3 timeout afterwards.
  const int first_wait = req.rf ? kIcTimeoutLong : kIcTimeoutL1;
  const int later_wait = req.rf ? kIcTimeoutLong : kIcTimeoutL2L3;
  Progress progress(s.disp_status == 1);
  Session session;

  // 1. The reader's opening data.
  progress.Step(1);
  int rc = WithReaderPort(ports, PortRole::kReader, sel, first_wait,
                          [&](const std::shared_ptr<SerialCommCls>& p) {
                            DeviceResponse r;
                            int got = IcReader(p).L1(&r);
                            if (got != 1) return got;
                            // A wrong code or a result other than "00" comes out as -1, which
                            // LogReaderStep logs as Fail and Steps returns.
                            if (r.Code() != "L1" || r.Result() != "00") return -1;
                            session.l1_data = std::string(r.Field(2));
                            return 1;
                          });
  // The log numbers follow the reader commands (Download1 to 3 for L1, L2 and L3), not the five
  // progress steps.
  if (LogReaderStep(prefix, 1, sel.port, rc) != 1) return rc;

  // 2. K2: the reader's data to the host, the host's challenge and certificate back.
  progress.Step(2);
  // Example: a 9-character terminal ID, authentication info under 32 characters, or L1 data other
  // than 2 characters stops here with kErrK2Input before the host is called.
  if (req.terminal_id.size() != 10 || req.auth_info.size() < kAuthInfoMin ||
      session.l1_data.size() != kReaderDataSize) {
    Log().Error("KaloIcReaderKeyDownload K2 Parameter Error", kErrK2Input);
    return kErrK2Input;
  }
  {
    std::string answer;
    rc = HostExchange(
        BuildK2Message(req.terminal_id, KeyDownloadStamp(), req.auth_info, session.l1_data),
        &answer);
    // A positive host result is replaced by 1 or kErrK2Answer, while a host failure keeps its own
    // code; the answer is wiped before either return.
    if (rc > 0) rc = ReadK2Answer(answer, &session.host) == 1 ? 1 : kErrK2Answer;
    platform::SecureWipe(&answer);
    if (rc != 1) return rc;
  }

  // 3. The host's data into the reader; the reader proves itself in its block.
  progress.Step(3);
  rc = WithReaderPort(
      ports, PortRole::kReader, sel, later_wait, [&](const std::shared_ptr<SerialCommCls>& p) {
        DeviceResponse r;
        int got =
            IcReader(p).L2(View(session.host.a), View(session.host.b), View(session.host.c), &r);
        if (got != 1) return got;
        if (r.Code() != "L2" || r.Result() != "00") return -1;
        session.l2_data = std::string(r.Field(2));
        // The block is copied into SecureBytes here, while r still exists; r goes out of scope
        // when the lambda returns.
        session.l2_block = ToSecure(r.Field(3));
        return 1;
      });
  if (LogReaderStep(prefix, 2, sel.port, rc) != 1) return rc;

  // 4. K4: the reader's proof to the host, the key block back.
  progress.Step(4);
  if (req.terminal_id.size() != 10 || req.auth_info.size() < kAuthInfoMin ||
      session.l2_data.size() != kReaderDataSize) {
    Log().Error("KaloIcReaderKeyDownload K4 Parameter Error", kErrK4Input);
    return kErrK4Input;
  }
  {
    std::string message = BuildK4Message(req.terminal_id, KeyDownloadStamp(), req.auth_info,
                                         session.l2_data, View(session.l2_block));
    std::string answer;
    rc = HostExchange(message, &answer);
    if (rc > 0) rc = ReadK4Answer(answer, &session.d) == 1 ? 1 : kErrK4Answer;
    // The message is wiped as well as the answer because it carries the reader's block.
    platform::SecureWipe(&message);
    platform::SecureWipe(&answer);
    if (rc != 1) return rc;
  }

  // 5. The key block into the reader.
  progress.Step(5);
  rc = WithReaderPort(ports, PortRole::kReader, sel, later_wait,
                      [&](const std::shared_ptr<SerialCommCls>& p) {
                        DeviceResponse r;
                        int got = IcReader(p).L3(View(session.d), &r);
                        if (got != 1) return got;
                        return (r.Code() == "L3" && r.Result() == "00") ? 1 : -1;
                      });
  // The logged result of the last reader step is the download's result.
  return LogReaderStep(prefix, 3, sel.port, rc);
}

}  // namespace

std::string BuildK2Message(std::string_view terminal_id, std::string_view stamp14,
                           std::string_view auth_info, std::string_view l1_data) {
  std::array<std::string_view, kSlots> v{};
  v[kTid] = terminal_id;
  v[kStamp] = stamp14;
  v[kAuth] = auth_info;
  v[kReaderData] = l1_data;
  return Lay(kK2, v, kK2MessageSize);
}

std::string BuildK4Message(std::string_view terminal_id, std::string_view stamp14,
                           std::string_view auth_info, std::string_view l2_data,
                           std::string_view l2_block) {
  std::array<std::string_view, kSlots> v{};
  v[kTid] = terminal_id;
  v[kStamp] = stamp14;
  v[kAuth] = auth_info;
  v[kReaderData] = l2_data;
  v[kReaderBlock] = l2_block;
  return Lay(kK4, v, kK4MessageSize);
}

std::string KeyDownloadStamp() {
  const platform::LocalTime t = Context().clock->Now();
  char buf[24];
  // Month, day, hour, minute and second at two digits each, then milliseconds at four: 14
  // characters, e.g. 3/7 14:05:09.042 gives "03071405090042".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d%04d", t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return buf;
}

int ReadK2Answer(std::string_view answer, K2HostData* out) {
  if (!Accepted(answer, kK2AnswerMin)) return kErrK2Answer;
  // Host data A is taken from 83..146, B from 147..210 and C from 211..722.
  Take(answer, 83, kHostDataAbSize, &out->a);
  Take(answer, 147, kHostDataAbSize, &out->b);
  Take(answer, 211, kHostBlockSize, &out->c);
  return 1;
}

int ReadK4Answer(std::string_view answer, SecureBytes* host_data_d) {
  if (!Accepted(answer, kK4AnswerMin)) return kErrK4Answer;
  Take(answer, 83, kHostBlockSize, host_data_d);
  return 1;
}

int RunKeyDownload(DevicePorts& ports, const KeyDownloadRequest& req) {
  MaintenanceCall call;
  call.name = req.name;
  call.index = req.index;
  call.rf = req.rf;
  call.named_ini_fail = true;
  // The terminal ID and authentication info are appended inside the brackets of RunMaintenance's
  // call log line.
  call.extra_log =
      ", TrmlId : " + std::string(req.terminal_id) + ", AuthInfo : " + std::string(req.auth_info);
  return RunMaintenance(ports, call, [&](const Settings& s, const ReaderSelection& sel) {
    return Steps(ports, s, sel, req);
  });
}

}  // namespace cardelm
