#ifndef TERMINAL_SERVICE_LINK_SERVER_H_
#define TERMINAL_SERVICE_LINK_SERVER_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/local_link_wire.h"
#include "platform/net/tcp.h"
#include "terminal/service/activity_log.h"

namespace ordovan {

class ActivityLog;
class Dispatcher;
class OperatorUi;
class PendingApproval;

// Waits of the link procedure. The defaults are the wire's; tests shorten them.
struct LinkTimings {
  int accept_poll_ms = 100;  // how soon a cleared running flag is noticed
  int length_timeout_ms = ordolink::wire::kServerWaits.length_ms;  // length after the ENQ run
  int frame_timeout_ms = ordolink::wire::kServerWaits.frame_ms;    // the frame after its length
  int eot_timeout_ms = ordolink::wire::kServerWaits.eot_ms;        // each of the two EOT run waits
  // Reads of one block before it counts as stalled, and the longest pause between two.
  int read_attempts = ordolink::wire::kServerWaits.read_attempts;
  int read_pause_ms = ordolink::wire::kServerWaits.read_pause_ms;
};

// Receive codes of the server end.
inline constexpr int kErrNoClient = ordolink::wire::kErrNoClient;
inline constexpr int kErrRecvWait = ordolink::wire::kErrServerRecvWait;
inline constexpr int kErrRecvTimeout = ordolink::wire::kErrServerRecvTimeout;
inline constexpr int kErrRecvClosed = ordolink::wire::kErrServerRecvClosed;
inline constexpr int kErrRecvStalled = ordolink::wire::kErrServerRecvStalled;

// The local link server: one listening socket and one thread that serves one connection
// at a time (ENQ run, length-prefixed request frame, dispatch, length-prefixed response,
// EOT run from the client, ACK run). When a response did not reach the POS side, the
// network cancel runs after the connection is closed.
class LinkServer {
 public:
  using ReversalFn = std::function<int(const std::string& response)>;

  // What the reversed store must hear of each connection to keep its delivery mark: a
  // connection began, its client confirmed the response (EOT run, before the ACK run goes
  // out), the connection is over (after its network cancel).
  struct DeliveryHooks {
    std::function<void()> began;
    std::function<void()> confirmed;
    std::function<void()> ended;
  };

  LinkServer(Dispatcher& dispatcher, OperatorUi& ui, ActivityLog& log, PendingApproval& pending,
             LinkTimings timings = {});
  ~LinkServer();
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // The network cancel (NetworkCancel::DoReversalProcess in the terminal program). Without
  // one, a failed delivery is only logged.
  void SetReversal(ReversalFn fn) { reversal_ = std::move(fn); }
  void SetDeliveryHooks(DeliveryHooks hooks) { delivery_ = std::move(hooks); }

  // Opens the listening socket. Port 0 picks a free one (tests). False on failure.
  bool Open(const std::string& bind_address, int port);
  // The port of the open listening socket, or -1.
  int port() const { return port_.load(); }

  // Sets the running flag and starts the server thread on the open listening socket. A
  // thread of an earlier start that is still finishing is waited for first.
  bool Start();
  // Clears the running flag; the thread ends before its next accept, after the connection
  // it may be serving.
  void RequestStop() { running_.store(0); }
  // Waits for the server thread to end.
  void Join();

  bool running() const { return running_.load() != 0; }
  bool in_transaction() const { return in_transaction_.load() != 0; }
  // True while the server thread exists and has not finished.
  bool thread_active() const { return thread_active_.load() != 0; }

  // Serves one accepted connection (the whole procedure). Public for the manual test tools.
  void Serve(platform::net::Fd client);

 private:
  void Loop();
  int RecvExact(platform::net::StreamReader& reader, int fd, std::string* out, size_t n,
                int timeout_ms);
  void Fail(int fd, const std::string& text, int code);
  static void Call(const std::function<void()>& hook) {
    if (hook) hook();
  }

  Dispatcher& dispatcher_;
  OperatorUi& ui_;
  ActivityLog& log_;
  PendingApproval& pending_;
  LinkTimings timings_;
  ReversalFn reversal_;
  DeliveryHooks delivery_;
  // The serving thread's lines of the link exchange, held between the messages to the POS
  // program (see Serve); never while a request is worked on.
  std::optional<ActivityLog::Holding> held_;

  std::atomic<int> running_{0};
  std::atomic<int> in_transaction_{0};
  std::atomic<int> thread_active_{0};
  std::atomic<int> port_{-1};
  platform::net::Fd listen_;
  std::mutex thread_mu_;
  std::thread thread_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_LINK_SERVER_H_
