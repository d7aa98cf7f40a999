#ifndef SIM_DEVICES_SIGN_PAD_SIM_H_
#define SIM_DEVICES_SIGN_PAD_SIM_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/devices/pty_device.h"

namespace sim {

// One pen position on the pad: x 0..124, y 1..59 are drawn; the pad reports others too.
struct PadPoint {
  int x = 0;
  int y = 0;
  bool stroke_start = false;  // pen lifted before this point (no line from the previous)
};

// The signature the built-in test image draws: two strokes well inside the pad.
std::vector<PadPoint> TestSignaturePoints();

// How the customer's signature goes after the start command (0xA1).
enum class SignEnd {
  kWaitForFinish,  // points, then the signature frame once the module sends 0xA2
  kSendByItself,   // points, then the signature frame without waiting for 0xA2
  kSilent,         // the customer never touches the pad: nothing at all is sent
  kRefuseNak,      // points, then a NAK status frame (0x15)
  kRefuseEsc,      // points, then an ESC status frame (0x1B)
  kGiveUp,         // points, then the give-up status frame (0xBC)
};

// Where the sign data sits in the signature frame (0xB2): after 4 bytes ("one-line" start,
// length at frame offset 8) or after 16 ("four-line" start, length at offset 20).
enum class SignLayout {
  kByLines,  // one-line when lines 2 to 4 of the start command are empty, else four-line
  kOneLine,
  kFourLine,
};

struct SignatureScript {
  std::vector<PadPoint> points = TestSignaturePoints();
  int first_point_ms = 50;    // after the start command
  int point_interval_ms = 5;  // between point reports
  bool clear_midway = false;  // the customer clears the pad after half the points, then
                              // draws them all again
  SignEnd end = SignEnd::kWaitForFinish;
  int end_delay_ms = 100;  // after the last point, for the endings that need no 0xA2
  SignLayout layout = SignLayout::kByLines;
};

// How the next number entry, PIN entry or customer question (0xA3, 0xA4, 0xE1) ends.
enum class EntryEnd { kAnswer, kSilent, kRefuseNak, kRefuseEsc, kGiveUp };

// What the pad was last asked to show or do.
struct PadShown {
  std::array<std::string, 4> lines;  // as received (CP949)
  std::string time;                  // "%02d" as received
};
struct PadEntryRequest {
  uint8_t command = 0;  // 0xA3 or 0xA4
  int mode = 0;         // 0xA3: 0 plain, 1 masked
  int min_length = 0;   // 0xA4
  int max_length = 0;
  std::string input_text;  // 0xA4: what the PIN block is bound to (test card numbers only)
  std::string key_string;  // 0xA4
  std::array<std::string, 4> lines;
};

// The sign-pad device: presence handshake, signature capture with live point reports,
// messages, currency choice, identity, number and PIN entry, the customer question and
// the reader log-on. Commands are dispatched through a table keyed by command byte, so a
// test can replace one (SetHandler). Encrypted answers (sign data, PIN blocks) are made
// with the working key the pad derives from the key string of the command itself, as a
// real pad does, so the module's own constants are checked rather than shared.
//
// Steering calls take the device lock and may come from any thread.
class SignPadSim {
 public:
  using CommandHandler = std::function<void(const SimFrameIn&)>;

  explicit SignPadSim(PtyDevice* device);
  void OnFrame(const SimFrameIn& frame);
  // A null handler puts the built-in one back.
  void SetHandler(uint8_t command, CommandHandler handler);
  // Refuses the handshake (no ACK) while set.
  void SetPresent(bool present);

  // The next signatures follow this script (until changed).
  void SetSignature(SignatureScript script);
  // The customer draws more while a signature is open (after a too-small signature).
  void AddPoints(const std::vector<PadPoint>& points, int interval_ms = 5);
  // The customer clears the pad now (x = y = 0xEE).
  void ClearNow();
  // The 128 x 64 image (pad order, 1024 bytes) the last signature frame carried.
  std::array<uint8_t, 1024> last_image() const;
  int signature_starts() const;  // 0xA1 frames seen
  int finish_requests() const;   // 0xA2 frames seen
  std::array<std::string, 4> last_sign_lines() const;
  std::string last_key_string() const;

  // Entry answers. The PIN is kept only here and wiped when replaced.
  void SetPin(const std::string& pin);
  void SetNumber(const std::string& digits);
  void SetQuestionButton(int button);  // 0..4
  void SetNextEntryEnd(EntryEnd end);  // applies to the next entry only
  void SetEntryDelay(int ms);          // the customer's time to answer
  PadEntryRequest last_entry() const;
  std::string last_control_text() const;  // 0xE1

  void SetDccChoice(char choice);
  std::string last_dcc_request() const;        // payload of the last 0xA8
  void SetIdentity(const std::string& bytes);  // cut or blank-filled to 121 bytes
  std::vector<PadShown> shown() const;         // every 0xA5, in order

  // The reader log-on (0xE2), on this pad or on a reader's port: the seven answer fields.
  void SetLogonAnswer(std::vector<std::string> fields);
  std::string last_logon_request() const;  // payload of the last 0xE2
  // The answer frame to a log-on request (shared with the readers' ports).
  std::string LogonAnswer(const SimFrameIn& request);

  ~SignPadSim();

  // The trace's copy of a frame: PIN entry input text and PIN blocks starred.
  static std::string TraceCopy(char dir, const std::string& bytes);

 private:
  void StartSignature(const SimFrameIn& frame);
  void SendPoints(const std::vector<PadPoint>& points, int first_ms, int interval_ms);
  void SendSignatureFrame(int extra_ms);
  void StartEntry(const SimFrameIn& frame);
  void EndEntry(const std::string& answer);

  PtyDevice* device_;
  std::map<uint8_t, CommandHandler> handlers_;
  std::map<uint8_t, CommandHandler> builtin_;
  bool present_ = true;

  SignatureScript script_;
  std::array<uint8_t, 8> key_{};  // working key of the current signature
  bool key_ok_ = false;
  bool one_line_ = true;
  bool signing_ = false;  // between a start and its signature frame
  std::array<uint8_t, 1024> image_{};
  std::array<uint8_t, 1024> last_image_{};
  int starts_ = 0;
  int finishes_ = 0;
  std::array<std::string, 4> sign_lines_;
  std::string key_string_;

  std::string pin_ = "1234";
  std::string number_ = "01012345678";
  int question_button_ = 1;
  EntryEnd next_end_ = EntryEnd::kAnswer;
  int entry_delay_ms_ = 50;
  PadEntryRequest entry_;
  std::string control_text_;

  char dcc_choice_ = '1';
  std::string dcc_request_;
  std::string identity_;
  std::vector<PadShown> shown_;
  std::vector<std::string> logon_fields_;
  std::string logon_request_;
};

}  // namespace sim

#endif  // SIM_DEVICES_SIGN_PAD_SIM_H_
