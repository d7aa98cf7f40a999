#ifndef MODULE_DEVICES_CHIP_DATA_H_
#define MODULE_DEVICES_CHIP_DATA_H_

#include <string>
#include <string_view>

#include "module/devices/device_frame.h"

namespace cardelm {

// The 24 chip items of a chip transaction answer (U5/S5), each space-filled to its width
// and followed by FS, as Base64 text.
std::string BuildChipDataBlock(const DeviceResponse& answer);
// The same items before encoding (tests, and the log that never shows them).
std::string ChipDataItems(const DeviceResponse& answer);

// "EN02", the key identifier (-20), the Base64 length ("%03d") and the Base64 text (at most
// 485 characters) of the answer's hexadecimal card data read two digits per byte (any
// character outside 0-9, A-F, a-f counts as 0).
std::string BuildEncryptedDataBlock(std::string_view key_id, std::string_view hex);

}  // namespace cardelm

#endif  // MODULE_DEVICES_CHIP_DATA_H_
