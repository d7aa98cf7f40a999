/*
 * Reads BER-TLV data one object at a time. TlvReader::Next skips 0x00 and 0xFF padding, decodes a
 * tag of up to four bytes and a length, and returns the value as a view into the data.
 * IsWellFormedTlv recurses into constructed values, while FindTlv searches only one level.
 */
#include "module/qr/ber_tlv.h"

namespace cardelm::qr {

bool TlvReader::Next(TlvObject* object) {
  if (!ok_) return false;
  const size_t size = data_.size();
  auto byte = [&](size_t at) { return static_cast<uint8_t>(data_[at]); };
  while (pos_ < size && (byte(pos_) == 0x00 || byte(pos_) == 0xFF)) ++pos_;
  if (pos_ >= size) return false;

  size_t p = pos_;
  uint8_t first = byte(p++);
  uint32_t tag = first;
  if ((first & 0x1F) == 0x1F) {
    int tag_bytes = 1;
    uint8_t b = 0;
    do {
      // The tag must fit a uint32_t. For example, 9F 81 81 81 still has its high bit set after the
      // fourth byte, so it fails here.
      if (p >= size || tag_bytes == 4) return Fail();
      b = byte(p++);
      tag = (tag << 8) | b;
      ++tag_bytes;
    } while (b & 0x80);
  }

  if (p >= size) return Fail();
  uint8_t l = byte(p++);
  size_t length = 0;
  if (l < 0x80) {
    length = l;
  } else if (l >= 0x81 && l <= 0x84) {
    const int n = l - 0x80;
    if (size - p < static_cast<size_t>(n)) return Fail();
    for (int i = 0; i < n; ++i) length = (length << 8) | byte(p++);
  } else if (l != 0x80) {
    return Fail();
  }
  // Comparing with size - p, rather than p + length, cannot overflow.
  if (length > size - p) return Fail();

  object->tag = tag;
  object->constructed = (first & 0x20) != 0;
  object->value = data_.substr(p, length);
  pos_ = p + length;
  return true;
}

namespace {

bool WellFormedAt(std::string_view data, int depth) {
  // Depth starts at 1, so nesting deeper than kMaxTlvDepth counts as malformed.
  if (depth > kMaxTlvDepth) return false;
  TlvReader reader(data);
  TlvObject o;
  while (reader.Next(&o)) {
    if (o.constructed && !WellFormedAt(o.value, depth + 1)) return false;
  }
  return reader.ok();
}

}  // namespace

bool IsWellFormedTlv(std::string_view data) { return WellFormedAt(data, 1); }

bool FindTlv(std::string_view level, uint32_t tag, std::string_view* value) {
  TlvReader reader(level);
  TlvObject o;
  while (reader.Next(&o)) {
    if (o.tag == tag) {
      *value = o.value;
      return true;
    }
  }
  return false;
}

}  // namespace cardelm::qr
