#ifndef TERMINAL_SERVICE_VAN_MESSAGES_H_
#define TERMINAL_SERVICE_VAN_MESSAGES_H_

// VAN request messages: the text the terminal program hands to the approval interface
// (KaloIcPos), built from the POS request message R and what the devices gave.
//
// Every message has the same envelope: four length digits (the length of the whole message
// minus 4), STX, the 2-character message code, the terminal ID R[2..11], the POS
// identification (8, default "VI_KALO "), the message serial (6, default the clock serial),
// the body, ETX and CR. The bodies are tables in van_messages.cc.
//
// Contract shared by every builder:
//   - `*out` is wiped and cleared first, then holds the finished message;
//   - the result is the message length, or kMessageRefused (-14) when the request does not
//     fit the builder (wrong code letters, too short, a required field blank) or the
//     message would not fit kVanMessageCapacity; `*out` is then wiped and empty;
//   - request positions past the request's end read as spaces; nothing is read past the
//     request or the other inputs, and nothing beyond kVanMessageCapacity is written;
//   - `*out` gets its capacity reserved before any card data goes in, so no copy of the
//     message is left behind in freed memory. The caller wipes it (ordovan::Wipe) when
//     done.

#include <string>
#include <string_view>

#include "platform/clock.h"

namespace ordovan {

inline constexpr size_t kVanMessageCapacity = 4096;
inline constexpr int kMessageRefused = -14;

// What a message takes beside the request message. Unused members are ignored.
struct VanInputs {
  // S0, S1, C0, C1, Y0-Y7: the card data text (the secured block "EN…", a card text, or a
  // short marker of at most two characters).
  std::string_view card_data;
  // S0, S1: the message code the credit handler chose ("NA", "IA", "NC", "IC").
  std::string_view message_code;
  // S, C, Y: how the card or number was obtained, as the VAN host is told.
  char entry = ' ';
  // S0, S1, Y2: the PIN block, empty when there is none.
  std::string_view pin_block;
  // S0, S1: "AA" none, "BB" from the POS program, "83" entered here.
  std::string_view pin_block_code;
  // S0, S1: option and card kind characters of an RF card answer; a space otherwise.
  char option = ' ';
  char card_kind = ' ';
  // H0-H4: the card block of the cash IC card read.
  std::string_view cash_ic_block;
};

// Builds the message for the transaction code at R[0..1] (DN, DK, S0, S1, C0, C1, Y0-Y7,
// H0-H4, Z0-Z2); any other code is refused with -14.
int BuildVanMessage(std::string_view request, const VanInputs& in, const platform::Clock& clock,
                    std::string* out);

// The same builders one by one. Each checks its own code letters.
int BuildOpeningMessage(std::string_view request, const platform::Clock& clock,
                        std::string* out);  // DN, 104 bytes
int BuildDkMessage(std::string_view request, const platform::Clock& clock,
                   std::string* out);  // DK, 91 bytes
int BuildCreditMessage(std::string_view request, const VanInputs& in, const platform::Clock& clock,
                       std::string* out);  // S0 approval, S1 cancel
int BuildCashReceiptMessage(std::string_view request, const VanInputs& in,
                            const platform::Clock& clock, std::string* out);  // C0 "bq", C1 "bs"
int BuildPointMessage(std::string_view request, const VanInputs& in, const platform::Clock& clock,
                      std::string* out);  // Y0-Y7 "yk" … "yy"
int BuildCashIcMessage(std::string_view request, const VanInputs& in, const platform::Clock& clock,
                       std::string* out);  // H0-H4 "I1" … "I9"
int BuildZeroPayMessage(std::string_view request,
                        std::string* out);  // Z0-Z2 "i1", "i3", "i5"; 304 or 200 bytes

// Six digits from the local time: minute, second, milliseconds modulo 100.
std::string ClockSerial(const platform::Clock& clock);

// The credit message's card kind character, as the VAN host expects it ("C" → "B", …).
char MapCardKind(char kind);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_VAN_MESSAGES_H_
