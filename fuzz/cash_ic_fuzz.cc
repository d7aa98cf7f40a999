// The cash IC pre-inquiry answer, a reader's S9 answer made into the record, and the issuer
// check's reading of an earlier request and response: none of them may read past what they
// were given or crash on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/readers/cash_ic_reading.h"
#include "module/readers/issuer_check.h"
#include "module/transport/device_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string field;
  cardelm::HostFieldOfPreInquiry(in, &field);

  cardelm::DeviceResponse r;
  if (size > 0 && size <= static_cast<size_t>(cardelm::kFrameBufferSize) &&
      cardelm::ParseReaderFrame(data, static_cast<int>(size), &r) > 0) {
    std::string record = cardelm::CashIcRecord(r, true);
    if (record.size() != static_cast<size_t>(cardelm::kCashIcRecordLength)) __builtin_trap();
  }

  // First byte splits the input into the request and the response.
  if (size > 1) {
    const size_t cut = data[0] % size;
    std::string issuer;
    cardelm::IssuerDataOfExchange(in.substr(1, cut), "AUTH", in.substr(1 + cut), &issuer);
  }
  return 0;
}
