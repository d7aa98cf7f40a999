/*
 * Builds the chip item string: items 1 and 2 from the lead, slots 7 to 11 as they come, slot 12
 * cut into sixteen fixed-width sub-fields, slot 13, then an optional item 25, each followed by FS.
 * The Base64 wrappers encode that string and wipe their plain copy. BuildEncryptedDataBlock turns
 * hexadecimal card data into the EN02 block.
 */
#include "module/transport/chip_data.h"

#include <cstdio>

#include "module/core/codecs.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "platform/wipe.h"

namespace cardelm {

namespace ascii = platform::ascii;

namespace {

// Fixed sub-fields of slot 12 (offset, width): items 8 to 23.
constexpr int kBlockItems[][2] = {{0, 16}, {16, 2}, {18, 8}, {26, 4}, {30, 10}, {40, 6},
                                  {46, 2}, {48, 4}, {52, 6}, {58, 6}, {64, 2},  {66, 8},
                                  {74, 2}, {76, 4}, {80, 4}, {84, 4}};

}  // namespace

std::string ChipDataItems(const ChipItemValues& v) { return ChipDataItems(v, ChipItemLead()); }

std::string ChipDataItems(const ChipItemValues& v, const ChipItemLead& lead) {
  std::string s;
  s.reserve(256);
  // item makes the text exactly `width` characters, cutting it or padding it with spaces.
  // slot_item keeps the text at its own length.
  auto item = [&](std::string_view text, size_t width) {
    text = text.substr(0, width);
    s += text;
    s.append(width - text.size(), ' ');
    s += ascii::kFs;
  };
  auto slot_item = [&](std::string_view text) {
    s += text;
    s += ascii::kFs;
  };
  item(lead.item1, 12);
  item(lead.indicator, 2);
  for (std::string_view slot : {v.slot7, v.slot8, v.slot9, v.slot10, v.slot11}) slot_item(slot);
  for (const auto& [off, width] : kBlockItems) {
    // A sub-field that lies past the end of a short block becomes all spaces, and one that is only
    // partly covered is padded. Example: with a 50-byte block, the item at offset 48 and width 4
    // gets two bytes and two spaces.
    std::string_view part = static_cast<size_t>(off) < v.block.size()
                                ? v.block.substr(static_cast<size_t>(off))
                                : std::string_view();
    item(part, static_cast<size_t>(width));
  }
  slot_item(v.slot13);
  if (lead.item25 != nullptr) item(*lead.item25, 8);
  return s;
}

std::string ChipDataItems(const DeviceResponse& a) {
  // These strings exist so they can be wiped once the items are built; ChipItemValues only views
  // them, and `s` holds its own copy.
  std::string slots[7] = {a.Field(7),  a.Field(8),  a.Field(9), a.Field(10),
                          a.Field(11), a.Field(12), a.Field(13)};
  std::string s = ChipDataItems(
      ChipItemValues{slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6]});
  for (std::string& slot : slots) platform::SecureWipe(&slot);
  return s;
}

std::string BuildChipDataBlock(const ChipItemValues& values) {
  std::string items = ChipDataItems(values);
  std::string out = Base64Encode(items);
  platform::SecureWipe(&items);
  return out;
}

std::string BuildChipDataBlock(const DeviceResponse& answer) {
  std::string items = ChipDataItems(answer);
  std::string out = Base64Encode(items);
  platform::SecureWipe(&items);
  return out;
}

std::string BuildEncryptedDataBlock(std::string_view key_id, std::string_view hex) {
  std::string bytes = HexToBytes(hex);
  std::string b64 = Base64Encode(bytes);
  platform::SecureWipe(&bytes);
  // The block holds 485 characters of Base64: longer data is cut to fit, and the length
  // field says what was kept.
  if (b64.size() > 485) b64.resize(485);
  // The cut to 485 keeps the length at three digits: 485 becomes "485" and 7 becomes "007".
  char len[8];
  std::snprintf(len, sizeof len, "%03d", static_cast<int>(b64.size()));
  // The key identifier is cut to 20 characters and then passed through PadRight to a width of 20,
  // so the fixed part before the Base64 is always 4 + 20 + 3 characters.
  std::string out = "EN02" + PadRight(key_id.substr(0, 20), 20) + len + b64;
  platform::SecureWipe(&b64);
  return out;
}

}  // namespace cardelm
