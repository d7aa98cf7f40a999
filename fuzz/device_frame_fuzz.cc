// Both device frame parsers on arbitrary bytes: they must answer a length or their error
// code and never touch memory outside the frame or the record.
#include <cstddef>
#include <cstdint>

#include "module/transport/chip_data.h"
#include "module/transport/device_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  cardelm::DeviceResponse record;
  int n = static_cast<int>(size);
  int rc = cardelm::ParseReaderFrame(data, n, &record);
  if (rc > 0) {
    // What the card flows do with a parsed transaction answer.
    (void)cardelm::BuildChipDataBlock(record);
    (void)cardelm::BuildEncryptedDataBlock(record.Field(6), record.Field(4));
    (void)record.Code();
  }
  cardelm::ParseSignPadFrame(data, n, &record);
  return 0;
}
