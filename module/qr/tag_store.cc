/*
 * Keeps decoded tag values in one fixed char block: the tag at kTagRules[i] owns the slot at
 * kOffsets[i], capacity() characters long, and length_[i] is how much of it is filled, 0 meaning
 * empty. Store takes payload values only, while SetDefault and Get also reach the module's own
 * slots at the end of the table.
 */
#include "module/qr/tag_store.h"

#include <algorithm>
#include <cstring>

#include "platform/wipe.h"

namespace cardelm::qr {

// Store passes kPayloadTagCount, so a payload can never write the module's slots.
int TagStore::IndexOf(uint32_t tag, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (kTagRules[i].tag == tag) return static_cast<int>(i);
  }
  return -1;
}

TagStore::Result TagStore::Store(uint32_t tag, std::string_view value) {
  const int i = IndexOf(tag, kPayloadTagCount);
  if (i < 0) return Result::kIgnored;
  // Every rule's min_length is at least 1, so a stored value always leaves a non-zero length and 0
  // reliably means empty.
  if (length_[i] != 0) return Result::kDuplicate;
  const TagRule& rule = kTagRules[i];
  if (value.size() < rule.min_length || value.size() > rule.max_length) {
    return Result::kOutOfBounds;
  }
  char* slot = text_ + kOffsets[i];
  if (rule.form == TagForm::kText) {
    for (size_t k = 0; k < value.size(); ++k) {
      const auto c = static_cast<unsigned char>(value[k]);
      slot[k] = (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
    length_[i] = static_cast<uint16_t>(value.size());
  } else {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Byte 0x9F becomes "9F"; a value of max_length bytes fills the slot's capacity exactly.
    for (size_t k = 0; k < value.size(); ++k) {
      const auto c = static_cast<unsigned char>(value[k]);
      slot[2 * k] = kHex[c >> 4];
      slot[2 * k + 1] = kHex[c & 0x0F];
    }
    length_[i] = static_cast<uint16_t>(2 * value.size());
  }
  return Result::kStored;
}

void TagStore::SetDefault(uint32_t tag, std::string_view text) {
  const int i = IndexOf(tag, kTagCount);
  // A filled slot keeps its value, so a default never overwrites payload data.
  if (i < 0 || length_[i] != 0) return;
  const size_t n = std::min(text.size(), kTagRules[i].capacity());
  if (n > 0) std::memcpy(text_ + kOffsets[i], text.data(), n);
  length_[i] = static_cast<uint16_t>(n);
}

std::string_view TagStore::Get(uint32_t tag) const {
  const int i = IndexOf(tag, kTagCount);
  if (i < 0) return {};
  return {text_ + kOffsets[i], length_[i]};
}

void TagStore::Clear() {
  platform::SecureWipe(text_, sizeof text_);
  std::memset(length_, 0, sizeof length_);
}

}  // namespace cardelm::qr
