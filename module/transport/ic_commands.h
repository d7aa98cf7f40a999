#ifndef MODULE_TRANSPORT_IC_COMMANDS_H_
#define MODULE_TRANSPORT_IC_COMMANDS_H_

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "module/transport/device_frame.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// Port timeouts in seconds (inter-byte: half) for one reader command exchange.
inline constexpr int kIcTimeoutInit = 3;      // T1, T2, T5
inline constexpr int kIcTimeoutAuthInfo = 2;  // T2 for the authentication information
inline constexpr int kIcTimeoutLong = 10;     // T3, P1, U6, U7
inline constexpr int kIcTimeoutL1 = 20;
inline constexpr int kIcTimeoutL2L3 = 30;
inline constexpr int kIcTimeoutT7 = 5;
// Polling timeouts of the card windows and the card-event listener (milliseconds).
inline constexpr int kIcPollOverallMs = 200;
inline constexpr int kIcPollInterByteMs = 100;

inline constexpr char kIcCommand = static_cast<char>(0xEF);

// The header's transaction character: the caller's number as "%d", first character.
char TranChar(int tran_type);
// The header's media character from the media-type text: two or more characters give
// 'A'..'Z' for 10..35 (first four characters, all digits), one character is taken as a
// digit or a letter (upper-cased); anything else is '0'.
char MediaChar(std::string_view media_text);
inline char MediaChar(int media_type) { return MediaChar(std::to_string(media_type)); }

// Field helpers: "-n" (left, space-filled), "0n" (right, zero-filled, texts too) and
// "n" (right, space-filled). None of them cuts a longer text.
std::string PadRight(std::string_view text, size_t width);
std::string ZeroLeft(std::string_view text, size_t width);
std::string SpaceLeft(std::string_view text, size_t width);

// A complete reader request frame: header (code, version, transaction and media
// characters) and payload (which starts with FS when there is one).
std::string BuildIcRequest(std::string_view code, char tran, char media, std::string_view payload,
                           std::string_view version = "0300");

// Request payloads, field by field. Each returns the text after the 12-byte header.
namespace ic_payload {
std::string T1();
std::string P1(std::string_view time14);
std::string S2(std::string_view field = "0");
std::string S5(std::string_view terminal_id, int amount, std::string_view time14,
               std::string_view seq4);
std::string U3(int selected);
std::string U4(std::string_view card_field, std::string_view key_index, std::string_view key,
               std::string_view pin_block, char pin_status);
std::string U6(const std::vector<std::string>& fields);
std::string U7(std::string_view card_text);
std::string U8(int wait_seconds);
std::string L2(std::string_view a, std::string_view b, std::string_view c);
std::string L3(std::string_view d);
std::string T5(std::string_view type, std::string_view value);
std::string T6(char maintain_type, std::string_view back_feeding, std::string_view extra);
std::string T7(int time_ms, char set_value, std::string_view extra);
std::string S7(std::string_view time14);
std::string S8(std::string_view stamp, std::string_view key, std::string_view pin_block);
std::string S9(std::string_view host_field, std::string_view stamp, std::string_view key,
               std::string_view pin_block, int account_index);
}  // namespace ic_payload

// The local time as the reader wants it: YYYYMMDDhhmmss.
std::string ReaderClockText();
// U8 wait value clamped to 5..999, and the port timeout its caller uses (value + 1,
// before clamping).
int ClampU8Wait(int wait_seconds);
// T6: back feeding as seconds, 5 when "00", blank, not numeric or 0.
int T6TimeoutSeconds(std::string_view back_feeding);

// The reader command set on one open port object. Send-only commands write the request
// and return 1, -103 (no port) or -105 (not written); exchange commands also read and
// parse one answer into `out` (cleared first) and return 1 or the read/parse code.
// Whether the answer's code and result are acceptable is the caller's to judge.
class IcReader {
 public:
  // `cash` switches the failure texts to the cash card forms.
  explicit IcReader(std::shared_ptr<SerialCommCls> port, bool cash = false)
      : port_(std::move(port)), cash_(cash) {}

  int T1(char media = '0');
  int T2(DeviceResponse* out);
  int T3(DeviceResponse* out);
  // -104 and nothing written when the time text is not all digits.
  int P1(std::string_view time14, DeviceResponse* out);
  int S2(char tran, char media, std::string_view field = "0");
  int S5(char tran, char media, std::string_view terminal_id, int amount, std::string_view time14,
         std::string_view seq4);
  int U3(int selected);
  int U4(std::string_view card_field, std::string_view key_index, std::string_view key,
         std::string_view pin_block, char pin_status);
  int U6(const std::vector<std::string>& fields, DeviceResponse* out);
  int U7(std::string_view card_text, DeviceResponse* out);
  int U8(int wait_seconds, DeviceResponse* out);
  int L1(DeviceResponse* out);
  int L2(std::string_view a, std::string_view b, std::string_view c, DeviceResponse* out);
  int L3(std::string_view d, DeviceResponse* out);
  int T5(std::string_view type, std::string_view value, DeviceResponse* out);
  int T6(char tran, char media, char maintain_type, std::string_view back_feeding,
         std::string_view extra, DeviceResponse* out);
  int T7(char tran, char media, int time_ms, char set_value, std::string_view extra,
         DeviceResponse* out);
  int S7(char tran, char media, std::string_view time14);
  int S8(std::string_view stamp, std::string_view key, std::string_view pin_block);
  int S9(std::string_view host_field, std::string_view stamp, std::string_view key,
         std::string_view pin_block, int account_index);

  // Raw forms the flows build on. What the log shows of the frame and of the answer is
  // the mask of their codes (frame_log_copy.h).
  int SendOnly(const std::string& frame);
  int Exchange(const std::string& frame, DeviceResponse* out);

 private:
  std::shared_ptr<SerialCommCls> port_;
  bool cash_;
};

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_IC_COMMANDS_H_
