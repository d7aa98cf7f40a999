#ifndef SIM_VAN_VAN_ANSWERS_H_
#define SIM_VAN_VAN_ANSWERS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

// What the host reads out of a request before it decides. Positions follow the messages the
// terminal and the module send; a field the message does not carry stays empty.
struct VanRequestInfo {
  std::string code;             // message code at 5..6
  std::string terminal_id;      // 7..16
  bool secured = false;         // "SP" at 31
  std::string card;             // card number up to '=' (credit, points, cash receipt)
  long amount = -1;             // -1 when the message has none
  bool cancel = false;          // the message cancels an earlier approval
  std::string business_number;  // DN
  bool well_formed = false;     // length digits, STX, ETX, CR in place
  bool inquiry = false;         // an approval inquiry ("INQUIRY" as POS identification)
  std::string inquired_number;  // the approval number an inquiry asks about
  // Cash IC pre-inquiry: an "I5" with blank card fields and "C1" as its mark; the answer
  // carries the 32-character field the card needs for its transaction.
  bool cash_pre_inquiry = false;
};

VanRequestInfo ParseVanRequest(std::string_view plain);

// Merchant information the host returns to a terminal opening.
struct Merchant {
  std::string name = "칼로상회";  // UTF-8 here, CP949 on the wire
  std::string representative = "홍길동";
  std::string telephone = "02-1234-5678";
  std::string address = "서울특별시 중구 세종대로 110";
};

struct AnswerFacts {
  bool approved = true;
  std::string approval_number;  // digits; the builder pads or cuts it per message family
  std::string decline_code = "7001";
  std::string when;  // "YYMMDDhhmm"
  Merchant merchant;
  std::string inquiry_code;     // the answer to an inquiry: "80ZZ" standing, "80ZY" cancelled
  std::string host_field;       // cash IC pre-inquiry: the field for the card (32 characters)
  std::string auth_data;        // mutual authentication: the key material from offset 83
  bool point_password = false;  // points: a password inquiry's answer asks for the password
};

// Reshapes a finished answer: cut to `cut_to` characters in all (0: not cut) and/or without
// its RS and GS characters, then ETX, CR and the length digits set again.
std::string ReshapeAnswer(std::string_view answer, size_t cut_to, bool drop_separators);

// The field a cash IC pre-inquiry hands back: the approval number and the terminal ID in a
// fixed 32-character shape.
std::string CashPreInquiryField(std::string_view approval_number, std::string_view terminal_id);

// The answer to `plain` (request without the "2" prefix), as the host would send it before
// encryption: four length digits, STX, answer code, ..., ETX, CR.
std::string BuildVanAnswer(std::string_view plain, const VanRequestInfo& info,
                           const AnswerFacts& facts);

// The answer code: the request code with its second letter moved one on ("NA" -> "NB",
// "bq" -> "br", "I1" -> "I2").
std::string AnswerCode(std::string_view code);

// Whether an approved answer to `code` is a sale the terminal may have to take back (the
// ledger keeps these open until a cancel names them).
bool IsCancellableApproval(std::string_view code);

// Where an answer holds its result character, approval number and date, so the host (and
// tests) can read its own answers back.
size_t ResultPos(const VanRequestInfo& info);

// A copy for the host's own log with the card number starred out after its first six digits.
std::string MaskCard(std::string_view card);

}  // namespace sim

#endif  // SIM_VAN_VAN_ANSWERS_H_
