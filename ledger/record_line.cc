/*
 * Converts between a record's field values and its fixed-size file line. The field widths become,
 * at compile time, a layout of one value row per field at consecutive offsets. ComposeRecordLine
 * fills the 2396-byte body from that layout, encodes it in Base64 and frames it with the status
 * and CR LF. ParseRecordLine reverses these steps, decoding strictly with RecordBase64Decode
 * before cutting the body back into fields.
 */
#include "ledger/record_line.h"

#include <openssl/evp.h>

#include <span>

#include "platform/layout.h"

namespace ordovan {
namespace {

namespace layout = platform::layout;

// The record as a layout: one value row per field, each at its fixed width.
constexpr std::array<layout::Field, kRecordFieldCount> MakeRows() {
  // Row i takes value i at the running offset: kKind at 0, kType at 1, kDateTime at 2, kTerminalId
  // at 14.
  std::array<layout::Field, kRecordFieldCount> rows{};
  int at = 0;
  for (size_t i = 0; i < kRecordFieldCount; ++i) {
    rows[i] = layout::Val(at, kRecordFieldWidths[i], static_cast<int>(i));
    at += kRecordFieldWidths[i];
  }
  return rows;
}
constexpr std::array<layout::Field, kRecordFieldCount> kRows = MakeRows();
static_assert(layout::Contiguous(kRows, 0, static_cast<int>(kRecordBodySize)));

constexpr size_t kMaxLineRead = 4096;

RecordFieldMask AllFields() {
  RecordFieldMask all;
  all.fill(true);
  return all;
}

}  // namespace

std::string RecordBase64Encode(std::string_view bytes) {
  // The extra byte holds the NUL that EVP_EncodeBlock writes. For a 2396-byte body the buffer is
  // 3196 + 1 bytes, and the resize drops the NUL.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

bool RecordBase64Decode(std::string_view text, std::string* out) {
  out->clear();
  if (text.size() % 4 != 0) return false;
  // EVP_DecodeBlock would skip blanks and control characters around the text; a record's
  // text has none, and one that does is not a record.
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!ok) return false;
  }
  size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  // '=' is padding only at the very end.
  if (text.substr(0, text.size() - pad).find('=') != std::string_view::npos) return false;
  out->resize(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out->data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // EVP_DecodeBlock counts every group as three bytes, padding included, so the padding is
  // subtracted. For example, 3196 characters ending in one '=' decode to 2397, which leaves 2396.
  if (n < 0 || static_cast<size_t>(n) < pad) {
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(n) - pad);
  return true;
}

std::string ComposeRecordLine(char status, const RecordValues& values) {
  std::string body;
  body.reserve(kRecordBodySize);
  layout::Sources src;
  src.values = std::span<const std::string_view>(values.data(), values.size());
  // A merchant name cut in the middle of a Korean character would print a broken one.
  src.whole_chars = true;
  layout::Append(&body, kRows, src, kRecordBodySize);
  body.resize(kRecordBodySize, ' ');
  std::string line;
  line.reserve(kRecordLineSize);
  // Any status other than '1' is written as '0'.
  line += status == kStatusCancelled ? kStatusCancelled : kStatusActive;
  line += RecordBase64Encode(body);
  line += "\r\n";
  return line;
}

Record ParseRecordLine(std::string_view line, int index) {
  static const RecordFieldMask kAll = AllFields();
  return ParseRecordLine(line, index, kAll);
}

Record ParseRecordLine(std::string_view line, int index, const RecordFieldMask& wanted) {
  Record r;
  if (line.size() > kMaxLineRead) line = line.substr(0, kMaxLineRead);
  if (line.size() < kRecordMinLine || index < 0) return r;
  std::string body;
  // Only the 3196 characters after the status are decoded, so CR LF and anything beyond them are
  // ignored. The status byte itself is kept unchecked.
  if (!RecordBase64Decode(line.substr(1, kRecordBase64Size), &body) ||
      body.size() != kRecordBodySize) {
    return r;
  }
  r.index = index;
  r.status = line[0];
  size_t at = 0;
  for (size_t i = 0; i < kRecordFieldCount; ++i) {
    const size_t width = static_cast<size_t>(kRecordFieldWidths[i]);
    // A field that is not wanted still advances the offset by its width.
    if (wanted[i])
      r.fields[i] = platform::TrimRight(std::string_view(body).substr(at, width), layout::kSpaces);
    at += width;
  }
  return r;
}

}  // namespace ordovan
