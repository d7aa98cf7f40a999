#ifndef MODULE_QR_BER_TLV_H_
#define MODULE_QR_BER_TLV_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cardelm::qr {

// One BER-TLV object as found in a QR payload. `value` points into the data being read.
struct TlvObject {
  uint32_t tag = 0;  // the tag bytes, most significant first (0x9F26)
  bool constructed = false;
  std::string_view value;
};

// Walks the objects of one level of BER-TLV data, without copying or allocating:
// bytes 0x00 and 0xFF between objects are filler; tags of up to four bytes; lengths in the
// short form, 0x80 (read as 0) and 0x81 to 0x84 with that many length bytes.
class TlvReader {
 public:
  explicit TlvReader(std::string_view data) : data_(data) {}

  // The next object. False at the end of the data, or when the data is malformed (a tag
  // longer than four bytes or cut short, a length form other than the ones above, a value
  // running past the end); ok() tells the two apart and stays false once it is.
  bool Next(TlvObject* object);
  bool ok() const { return ok_; }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }

  std::string_view data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Constructed objects nest at most this deep (the payload itself being level 1). A
// consumer-presented payload needs three (application template, transparent template,
// data); deeper nesting is refused rather than followed down the stack.
inline constexpr int kMaxTlvDepth = 8;

// The whole data parses, constructed values included, within kMaxTlvDepth.
bool IsWellFormedTlv(std::string_view data);

// The value of the first object of `level` with `tag`. False when there is none or the level
// is malformed before one is found.
bool FindTlv(std::string_view level, uint32_t tag, std::string_view* value);

}  // namespace cardelm::qr

#endif  // MODULE_QR_BER_TLV_H_
