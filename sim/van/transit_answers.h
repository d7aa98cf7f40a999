#ifndef SIM_VAN_TRANSIT_ANSWERS_H_
#define SIM_VAN_TRANSIT_ANSWERS_H_

#include <string>
#include <string_view>

namespace sim {

// The transit SAM's messages: start ("C1" T-money, "E1" Cashbee), operating data ("C3",
// "C5", "E3", "E5") and the Payon opening ("DQ").
bool IsTransitCode(std::string_view code);

struct TransitFacts {
  bool approved = true;
  std::string yymmdd;           // the host's date, first in the operating-data field
  int cashbee_records = 3;      // records of a Cashbee download
  int payon_serial = 1;         // numbers the Payon identities the host hands out
  std::string approval_number;  // prepaid refunds and uploads: the host's number at 32
  // A refund answer gone wrong (tests): another answer code, and the answer cut to this
  // many bytes before its ETX (-1: whole).
  std::string refund_code;
  int refund_size = -1;
};

// The prepaid card messages: refund request ("CC" T-money, "EC" Cashbee), its completion or
// confirmation ("CE", "EE") and the upload of a stored card transaction ("CA", "EA").
bool IsPrepaidCode(std::string_view code);
// What the ledger keeps of a prepaid message: the amount (-1 when none), the card field and,
// for a completion or confirmation, the status the terminal reported ("9000" / "0000" done,
// "00XX" or "00" and two hexadecimal digits not done).
struct PrepaidRequestFacts {
  long amount = -1;
  std::string card;
  std::string status;
};
PrepaidRequestFacts ReadPrepaidRequest(std::string_view plain);

// The answer to `plain` (length digits, STX, code, ...): length digits, STX, the answer
// code, the request's terminal ID, bizName and docSeq, the approval character at 31, the
// host's field at 32 and what the message family carries after it, ETX, CR.
std::string BuildTransitAnswer(std::string_view plain, const TransitFacts& facts);

}  // namespace sim

#endif  // SIM_VAN_TRANSIT_ANSWERS_H_
