#include "sim/van/transit_answers.h"

#include <algorithm>
#include <cstdio>

#include "platform/ascii.h"
#include "sim/van/van_answers.h"

namespace sim {

namespace ascii = platform::ascii;

namespace {

std::string Pad(std::string_view s, size_t width, char fill = ' ') {
  std::string out(s.substr(0, width));
  out.append(width - out.size(), fill);
  return out;
}

std::string_view At(std::string_view s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string_view();
}

std::string Num(const char* format, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, n);
  return buf;
}

}  // namespace

bool IsTransitCode(std::string_view code) {
  return code == "C1" || code == "E1" || code == "C3" || code == "E3" || code == "C5" ||
         code == "E5" || code == "DQ";
}

std::string BuildTransitAnswer(std::string_view plain, const TransitFacts& f) {
  const std::string code(At(plain, 5, 2));
  // Head: STX, answer code, terminal ID, bizName, docSeq (7..30 as the request had them).
  std::string body(1, ascii::kStx);
  body += AnswerCode(code);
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
    const std::string_view from = At(plain, 75, 2);
    const int offset = from.size() == 2 ? (from[0] - '0') * 10 + (from[1] - '0') : 0;
    const int here = std::max(0, std::min(8, n - offset));
    body += Pad(f.yymmdd + "OP01", 10);
    body += Pad("CASHBEE OPERATING DATA", 36);  // up to 77
    body += Num("%02d", n % 100);
    body += "00";
    for (int i = 0; i < here; ++i) {
      body += Pad("CBREC" + Num("%03d", offset + i + 1), 98, 'R');
      body += "  ";
    }
  } else if (code == "C5" || code == "E5") {
    body += Pad(f.yymmdd + "OP02", 10);
    body += Pad(f.approved ? "DOWNLOAD COMPLETE" : "DOWNLOAD REFUSED", 36);
  } else if (code == "DQ") {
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
  return Num("%04d", static_cast<int>(body.size())) + body;
}

}  // namespace sim
