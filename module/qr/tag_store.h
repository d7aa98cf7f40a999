#ifndef MODULE_QR_TAG_STORE_H_
#define MODULE_QR_TAG_STORE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cardelm::qr {

// How a tag's value is kept: as the bytes are (text) or as upper-case hexadecimal.
enum class TagForm : uint8_t { kBytes, kText };

struct TagRule {
  uint32_t tag;
  uint16_t min_length;  // bytes of the value
  uint16_t max_length;
  TagForm form;
  // Characters the slot holds: twice the bytes for hexadecimal.
  constexpr size_t capacity() const {
    return form == TagForm::kBytes ? 2u * max_length : max_length;
  }
};

// Slots the module fills itself; no payload tag can take these numbers (a tag never starts
// with 0xFF, which is filler between objects).
inline constexpr uint32_t kBrandCodeSlot = 0xFF000001;
inline constexpr uint32_t kPosInfoSlot = 0xFF000002;
inline constexpr uint32_t kPosEntryModeSlot = 0xFF000003;

// The tags of a consumer-presented payload the module keeps, with their bounds and form,
// followed by the module's own slots.
inline constexpr TagRule kTagRules[] = {
    {0x4F, 5, 16, TagForm::kBytes},     // AID
    {0x50, 1, 16, TagForm::kText},      // application label
    {0x57, 1, 19, TagForm::kBytes},     // track 2 equivalent data
    {0x5A, 1, 10, TagForm::kBytes},     // PAN
    {0x82, 2, 2, TagForm::kBytes},      // AIP
    {0x95, 5, 5, TagForm::kBytes},      // TVR
    {0x9A, 3, 3, TagForm::kBytes},      // transaction date
    {0x9C, 1, 1, TagForm::kBytes},      // transaction type
    {0x5F20, 2, 26, TagForm::kText},    // cardholder name
    {0x5F2A, 2, 2, TagForm::kBytes},    // transaction currency code
    {0x5F2D, 2, 8, TagForm::kText},     // language preference
    {0x5F34, 1, 1, TagForm::kBytes},    // PAN sequence number
    {0x5F50, 1, 256, TagForm::kText},   // issuer URL
    {0x9F02, 6, 6, TagForm::kBytes},    // amount, authorised
    {0x9F03, 6, 6, TagForm::kBytes},    // amount, other
    {0x9F08, 2, 2, TagForm::kBytes},    // application version number
    {0x9F10, 1, 32, TagForm::kBytes},   // issuer application data
    {0x9F19, 6, 6, TagForm::kBytes},    // token requestor ID
    {0x9F1A, 2, 2, TagForm::kBytes},    // terminal country code
    {0x9F1E, 8, 8, TagForm::kText},     // IFD serial number
    {0x9F24, 29, 29, TagForm::kText},   // payment account reference
    {0x9F25, 2, 2, TagForm::kBytes},    // last 4 digits of PAN
    {0x9F26, 8, 8, TagForm::kBytes},    // application cryptogram
    {0x9F27, 1, 1, TagForm::kBytes},    // cryptogram information data
    {0x9F33, 3, 3, TagForm::kBytes},    // terminal capabilities
    {0x9F34, 3, 3, TagForm::kBytes},    // CVM results
    {0x9F35, 1, 1, TagForm::kBytes},    // terminal type
    {0x9F36, 2, 2, TagForm::kBytes},    // ATC
    {0x9F37, 4, 4, TagForm::kBytes},    // unpredictable number
    {0x9F41, 2, 4, TagForm::kBytes},    // transaction sequence counter
    {0x9F53, 1, 1, TagForm::kBytes},    // transaction category code
    {0x9F60, 1, 30, TagForm::kText},    // coupon information
    {0xDF61, 1, 168, TagForm::kBytes},  // membership information
    {kBrandCodeSlot, 1, 1, TagForm::kText},
    {kPosInfoSlot, 1, 16, TagForm::kText},
    {kPosEntryModeSlot, 1, 4, TagForm::kText},
};
inline constexpr size_t kTagCount = std::size(kTagRules);
inline constexpr size_t kPayloadTagCount = kTagCount - 3;

// The decoded values of one application, in one fixed block: storing a tag never
// allocates, and the whole block is wiped when the store is cleared or destroyed.
class TagStore {
 public:
  enum class Result { kIgnored, kStored, kOutOfBounds, kDuplicate };

  TagStore() = default;
  ~TagStore() { Clear(); }
  TagStore(const TagStore&) = delete;
  TagStore& operator=(const TagStore&) = delete;

  // A payload value: tags not in the table are ignored; a tag that already holds a value is a
  // duplicate (the caller refuses the payload); a length outside the tag's bounds leaves the
  // slot as it is. Text values are kept as they are except that control characters become
  // blanks (they would split the fields built from them); byte values become upper-case
  // hexadecimal.
  Result Store(uint32_t tag, std::string_view value);
  // Writes `text` (cut to the slot) into an empty slot; a filled slot keeps its value.
  void SetDefault(uint32_t tag, std::string_view text);

  std::string_view Get(uint32_t tag) const;
  bool Has(uint32_t tag) const { return !Get(tag).empty(); }

  // Empties every slot and wipes the block.
  void Clear();

 private:
  static constexpr std::array<size_t, kTagCount + 1> kOffsets = [] {
    std::array<size_t, kTagCount + 1> o{};
    for (size_t i = 0; i < kTagCount; ++i) o[i + 1] = o[i] + kTagRules[i].capacity();
    return o;
  }();
  static int IndexOf(uint32_t tag, size_t count);

  char text_[kOffsets[kTagCount]] = {};
  uint16_t length_[kTagCount] = {};
};

}  // namespace cardelm::qr

#endif  // MODULE_QR_TAG_STORE_H_
