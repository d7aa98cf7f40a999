/*
 * Turns a device answer into the text blocks a request carries. ChipDataItems lays out slots 7 to
 * 11, the fixed sub-fields of slot 12 and slot 13 as FS-terminated items, and BuildChipDataBlock
 * Base64-encodes that text. BuildEncryptedDataBlock turns hex card data into Base64 behind a fixed
 * header. Every intermediate copy of card data is wiped once it has been used.
 */
#include "module/devices/chip_data.h"

#include <cstdio>

#include "module/core/codecs.h"
#include "module/devices/ic_commands.h"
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

std::string ChipDataItems(const DeviceResponse& a) {
  std::string s;
  // A fixed item is cut to its width and then space-filled to it: "AB" at width 4 gives "AB  "
  // followed by FS.
  auto item = [&](std::string_view text, size_t width) {
    s += PadRight(text.substr(0, width), width);
    s += ascii::kFs;
  };
  // Slot items go in whole, with no cut and no padding.
  auto slot_item = [&](int k) {
    std::string f = a.Field(k);
    s += f;
    s += ascii::kFs;
    platform::SecureWipe(&f);
  };
  item("", 12);
  item("00", 2);
  for (int k = 7; k <= 11; ++k) slot_item(k);
  std::string block = a.Field(12);
  for (const auto& [off, width] : kBlockItems) {
    // A slot 12 shorter than an offset yields an empty part, so that item becomes all spaces
    // instead of reaching substr past the end, which would throw.
    std::string_view part = static_cast<size_t>(off) < block.size()
                                ? std::string_view(block).substr(static_cast<size_t>(off))
                                : std::string_view();
    item(part, static_cast<size_t>(width));
  }
  platform::SecureWipe(&block);
  slot_item(13);
  return s;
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
  // The length is at most 485, so it is always three digits and fits the buffer.
  char len[8];
  std::snprintf(len, sizeof len, "%03d", static_cast<int>(b64.size()));
  // The header is 4 + 20 + 3 = 27 characters ahead of the Base64 text.
  std::string out = "EN02" + PadRight(key_id.substr(0, 20), 20) + len + b64;
  platform::SecureWipe(&b64);
  return out;
}

}  // namespace cardelm
