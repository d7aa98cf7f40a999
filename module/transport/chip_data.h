#ifndef MODULE_TRANSPORT_CHIP_DATA_H_
#define MODULE_TRANSPORT_CHIP_DATA_H_

#include <string>
#include <string_view>

#include "module/transport/device_frame.h"

namespace cardelm {

// The 24 chip items of a chip transaction answer (U5/S5), each space-filled to its width
// and followed by FS, as Base64 text.
std::string BuildChipDataBlock(const DeviceResponse& answer);
// The same items before encoding (tests, and the log that never shows them).
std::string ChipDataItems(const DeviceResponse& answer);

// The values of a chip answer that did not come from a reader (a QR payment): the slots the
// items take, by the transaction answer's slot numbers.
struct ChipItemValues {
  std::string_view slot7, slot8, slot9, slot10, slot11;  // items 3 to 7, as they are
  std::string_view block;                                // slot 12: items 8 to 23
  std::string_view slot13;                               // item 24
};
std::string ChipDataItems(const ChipItemValues& values);
// Readers other than the IC reader fill the first two items themselves and may add a 25th
// (the contactless reader's chip cards): item 1 (12 wide), item 2 (the indicator) and, when
// `item25` is given, an eight-wide item after item 24.
struct ChipItemLead {
  std::string_view item1;
  std::string_view indicator = "00";
  const std::string_view* item25 = nullptr;
};
std::string ChipDataItems(const ChipItemValues& values, const ChipItemLead& lead);
std::string BuildChipDataBlock(const ChipItemValues& values);

// "EN02", the key identifier (-20), the Base64 length ("%03d") and the Base64 text (at most
// 485 characters) of the answer's hexadecimal card data read two digits per byte (any
// character outside 0-9, A-F, a-f counts as 0).
std::string BuildEncryptedDataBlock(std::string_view key_id, std::string_view hex);

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_CHIP_DATA_H_
