#ifndef MODULE_INPUT_SIGNATURE_WINDOW_H_
#define MODULE_INPUT_SIGNATURE_WINDOW_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "module/core/secure_buffer.h"
#include "module/display/customer_display.h"
#include "module/input/pad_codes.h"
#include "module/transport/busy_flags.h"

namespace cardelm {

class DevicePorts;
class SerialCommCls;
struct Settings;

// Where the signature frame (0xB2) keeps its sign data: after 4 bytes for the one-line
// start (KaloGetSign), after 16 for the four-line start (KaloGetSignEx).
enum class SignFrameLayout { kOneLine, kFourLine };
inline constexpr int kSignLengthAtOneLine = 8;
inline constexpr int kSignLengthAtFourLine = 20;
// Sign data above this is no signature the codec would take (and would not fit the
// callers' 8192-byte text buffers once in Base64).
inline constexpr int kSignDataMax = 4096;

// Takes the encrypted sign data out of a signature frame. The layout the start asked for
// is tried first, then the other one: a pad that lays the frame out the other way still
// gives a length that lands exactly on the ETX only at the right offset. Returns the data
// length, or kErrSignParseEtx when neither offset holds a length that fits the frame.
int SignDataFromFrame(const uint8_t* frame, int size, SignFrameLayout layout, SecureBytes* out);

// Closing a port purges what it has not sent yet. A command the pad does not answer (a
// message, the presence reset before closing) is given the time `bytes` take on the line,
// and a little more, before the port is closed.
void LetFrameLeave(SerialCommCls* port, int bytes);

// The waits of the signature window that are not read time-outs.
struct SignatureTimings {
  int reenter_settle_ms = 300;  // after stopping the reader thread, before closing the port
  int reopen_tries = 50;        // re-enter: attempts to find the pad again
  int reopen_pause_ms = 50;     // between them
  int stop_poll_ms = 100;       // how often the caller's thread looks at the busy flag
};

// One signature on the sign pad with its live window on the customer display: opens the
// pad port, starts the signature (0xA1 with the key string and four lines), reads point
// reports on a worker thread in 6-byte steps, draws them, and ends with the pad's
// signature frame, a refusal, a time-out, an error or the operator's cancel. Re-enter
// starts over on a fresh port. Every path closes the sign-pad role of `ports`.
//
// The caller's thread runs Run() and handles the operator's buttons; the worker reads the
// pad and is the only thread that writes to it once the start command is out.
class SignatureWindow : public SignatureWindowSink {
 public:
  // `stop_hold`, when given, is the caller's hold of the busy flag: once it no longer holds
  // the flag (the stop command cleared it, whoever took it since) the window ends as a cancel.
  SignatureWindow(DevicePorts& ports, const Settings& settings, CustomerDisplay& display,
                  const BusyHold* stop_hold = nullptr, SignatureTimings timings = {});
  ~SignatureWindow() override;
  SignatureWindow(const SignatureWindow&) = delete;
  SignatureWindow& operator=(const SignatureWindow&) = delete;

  // Runs the window. Returns the signature frame's length with the frame in `frame`, or a
  // code: -78, -83, -84, -86, -87, -88, -89, or -167..-169 for a malformed signature frame.
  int Run(const std::array<std::string, 4>& lines, SecureBytes* frame);

  void OnButton(SignatureButton button) override;

 private:
  enum class Round { kDone, kReenter };
  int StartRound(const std::array<std::string, 4>& lines);
  Round WaitRound(int* rc);
  void StopWorker();
  void Reader(std::shared_ptr<SerialCommCls> port);
  // Worker steps: each returns 0 to go on, or the window's result.
  int OnIdle(SerialCommCls* port);
  int OnReport(SerialCommCls* port, uint8_t* buf);
  void Finish(int rc);
  void Status(const std::string& text, SignaturePhase phase,
              StatusColour colour = StatusColour::kNormal);
  void PresenceReset();

  DevicePorts& ports_;
  const Settings& settings_;
  CustomerDisplay& display_;
  const BusyHold* stop_hold_;
  const SignatureTimings timings_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<SignatureButton> presses_;
  // Worker state, guarded by mu_.
  int points_ = 0;
  int idle_ = 0;
  bool confirmed_ = false;
  bool finish_wanted_ = false;  // the operator pressed OK: the worker sends 0xA2
  bool finish_sent_ = false;
  bool done_ = false;
  bool awaiting_operator_ = false;  // the signature is there; the operator decides
  int result_ = 0;
  SecureBytes frame_;
  SignaturePhase shown_phase_ = SignaturePhase::kDrawing;

  std::atomic<bool> run_{false};
  std::thread worker_;
};

}  // namespace cardelm

#endif  // MODULE_INPUT_SIGNATURE_WINDOW_H_
