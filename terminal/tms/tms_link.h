#ifndef TERMINAL_TMS_TMS_LINK_H_
#define TERMINAL_TMS_TMS_LINK_H_

#include <atomic>
#include <string>

#include "link/tms_wire.h"
#include "platform/net/tcp.h"
#include "terminal/service/activity_log.h"

namespace ordovan {

// Result codes of the TMS link and exchange.
namespace tms_result {
inline constexpr int kNoConnection = -51;
inline constexpr int kNoEot = -40;
inline constexpr int kRefused = -71;       // the answer began with NAK
inline constexpr int kBadLength = -72;     // the length field is not four digits, or zero
inline constexpr int kWrongCode = -73;     // another frame code than the one asked
inline constexpr int kBadCheck = -74;      // the check value does not match
inline constexpr int kWriteFailed = -75;   // a block could not be written
inline constexpr int kResendsSpent = -77;  // no whole answer within the bounded resends
inline constexpr int kStopped = -78;       // the operator (or the program's end) stopped it
inline constexpr int kWrongBlock = -79;    // the block is not the one asked, after resends
inline constexpr int kTooLarge = -80;      // more blocks than a release may have
inline constexpr int kParseError = -444;   // "응답전문 내 데이터 파싱 오류"
inline constexpr int kFileError = -445;    // "파일 쓰기 오류"
inline constexpr int kWaitFailed = -1005;
inline constexpr int kTimeout = -1006;
inline constexpr int kReadFailed = -1007;
inline constexpr int kTooManyReads = -1008;
inline constexpr int kSendFailed = -1009;
inline constexpr int kConnectError = -1010;
inline constexpr int kEnqRecvError = -1011;
inline constexpr int kEnqError = -1012;
}  // namespace tms_result

// The waits of the link. Tests shorten them; the program uses the defaults.
struct TmsTimeouts {
  int connect_ms = 3000;
  int enq_ms = 3000;
  int answer_ms = 10000;
  int eot_ms = 3000;
  int pause_ms = 100;  // after a NAK or DLE run, before closing
};

// A wrong-length answer is asked for again this many times at most; then the exchange ends.
inline constexpr int kTmsMaxResends = 3;
// More reads than this for one receive fail it.
inline constexpr int kTmsMaxReads = 200;

// One TMS connection: open with the ENQ greeting, send, receive with time-outs, control
// runs, close. Every wait watches `stop` (when given) and ends with kStopped once it is set,
// so a worker stops within one 100 ms step instead of being killed.
class TmsLink {
 public:
  TmsLink(ActivityLog* log, TmsTimeouts timeouts, const std::atomic<bool>* stop = nullptr)
      : log_(log), timeouts_(timeouts), stop_(stop) {}
  ~TmsLink() { Close(); }

  int Open(const std::string& host, int port);
  void Close();
  bool is_open() const { return fd_.valid(); }
  int Send(const std::string& bytes);
  // Exactly n bytes within `timeout_ms` into `out` (which keeps what arrived on failure).
  int Receive(size_t n, int timeout_ms, std::string* out);
  // The same, appended to what `out` already holds.
  int ReceiveMore(size_t n, int timeout_ms, std::string* out);
  // At least `least` bytes, and whatever else has arrived up to `most`, appended to `out`;
  // returns how many. A caller that took more than it wanted hands the rest back with
  // KeepAhead, and the next receive starts with it.
  int ReceiveSome(size_t least, size_t most, int timeout_ms, std::string* out);
  void KeepAhead(std::string_view bytes) { ahead_.insert(0, bytes); }
  void SendControl(char c);
  // Reads the answer to `request` (already sent). A frame of the wrong size is asked for
  // again (bounded); `accept` may refuse a well-formed answer the same way (an answer for
  // another block). Returns 1 with the frame in `out`, or a negative result.
  template <typename Accept>
  int ReceiveAnswer(const std::string& request, const char* code, Accept accept,
                    tms::wire::Parsed* out, int* refused_result);
  int ReceiveAnswer(const std::string& request, const char* code, tms::wire::Parsed* out);
  // ACK run, then the server's EOT run within the EOT wait (kNoEot otherwise).
  int Acknowledge();
  // DLE run, the pause, close.
  void Finish();
  const TmsTimeouts& timeouts() const { return timeouts_; }
  bool stop_requested() const { return stop_ != nullptr && stop_->load(); }
  void Pause(int ms);

 private:
  // Drops whatever is still on the way, so a request sent again gets an answer of its own.
  void Drain();
  void Log(const std::string& text, int number) {
    if (log_ != nullptr) log_->Write(text, number);
  }

  ActivityLog* log_;
  TmsTimeouts timeouts_;
  const std::atomic<bool>* stop_;
  platform::net::Fd fd_;
  std::string ahead_;  // read past the end of what a receive asked for
};

template <typename Accept>
int TmsLink::ReceiveAnswer(const std::string& request, const char* code, Accept accept,
                           tms::wire::Parsed* out, int* refused_result) {
  namespace wire = tms::wire;
  for (int resends = 0;; ++resends) {
    // The frame is read into its place in `out`: the header and whatever of the rest has
    // arrived with it (mostly the whole frame, in one read), then what is missing.
    std::string& frame = out->frame;
    frame.clear();
    int r = ReceiveSome(wire::kHeaderSize, wire::kMaxFrame, timeouts_.answer_ms, &frame);
    bool whole = false;
    if (r < 0 && (frame.empty() || r == tms_result::kStopped)) return r;
    if (!frame.empty() && frame[0] == wire::kNak) return tms_result::kRefused;
    if (r > 0) {
      const int length = wire::LengthOf(frame);
      if (length < 0) return tms_result::kBadLength;
      const size_t size = static_cast<size_t>(length) + wire::kFrameOverhead;
      if (frame.size() > size) {
        KeepAhead(std::string_view(frame).substr(size));
        frame.resize(size);
      } else if (frame.size() < size) {
        r = ReceiveMore(size - frame.size(), timeouts_.answer_ms, &frame);
      }
      if (r == tms_result::kStopped) return r;
      switch (wire::Parse(frame, out)) {
        case wire::ParseResult::kOk:
          whole = true;
          break;
        case wire::ParseResult::kRefused:
          return tms_result::kRefused;
        case wire::ParseResult::kBadLength:
          return tms_result::kBadLength;
        case wire::ParseResult::kWrongSize:
          break;
        case wire::ParseResult::kBadCheck:
          SendControl(wire::kNak);
          Pause(timeouts_.pause_ms);
          return tms_result::kBadCheck;
      }
    }
    if (whole) {
      if (out->code != code) {
        SendControl(wire::kNak);
        Pause(timeouts_.pause_ms);
        return tms_result::kWrongCode;
      }
      if (accept(*out)) return 1;
    }
    // A frame cut short or too long, or not the one asked: the same request once more, a
    // few times at most.
    if (resends >= kTmsMaxResends) {
      if (whole) {
        SendControl(wire::kNak);
        Pause(timeouts_.pause_ms);
        return *refused_result;
      }
      return tms_result::kResendsSpent;
    }
    Log("TMS resend", resends + 1);
    Drain();
    r = Send(request);
    if (r < 0) return r;
  }
}

}  // namespace ordovan

#endif  // TERMINAL_TMS_TMS_LINK_H_
