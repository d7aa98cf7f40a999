#ifndef SIM_DEVICES_PTY_DEVICE_H_
#define SIM_DEVICES_PTY_DEVICE_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/sim_frame.h"

namespace sim {

// Every frame the simulated devices saw and sent, in order.
struct TraceEntry {
  int64_t ms = 0;      // since the trace started
  std::string device;  // "reader", "reader2", "pad"
  char dir = '<';      // '<' from the module, '>' to the module, '!' a note
  std::string bytes;
  std::string note;
  std::string Line() const;
};

class Trace {
 public:
  static constexpr size_t kMaxEntries = 40000;
  Trace();
  void Add(const std::string& device, char dir, std::string bytes, std::string note = "");
  std::vector<TraceEntry> Entries() const;
  void Clear();
  std::string Dump() const;
  // Also appends every line to this file (integrators' trace).
  void SetFile(const std::string& path);
  // Waits until an entry matching `pred` is there (at or after index `from`).
  bool WaitFor(const std::function<bool(const TraceEntry&)>& pred, int timeout_ms,
               size_t from = 0) const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<TraceEntry> entries_;
  int64_t start_ms_;
  std::string file_;
};

// One simulated device on a pseudo-terminal. The module opens path(); the device end
// reads whole frames and hands them to the model's handler on its own thread; answers are
// queued with a due time and written by the same thread, with the steering faults
// applied as they go out.
class PtyDevice {
 public:
  using Handler = std::function<void(const SimFrameIn&)>;
  // What the trace shows of bytes going `dir` ('<' in, '>' out): a model masks card
  // numbers and PIN blocks here, so the trace file never holds them.
  using TraceFilter = std::function<std::string(char dir, const std::string& bytes)>;

  PtyDevice(std::string name, Trace* trace);
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  bool Start(Handler handler, std::string* error);
  void Stop();
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }

  // The model's lock: the handler runs holding it; steering calls take it too.
  std::recursive_mutex& mu() { return mu_; }

  // Queues an answer `extra_ms` after now plus the slow-answer delay. A tag lets a later
  // event replace a pending answer (a card event ending a wait).
  void Answer(const std::string& frame, int extra_ms = 0, const std::string& tag = "");
  void CancelTagged(const std::string& tag);
  void CancelAll();
  bool HasTagged(const std::string& tag);

  // Set before Start (the device thread reads it without a lock).
  void SetTraceFilter(TraceFilter filter) { trace_filter_ = std::move(filter); }

  // Steering.
  void SetDelay(int ms) { delay_ms_.store(ms); }
  void RefuseNext(uint8_t status) { refuse_.store(status); }
  void CorruptNextBcc() { corrupt_.store(true); }
  void HalfNext() { half_.store(true); }
  void SetSilent(bool on) { silent_.store(on); }
  // Pulls the cable: the device end goes away; the module's reads fail from now on.
  void Unplug();
  bool unplugged() const { return unplugged_.load(); }

 private:
  struct Pending {
    int64_t due_ms;
    std::string frame;
    std::string tag;
  };
  void Loop();
  void SendNow(std::string frame);
  void Wake();
  std::string Shown(char dir, const std::string& bytes) const;

  std::string name_;
  Trace* trace_;
  std::string path_;
  int master_ = -1;
  int slave_ = -1;
  int wake_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::recursive_mutex mu_;
  std::vector<Pending> pending_;
  Handler handler_;
  TraceFilter trace_filter_;
  FrameSplitter splitter_;

  std::atomic<int> delay_ms_{0};
  std::atomic<int> refuse_{0};
  std::atomic<bool> corrupt_{false};
  std::atomic<bool> half_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> unplugged_{false};
};

int64_t SteadyMs();

}  // namespace sim

#endif  // SIM_DEVICES_PTY_DEVICE_H_
