#ifndef MODULE_INPUT_PAD_ENTRY_H_
#define MODULE_INPUT_PAD_ENTRY_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/core/secure_buffer.h"
#include "module/core/settings.h"
#include "module/input/pad_codes.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// Result codes of PIN and number entry beyond the pad's own (pad_codes.h).
inline constexpr int kErrKeypadCancelled = KALO_ERR_KEYPAD_CANCELLED;  // -4
inline constexpr int kErrKeypadNoInput = KALO_ERR_KEYPAD_NO_INPUT;     // -95
// The entry window's names for the pad's codes it answers with.
inline constexpr int kErrPadPortNotSet = kErrSignPortNotSet;  // -81
inline constexpr int kErrPadEntryTimeout = kErrKioskTimeout;  // -85, nobody answered in time
inline constexpr int kErrPadGaveUp = kErrPadTimeout;          // -89, the pad gave up (0xBC)

// Every entry, PIN or number, pad or keypad, asks for at least one digit: a confirmed empty
// entry is refused (-84) the same way whatever ran before it.
inline constexpr int kEntryMinLength = 1;
inline constexpr int kEntryMaxLength = 16;
// Maximum length as the caller gave it, brought into 1..16.
int ClampEntryLength(int max_length);

// What the pad is asked for: 0/1 a number shown plain or masked (0xA3), 2 a PIN (0xA4),
// 3 a control text (0xE1, the customer question).
enum class PadEntryMode : int { kNumber = 0, kMaskedNumber = 1, kPin = 2, kControl = 3 };

struct PadEntryRequest {
  PadEntryMode mode = PadEntryMode::kNumber;
  std::string input_text;            // PIN: the text the block is bound to (a card number)
  std::array<std::string, 4> lines;  // CP949 pad lines; a PIN's line 1 has a default
  std::string title;                 // the entry window's title; a PIN's has a default
  std::string control_text;          // mode 3
  int min_length = kEntryMinLength;
  int max_length = kEntryMaxLength;
  // Read steps without data before the entry times out; 0 takes the SIGN_TIMEOUT count.
  int idle_limit = 0;
  // The busy flag the caller holds: another thread clearing it (the stop command) ends the
  // entry as a cancel.
  const std::atomic<int>* hold = nullptr;
  int hold_token = 0;  // the token the caller took `hold` with
};

// The pad texts of the start commands.
std::string NumberEntryPayload(const PadEntryRequest& request);
std::string PinEntryPayload(const PadEntryRequest& request);

// Runs the entry window: port (its own, or a reader's it borrows while a card-reading
// window holds it), start command, polling the pad until it answers, times
// out or is cancelled, then the closing sequence. Returns 1 with the answer frame in
// *answer, or a negative code. The port role is closed (or let go) on every path.
int RunPadEntry(DevicePorts& ports, const Settings& settings, const PadEntryRequest& request,
                SecureBytes* answer);

// What the pad answered, out of the frame that ended the entry. Each returns the length it
// stored, or kErrSignParseEtx (-168) when the frame does not hold what its command promises.
int PinBlockOfAnswer(std::string_view frame, SecureBytes* hex16);
int DigitsOfAnswer(std::string_view frame, int max_length, SecureBytes* digits);

// Takes pad answers off a port in 6-byte steps. Bytes before an STX are skipped; from an
// STX the rest of the frame is read at once and checked (ETX, check byte).
class PadAnswerReader {
 public:
  static constexpr int kIdle = 0;     // nothing came in this step
  static constexpr int kFrame = 1;    // frame() holds one whole, checked frame
  static constexpr int kSkipped = 2;  // bytes came, but none began a frame

  // `read` is a port read: up to n bytes, the count, or -1 on a port error.
  using ReadFn = std::function<int(uint8_t* dst, int n)>;
  explicit PadAnswerReader(ReadFn read) : read_(std::move(read)) {}

  // One step: kIdle, kFrame, kSkipped, or -83 (read error), -168 (frame cut short or its
  // ETX missing), -169 (check byte wrong).
  int Step();
  const SecureBytes& frame() const { return frame_; }

 private:
  // Reads until `frame_` holds `size` bytes; 1, 0 when the line fell silent, -1 on an error.
  int Fill(size_t size);

  ReadFn read_;
  SecureBytes frame_;
};

}  // namespace cardelm

#endif  // MODULE_INPUT_PAD_ENTRY_H_
