#include "terminal/service/link_server.h"

#include <pthread.h>

#include <cstring>

#include "link/request_log_copy.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_wire.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/request_frame.h"
#include "terminal/service/wipe.h"

namespace ordovan {

using platform::net::Fd;
namespace style = status_style;

LinkServer::LinkServer(Dispatcher& dispatcher, OperatorUi& ui, ActivityLog& log,
                       PendingApproval& pending, LinkTimings timings)
    : dispatcher_(dispatcher), ui_(ui), log_(log), pending_(pending), timings_(timings) {}

LinkServer::~LinkServer() {
  RequestStop();
  Join();
}

bool LinkServer::Open(const std::string& bind_address, int port) {
  // The thread of a running server owns the socket; one that saw its stop is waited for.
  if (running()) return false;
  Join();
  Fd s;
  if (!platform::net::ListenTcp(bind_address, port, &s)) return false;
  // Accepted connections take the listening socket's keep-alive, one call less per request.
  if (!platform::net::SetKeepAlive(s.get())) return false;
  port_.store(platform::net::LocalPort(s.get()));
  listen_ = std::move(s);
  return true;
}

bool LinkServer::Start() {
  std::lock_guard<std::mutex> lock(thread_mu_);
  if (!listen_.valid()) return false;
  if (thread_.joinable()) {
    if (thread_active()) return running();  // already serving
    thread_.join();
  }
  running_.store(1);
  thread_active_.store(1);
  thread_ = std::thread([this] { Loop(); });
  return true;
}

void LinkServer::Join() {
  std::lock_guard<std::mutex> lock(thread_mu_);
  if (thread_.joinable()) thread_.join();
}

void LinkServer::Loop() {
  // Named for thread listings (top -H, ps -L) and profiles.
  pthread_setname_np(pthread_self(), "ordovan-link");
  log_.Write("Kalo Virtual Pos Server Start", 0);
  while (running()) {
    Fd client;
    // Waiting on the socket itself accepts a client at once and still sees a cleared
    // running flag within the poll period.
    int r = platform::net::AcceptWithTimeout(listen_.get(), timings_.accept_poll_ms, &client);
    if (r <= 0) continue;
    Serve(std::move(client));
  }
  log_.Write("Kalo Virtual Pos Server Close", 0);
  listen_.reset();
  port_.store(-1);
  running_.store(0);
  ui_.SetServerRunning(false);
  ui_.ShowStatus(1, KO("서버를 시작해 주세요."), style::kStopped);
  ui_.ShowStatus(2, "", style::kStopped);
  thread_active_.store(0);
}

int LinkServer::RecvExact(platform::net::StreamReader& reader, int fd, std::string* out, size_t n,
                          int timeout_ms) {
  out->assign(n, '\0');
  if (fd < 0) return kErrNoClient;
  size_t got = 0;
  platform::net::RecvStatus s = reader.Exact(fd, out->data(), n, timeout_ms, timings_.read_attempts,
                                             timings_.read_pause_ms, &got);
  out->resize(got);
  switch (s) {
    case platform::net::RecvStatus::kOk:
      return static_cast<int>(n);
    case platform::net::RecvStatus::kWaitFailed:
      return kErrRecvWait;
    case platform::net::RecvStatus::kTimeout:
      return kErrRecvTimeout;
    case platform::net::RecvStatus::kClosed:
      return kErrRecvClosed;
    case platform::net::RecvStatus::kTooManyAttempts:
      return kErrRecvStalled;
  }
  return kErrRecvWait;
}

// A failure before any response existed: its status, the error response, no cancel.
void LinkServer::Fail(int fd, const std::string& text, int code) {
  ui_.ShowStatus(1, text, style::kAlert);
  ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
  log_.Write(text, code);
  if (held_) held_->Flush();  // in the file before the POS program has the answer
  std::string wire = link::ErrorResponse(code);
  wire = link::LengthField(wire.size()) + wire;
  long sent = platform::net::SendAll(fd, wire.data(), wire.size());
  log_.Write(ordolink::wire::ResponseWireLogCopy(wire), static_cast<int>(sent));
}

void LinkServer::Serve(Fd client) {
  const int fd = client.get();
  bool reversal = false;
  std::string response;

  // The exchange's own lines are written together: those up to the request before it is
  // worked on, the rest before each message that ends a wait of the POS program (its error
  // answer, the ACK run) and at the end. The handlers' lines, between waits on the reader,
  // the pad or the VAN host, are written as they come.
  held_.emplace(log_);

  // 1. Accepted.
  pending_.Clear();
  Call(delivery_.began);
  ui_.SetControlsEnabled(false);
  in_transaction_.store(1);
  log_.Write(KO("클라이언트 접속"), fd);
  ui_.ShowStatus(1, KO("클라이언트 접속"), style::kAlert);
  ui_.ShowStatus(2, "", style::kBusy);

  // 2. ENQ run.
  const std::string enq = link::ControlRun(link::kEnq);
  long sent = platform::net::SendAll(fd, enq.data(), enq.size());
  log_.Write(enq, static_cast<int>(sent));
  if (sent != static_cast<long>(enq.size())) {
    ui_.ShowStatus(1, KO("ENQ 송신 오류"), style::kAlert);
    ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
    log_.Write(KO("클라이언트 접속 해제"), 0);
    held_.reset();
    client.reset();
    ui_.ShowStatus(1, KO("서버 대기중"), style::kAlert);
    Call(delivery_.ended);
    ui_.SetControlsEnabled(true);
    in_transaction_.store(0);
    return;
  }

  // The length field and the frame behind it mostly arrive together and are read at once.
  platform::net::StreamReader reader(link::kLengthDigits + link::kMaxMessage);
  [&] {
    // 3. Length.
    ui_.ShowStatus(1, KO("데이터 수신중"), style::kBusy);
    std::string length_text;
    constexpr int kLengthDigits = static_cast<int>(link::kLengthDigits);
    int r = RecvExact(reader, fd, &length_text, link::kLengthDigits, timings_.length_timeout_ms);
    log_.Write(length_text, r);
    if (r != kLengthDigits) return Fail(fd, KO("초기 수신 데이터 오류"), r);

    // 4. Its value. The receive buffer holds one wire message, so a longer frame is refused
    // before it is received.
    int length = link::ParseLengthField(length_text);
    if (length <= 0 || static_cast<size_t>(length) > link::kMaxMessage) {
      return Fail(fd, KO("수신 데이터 길이 오류"), length);
    }

    // 5. Frame.
    std::string frame;
    r = RecvExact(reader, fd, &frame, static_cast<size_t>(length), timings_.frame_timeout_ms);
    // Whole, cut or malformed, the frame reaches the log only through the mask of its code.
    log_.Write(ordolink::wire::RequestFrameLogCopy(frame), r);
    if (r < 1) return Fail(fd, KO("데이터 수신 에러"), r);

    // 6. Dispatch.
    held_.reset();
    ui_.ShowStatus(1, KO("작업중..."), style::kBusy);
    ui_.BringToFront();
    ParsedRequest request;
    int result = dispatcher_.Dispatch(frame, &request, &response);
    Wipe(&frame);
    held_.emplace(log_);

    // 7. No response frame: the error response, no cancel.
    if (result <= 0) {
      ui_.ShowStatus(1, KO("송신 데이터 생성 에러"), style::kAlert);
      ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
      log_.Write(KO("송신 데이터 생성 에러"), result);
      held_->Flush();
      std::string wire = link::ErrorResponse(result);
      wire = link::LengthField(wire.size()) + wire;
      long n = platform::net::SendAll(fd, wire.data(), wire.size());
      log_.Write(ordolink::wire::ResponseWireLogCopy(wire), static_cast<int>(n));
      return;
    }

    // 8. Response. Its length counts the text up to a NUL, like every reader of it.
    size_t nul = response.find('\0');
    if (nul != std::string::npos) response.resize(nul);
    std::string wire = link::LengthField(response.size()) + response;
    ui_.ShowStatus(1, KO("데이터 송신중"), style::kSending);
    long n = platform::net::SendAll(fd, wire.data(), wire.size());
    // A response may carry what the customer typed (P1) or a card field.
    log_.Write(ordolink::wire::ResponseWireLogCopy(wire), static_cast<int>(n));
    Wipe(&wire);
    if (n <= 0) {
      log_.Write("SEND Error", static_cast<int>(n));
      ui_.ShowStatus(1, KO("송신 에러"), style::kSending);
      ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
      reversal = true;
      return;
    }

    // 9. EOT run, two waits.
    ui_.ShowStatus(1, KO("정상 송신 완료"), style::kSending);
    std::string eot;
    r = RecvExact(reader, fd, &eot, link::kRunLength, timings_.eot_timeout_ms);
    if (r != static_cast<int>(link::kRunLength) && r != kErrRecvClosed) {
      r = RecvExact(reader, fd, &eot, link::kRunLength, timings_.eot_timeout_ms);
    }
    log_.Write(eot, r);
    if (r != static_cast<int>(link::kRunLength)) {
      log_.Write("CancelFlag 1-2", r);
      ui_.ShowStatus(1, KO("EOT 수신 오류"), style::kSending);
      ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
      reversal = true;
      return;
    }
    // 10. It must be an EOT run.
    if (!link::IsControlRun(eot, link::kEot)) {
      log_.Write("CancelFlag 1-1", r);
      ui_.ShowStatus(1, KO("EOT 수신 데이터 오류"), style::kSending);
      ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
      reversal = true;
      return;
    }
    // 11. ACK run. The POS side has the answer: from here on, a program that dies leaves the
    // approval standing, as it should.
    Call(delivery_.confirmed);
    ui_.ShowStatus(1, KO("EOT 수신 완료"), style::kSending);
    ui_.ShowStatus(2, KO("거래 완료"), style::kBusy);
    const std::string ack = link::ControlRun(link::kAck);
    held_->Flush();
    n = platform::net::SendAll(fd, ack.data(), ack.size());
    log_.Write(ack, static_cast<int>(n));
    if (n <= 0) {
      log_.Write("CancelFlag 1-0", static_cast<int>(n));
      ui_.ShowStatus(1, KO("ACK 송신 오류"), style::kSending);
      ui_.ShowStatus(2, KO("거래 실패"), style::kFailed);
      reversal = true;
    }
  }();

  // 12. Close, cancel when the answer did not arrive.
  log_.Write(KO("클라이언트 접속 해제"), 0);
  held_.reset();
  client.reset();
  if (reversal) {
    log_.Write("DoReversalProcess Start", 0);
    int result = reversal_ ? reversal_(response) : -1;
    log_.Write("DoReversalProcess End", result);
  }
  Wipe(&response);
  pending_.Clear();
  Call(delivery_.ended);
  ui_.ShowStatus(1, KO("서버 대기중"), style::kAlert);

  // 13. Ready for the next client.
  ui_.SetControlsEnabled(true);
  in_transaction_.store(0);
}

}  // namespace ordovan
