// The contactless reader's answers on arbitrary bytes: the window's reading of the first six
// bytes, the status byte, every fixed copy, the credit and other-card split and records,
// the SAM payload taken from a host answer, the stored opening records, and the prepaid
// refund's pieces (the card's start and end answers, the host's refund answer, the stored
// transaction an upload sends). Nothing may read past what it was given, and what it takes
// must stay within the answer; the host messages keep their fixed sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/codecs.h"
#include "module/rf/rf_answer.h"
#include "module/rf/rf_payment.h"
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

  namespace pp = cardelm::rf_prepaid;
  const cardelm::RfHostHeader h{"1234567890", "VI_KALO", "1"};
  pp::StartFacts facts;
  const std::string request = pp::RefundRequest(frame, h, "1000", "20261212093015", "1");
  if (pp::ReadStartAnswer(frame, &facts) == 1) {
    if (request.size() != (facts.kind == 'E' ? 176u : 132u)) __builtin_trap();
  } else if (!request.empty()) {
    __builtin_trap();
  }
  const int mode = pp::EndStepMode(frame);
  const std::string end_payload = pp::EndStepPayload(frame, "a", "b", "c", 1);
  if ((mode == 0) != end_payload.empty()) __builtin_trap();
  for (char kind : {'T', 'E'}) {
    const size_t size = kind == 'E' ? 249 : 222;
    (void)pp::RefundDone(pp::EndCard(kind, frame), pp::EndCard(kind, frame),
                         pp::EndBalanceAfter(kind, frame), 0, 1);
    if (pp::CompletionMessage(kind, frame, frame, frame, true, "1").size() != size) {
      __builtin_trap();
    }
    const std::string c = pp::ConfirmationMessage(kind, frame, frame, "0", "9000", "1", "1");
    if (!c.empty() && c.size() != size) __builtin_trap();
    if (!request.empty()) {
      const std::string c2 = pp::ConfirmationMessage(kind, request, frame, "0", "9000", "1", "1");
      if (!c2.empty() && c2.size() != size) __builtin_trap();
    }
  }
  if (pp::RefundRecord(frame, frame, frame, frame, frame).size() != cardelm::kRfRefundRecord) {
    __builtin_trap();
  }
  cardelm::RfUploadRequest upload;
  upload.header = h;
  upload.rf_data = frame;
  const std::string up = pp::UploadMessage(upload);
  if (!up.empty() && up.size() != 181 && up.size() != 371) __builtin_trap();
  return 0;
}
