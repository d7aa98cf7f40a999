// Any text through the consumer-presented QR decoder, as the Base64 text a scanner delivers
// and as the raw payload bytes behind it: no crash, no read past the input, and whatever
// application data comes out makes a record of the fixed size.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "module/core/codecs.h"
#include "module/qr/ber_tlv.h"
#include "module/qr/emv_qr.h"
#include "module/qr/qr_card_info.h"

namespace {

void Decode(std::string_view text) {
  cardelm::qr::EmvQrDecoder decoder;
  if (!decoder.Create(text)) return;
  const int count = decoder.MakeAppList();
  if (count < 0 || count > cardelm::qr::kMaxApps) __builtin_trap();
  if (decoder.EncodeAppList().size() != 2 + 16u * static_cast<unsigned>(count)) __builtin_trap();
  cardelm::qr::QrTransaction tr;
  tr.terminal_id = "1234567890";
  tr.amount = 1004;
  tr.date_time = "20261212093000";
  tr.sequence = "0042";
  const std::string input = cardelm::qr::FormatTransaction(tr);
  for (int i = 0; i < count; ++i) {
    std::string answer = decoder.ReadAppData(i, input);
    if (answer.empty()) continue;
    char record[cardelm::qr::kCardRecordSize + 1];
    record[cardelm::qr::kCardRecordSize] = 'X';
    if (cardelm::qr::BuildCardRecord(answer, record) != cardelm::qr::kCardRecordSize)
      __builtin_trap();
    if (record[cardelm::qr::kCardRecordSize] != 'X') __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Decode(bytes);
  // The same bytes as a payload, so the walk sees every shape of TLV, not only what
  // survives the Base64 check.
  Decode(cardelm::Base64Encode(bytes));
  cardelm::qr::IsWellFormedTlv(bytes);
  return 0;
}
