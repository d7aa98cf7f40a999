// The contactless reader's answers on arbitrary bytes: the window's reading of the first six
// bytes, the status byte, every fixed copy, the credit and other-card split and records,
// the SAM payload taken from a host answer and the stored opening records. Nothing may read
// past what it was given, and what it takes must stay within the answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/codecs.h"
#include "module/rf/rf_answer.h"
#include "module/rf/rf_records.h"
#include "module/rf/rf_sam.h"
#include "module/rf/rf_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  const std::string frame(reinterpret_cast<const char*>(data), size);
  int total = 0;
  const int verdict =
      cardelm::ClassifyRfHeader(data, static_cast<int>(size < 6 ? size : 6), &total);
  if (verdict == cardelm::kRfHeaderData && (total < 7 || total > 8192)) __builtin_trap();

  (void)cardelm::RfStatus(frame);
  (void)cardelm::RfKind(frame);
  if (cardelm::RfData(frame).size() > size) __builtin_trap();
  std::string out;
  if (cardelm::RfPrepaidCardInfo(frame, &out) > 0 && out.size() > size) __builtin_trap();
  (void)cardelm::RfCommonCardInfo(frame, &out);
  (void)cardelm::RfFixedData(frame, 17, &out);
  (void)cardelm::RfFixedData(frame, cardelm::kRfStoreCardSize, &out);

  cardelm::RfCreditSlots slots;
  if (cardelm::SplitRfCreditAnswer(frame, &slots) == 1) {
    if (cardelm::RfCreditRecord(slots, false).size() != cardelm::kRfCreditRecord) __builtin_trap();
    if (cardelm::RfCreditRecord(slots, true).size() != cardelm::kRfCreditRecordEx) {
      __builtin_trap();
    }
    if (cardelm::RfEtcRecord(slots, "261213").size() != cardelm::kRfEtcRecord) __builtin_trap();
  }

  std::string payload;
  (void)cardelm::TmoneySamPayload(frame, &payload);

  cardelm::SamRecord sam;
  (void)cardelm::ParseSamRecord(frame, &sam);
  (void)cardelm::CheckSamRecordText(frame, sam, "261213");
  (void)cardelm::CheckSamRecordText(cardelm::Base64Encode(frame), sam, "");
  cardelm::PayonRecord payon;
  (void)cardelm::ParsePayonRecord(frame, &payon);
  (void)cardelm::CheckPayonRecordText(cardelm::Base64Encode(frame), payon);
  return 0;
}
