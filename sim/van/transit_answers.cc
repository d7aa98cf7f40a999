/*
 * Builds the simulated host's answers to transit SAM and prepaid card requests, reading the
 * request purely by fixed character offsets: the code at 5..6 and the head fields at 7..30. Pad,
 * At and Num make fixed-width pieces without throwing on short input. BuildTransitAnswer writes
 * STX, the answer code, the copied head and the approval character, then a tail chosen by code,
 * and ends with ETX, CR and a four-digit length in front. ReadPrepaidRequest pulls the amount,
 * card and status from per-code offsets.
 */
#include "sim/van/transit_answers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/ascii.h"
#include "sim/van/van_answers.h"

namespace sim {

namespace ascii = platform::ascii;

namespace {

// Always returns exactly `width` characters, cutting or filling; Pad("AB", 4) gives "AB  ".
std::string Pad(std::string_view s, size_t width, char fill = ' ') {
  std::string out(s.substr(0, width));
  out.append(width - out.size(), fill);
  return out;
}

// Unlike substr, a start past the end yields an empty view rather than throwing; a start near the
// end still gives fewer than `count` characters.
std::string_view At(std::string_view s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string_view();
}

std::string Num(const char* format, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

}  // namespace

bool IsPrepaidCode(std::string_view code) {
  return code == "CC" || code == "EC" || code == "CE" || code == "EE" || code == "CA" ||
         code == "EA";
}

bool IsTransitCode(std::string_view code) {
  return code == "C1" || code == "E1" || code == "C3" || code == "E3" || code == "C5" ||
         code == "E5" || code == "DQ" || IsPrepaidCode(code);
}

// An unknown code leaves every offset at 0, so the amount stays -1 and the card and status stay
// empty.
PrepaidRequestFacts ReadPrepaidRequest(std::string_view plain) {
  PrepaidRequestFacts f;
  const std::string_view code = At(plain, 5, 2);
  size_t amount_at = 0, card_at = 0, status_at = 0;
  if (code == "CC") amount_at = 101, card_at = 51;
  if (code == "EC") amount_at = 145, card_at = 61;
  if (code == "CE") amount_at = 49, card_at = 61, status_at = 177;
  if (code == "EE") amount_at = 98, card_at = 48, status_at = 204;
  if (code == "CA") amount_at = 71, card_at = 55;
  if (code == "EA") amount_at = 49, card_at = 33;
  const std::string_view amount = At(plain, amount_at, 10);
  // All ten characters must be digits: "0000012000" gives 12000, while any space or a short field
  // leaves -1.
  if (amount_at != 0 && amount.size() == 10 &&
      amount.find_first_not_of("0123456789") == std::string_view::npos) {
    f.amount = std::atol(std::string(amount).c_str());
  }
  if (card_at != 0) f.card = std::string(At(plain, card_at, 16));
  if (status_at != 0) f.status = std::string(At(plain, status_at, 4));
  return f;
}

std::string BuildTransitAnswer(std::string_view plain, const TransitFacts& f) {
  const std::string code(At(plain, 5, 2));
  // Head: STX, answer code, terminal ID, bizName, docSeq (7..30 as the request had them).
  const bool refund = code == "CC" || code == "EC";
  std::string body(1, ascii::kStx);
  // Only a refund (CC, EC) can take an injected code, padded to two characters.
  body += refund && !f.refund_code.empty() ? Pad(f.refund_code, 2) : AnswerCode(code);
  // Padding the head to 24 keeps the approval character at 31: four length digits, STX at 4, the
  // code at 5..6 and the head at 7..30.
  body += Pad(At(plain, 7, 24), 24);
  body += f.approved ? 'O' : 'X';
  if (code == "C1" || code == "E1") {
    body += Pad(f.yymmdd + "STRT", 10);
    body += Pad(f.approved ? "SAM START OK" : "SAM START REFUSED", 46);
  } else if (code == "C3") {
    body += Pad(f.yymmdd + "OP01", 10);
    body += Pad("TMONEY OPERATING DATA", 36);  // up to 77
    body += "KEYSET0001";
    body += ascii::kFs;
    body += "PARAM00002";
    body += ascii::kFs;
    for (int i = 0; i < 241; ++i) body += "0123456789ABCDEF"[(i * 3 + 1) % 16];
  } else if (code == "E3") {
    const int n = f.cashbee_records;
    // Cashbee records come in pages of at most eight, starting after the two-digit offset at 75:
    // 20 records with offset 16 give 4 here, and an offset past the count gives none.
    const std::string_view from = At(plain, 75, 2);
    const int offset = from.size() == 2 ? (from[0] - '0') * 10 + (from[1] - '0') : 0;
    const int here = std::max(0, std::min(8, n - offset));
    body += Pad(f.yymmdd + "OP01", 10);
    body += Pad("CASHBEE OPERATING DATA", 36);  // up to 77
    body += Num("%02d", n % 100);
    body += "00";
    for (int i = 0; i < here; ++i) {
      // Each record takes 100 characters, "CBREC001" filled with 'R' to 98, then two spaces.
      body += Pad("CBREC" + Num("%03d", offset + i + 1), 98, 'R');
      body += "  ";
    }
  } else if (code == "C5" || code == "E5") {
    body += Pad(f.yymmdd + "OP02", 10);
    body += Pad(f.approved ? "DOWNLOAD COMPLETE" : "DOWNLOAD REFUSED", 36);
  } else if (code == "CC" || code == "EC") {
    // The refund's approval: the host's number and texts, then the data the card's end step
    // takes ("RFND" and the refund amount, so the card can tell it is this refund).
    const PrepaidRequestFacts r = ReadPrepaidRequest(plain);
    body += Pad(f.approval_number, 10);                                  // 32..41
    body += Pad(f.approved ? "REFUND APPROVED" : "REFUND REFUSED", 16);  // 42..57
    body += Pad("KALO VAN SIM", 16);                                     // 58..73
    body += f.approved ? "00" : "51";                                    // 74..75
    body += Pad("RF" + f.approval_number, 20);                           // 76..95
    body += std::string(6, ' ');                                         // 96..101
    // A missing amount (-1) is written as 0; "RFND" and ten digits make 14 characters, zero-filled
    // to 32 for CC or 44 for EC.
    const std::string data = "RFND" + Num("%010d", static_cast<int>(r.amount < 0 ? 0 : r.amount));
    body += Pad(data, code == "CC" ? 32 : 44, '0');
    if (code == "CC") body += "00";  // 134..135
    // Offsets count from the length digits; the body starts at 4.
    if (f.refund_size >= 4 && static_cast<size_t>(f.refund_size - 4) < body.size()) {
      body.resize(static_cast<size_t>(f.refund_size - 4));
    }
  } else if (code == "CE" || code == "EE" || code == "CA" || code == "EA") {
    body += Pad(f.approval_number, 10);
    body += Pad(code[1] == 'A' ? "UPLOADED" : "REFUND NOTED", 16);
    body += Pad("KALO VAN SIM", 16);
    body += "00";
    body += Pad("RF" + f.approval_number, 20);
    body += std::string(7, ' ');  // 96..102: the upload's 71 characters from 31
  } else if (code == "DQ") {
    // A '2' at 31 makes the host hand out new identities from payon_serial (7 gives "PAYONID007",
    // "PB000007", "PAYONC0000000007"); otherwise the request's own values at 59 and 75 are echoed.
    const bool fresh = At(plain, 31, 1) == "2";
    const std::string id = "PAYONID" + Num("%03d", f.payon_serial % 1000);
    body += Pad(id, 10);            // 32..41
    body += Pad("PAYON OPEN", 20);  // 42..61
    body += fresh ? Pad("PB" + Num("%06d", f.payon_serial), 8) : Pad(At(plain, 59, 8), 8);
    body += std::string(8, ' ');  // 70..77
    body += fresh ? Pad("PAYONC" + Num("%010d", f.payon_serial), 16) : Pad(At(plain, 75, 16), 16);
  }
  body += ascii::kEtx;
  body += ascii::kCr;
  // The four length digits count everything after them, STX, ETX and CR included.
  return Num("%04d", static_cast<int>(body.size())) + body;
}

}  // namespace sim
