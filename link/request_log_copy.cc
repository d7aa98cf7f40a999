#include "link/request_log_copy.h"

#include <cstdio>

#include "link/local_link_wire.h"
#include "platform/digit_runs.h"

namespace ordolink::wire {
namespace {

// Inclusive places of a message that a log may show as they stand.
struct Clear {
  size_t from, to;
};

// One row per transaction code family (a code letter) or code: the places of its message
// that never hold card data. Everything else that is not a blank is starred, also past the
// layout's end, so a message padded, shifted or cut by its sender shows no more than a
// whole one. Card fields keep their first six characters, as the receipts do.
struct MaskRow {
  LogSide side;
  std::string_view code;  // a letter matches every code of that family; a word, the message
  Clear clear[3];
  int count;
};

constexpr size_t kEnd = static_cast<size_t>(-1);

// clang-format off
constexpr MaskRow kMaskTable[] = {
    // Requests. S: card data, track 2 or card number and PIN block from 153 (entry modes A,
    // Q, I, P, L, H); C: identity number from 192; Y: card data from 614; Z: the QR or
    // barcode text 19-78. H, Q, DN, DK, I, R and P carry no card field: their layouts, no
    // further.
    {LogSide::kRequest, "S", {{0, 158}, {1177, 1206}}, 2},
    {LogSide::kRequest, "C", {{0, 197}}, 1},
    {LogSide::kRequest, "Y", {{0, 619}}, 1},
    {LogSide::kRequest, "Z", {{0, 24}, {79, 288}}, 2},
    {LogSide::kRequest, "H", {{0, 60}}, 1},
    {LogSide::kRequest, "Q", {{0, 39}}, 1},
    {LogSide::kRequest, "DN", {{0, 21}}, 1},
    {LogSide::kRequest, "DK", {{0, 49}}, 1},
    {LogSide::kRequest, "I", {{0, 28}}, 1},
    {LogSide::kRequest, "R", {{0, 11}}, 1},
    {LogSide::kRequest, "P0", {{0, 788}}, 1},
    {LogSide::kRequest, "P1", {{0, 269}}, 1},
    {LogSide::kRequest, "SETPORT", {{0, 6}}, 1},
    {LogSide::kRequest, "STATUS", {{0, 5}}, 1},
    {LogSide::kRequest, "GETSIGN", {{0, 6}}, 1},
    // Responses. Credit, cash receipt and points: the masked number at 18-37 keeps six
    // characters whatever the builder made of it. Cash IC: the two card fields 13-27 and
    // 28-47 likewise. P1 ("PB"): the data field is the number the customer typed.
    {LogSide::kResponse, "S", {{0, 23}, {38, 247}}, 2},
    {LogSide::kResponse, "CA", {{0, 23}, {38, 187}}, 2},
    {LogSide::kResponse, "CB", {{0, 23}, {38, 187}}, 2},
    {LogSide::kResponse, "Y", {{0, 23}, {38, 1057}}, 2},
    {LogSide::kResponse, "H", {{0, 18}, {28, 33}, {48, 198}}, 3},
    {LogSide::kResponse, "Z", {{0, 289}}, 1},
    {LogSide::kResponse, "I", {{0, 79}}, 1},
    {LogSide::kResponse, "R", {{0, 79}}, 1},
    {LogSide::kResponse, "PA", {{0, 2063}}, 1},
    {LogSide::kResponse, "PB", {{0, 15}}, 1},
    {LogSide::kResponse, "QA", {{0, 101}}, 1},
    {LogSide::kResponse, "dn", {{0, 111}}, 1},
    {LogSide::kResponse, "dk", {{0, 89}}, 1},
    {LogSide::kResponse, "XX", {{0, 9}}, 1},
    {LogSide::kResponse, "ST", {{0, 16}}, 1},  // STATUS
    {LogSide::kResponse, "OO", {{0, 15}}, 1},  // SETPORT
};
// clang-format on

// The row for `message`: a whole-word row when the message is that word, else the row of
// its two-character code, else the row of its family letter.
const MaskRow* FindRow(LogSide side, std::string_view message) {
  const MaskRow* letter = nullptr;
  const MaskRow* code = nullptr;
  for (const MaskRow& row : kMaskTable) {
    if (row.side != side) continue;
    if (row.code.size() > 2) {
      if (message == row.code) return &row;
    } else if (row.code.size() == 2) {
      if (message.substr(0, 2) == row.code) code = &row;
    } else if (!message.empty() && message[0] == row.code[0]) {
      letter = &row;
    }
  }
  return code != nullptr ? code : letter;
}

bool CodeCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ShownAt(const MaskRow& row, size_t i) {
  for (int k = 0; k < row.count; ++k) {
    if (i >= row.clear[k].from && (row.clear[k].to == kEnd || i <= row.clear[k].to)) return true;
  }
  return false;
}

// A port field a log may show: what a port or a speed can be ("K", a number); anything
// longer is starred.
constexpr size_t kShownPortField = 6;

}  // namespace

std::string LengthAndCode(size_t length, std::string_view code) {
  const bool told = code.size() >= 2 && CodeCharacter(code[0]) && CodeCharacter(code[1]);
  char text[64];
  std::snprintf(text, sizeof text, "[%zu bytes, code %s]", length,
                told ? std::string(code.substr(0, 2)).c_str() : "??");
  return text;
}

std::string MessageLogCopy(LogSide side, std::string_view message) {
  if (message.empty()) return {};
  const MaskRow* row = message.size() >= 2 ? FindRow(side, message) : nullptr;
  if (row == nullptr) return LengthAndCode(message.size(), message);
  std::string copy(message);
  for (size_t i = 0; i < copy.size(); ++i) {
    if (copy[i] != ' ' && !ShownAt(*row, i)) copy[i] = '*';
  }
  // A place that holds no card data in a well-made message may in a made-up one.
  platform::StarCheckDigitRuns(&copy);
  return copy;
}

std::string RequestFrameLogCopy(std::string_view frame) {
  if (frame.empty() || frame[0] != kStx) return LengthAndCode(frame.size(), {});
  // The fields up to the first ETX or the end, as far as they came.
  const size_t etx = frame.find(kEtx);
  const std::string_view body = frame.substr(1, etx == std::string_view::npos ? etx : etx - 1);
  std::string_view fields[kFieldCount];
  size_t count = 0, extra = 0, at = 0;
  while (true) {
    const size_t fs = body.find(kFs, at);
    const std::string_view f = body.substr(at, fs == std::string_view::npos ? fs : fs - at);
    if (count < kFieldCount) {
      fields[count++] = f;
    } else {
      extra += f.size() + 1;
    }
    if (fs == std::string_view::npos) break;
    at = fs + 1;
  }
  if (count <= kMessage) return LengthAndCode(frame.size(), {});
  for (int k = 0; k < kMessage; ++k) {
    if (fields[k].size() > kPortFieldMax) return LengthAndCode(frame.size(), fields[kMessage]);
  }
  const std::string message = MessageLogCopy(LogSide::kRequest, fields[kMessage]);
  std::string copy(1, kStx);
  for (size_t k = 0; k < count; ++k) {
    if (k > 0) copy += kFs;
    if (k == static_cast<size_t>(kMessage)) {
      copy += message;
    } else if (k < static_cast<size_t>(kMessage) && fields[k].size() > kShownPortField) {
      copy.append(fields[k].size(), '*');
    } else {
      std::string field(fields[k]);
      platform::StarCheckDigitRuns(&field);
      copy += field;
    }
  }
  // What follows the seventh field or the ETX is no part of any request: only its size.
  if (extra > 0) copy += "[+" + std::to_string(extra) + " bytes in further fields]";
  if (etx != std::string_view::npos) {
    copy += kEtx;
    const size_t after = frame.size() - etx - 1;
    if (after > 0) copy += "[+" + std::to_string(after) + " bytes after ETX]";
  }
  return copy;
}

std::string ResponseWireLogCopy(std::string_view wire) {
  if (wire.size() < kLengthDigits) return std::string(wire.size(), '*');
  return std::string(wire.substr(0, kLengthDigits)) +
         MessageLogCopy(LogSide::kResponse, wire.substr(kLengthDigits));
}

}  // namespace ordolink::wire
