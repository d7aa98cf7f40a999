// Decoding a two-application consumer-presented QR payload into the card-information record
// (Base64, format check, application list, tag store, defaults, answer, chip-data block,
// record) against a plain Base64 decode of the same text. The TLV walk and the tag store
// never allocate per tag, so the whole step should cost a small multiple of the decode.
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "module/core/codecs.h"
#include "module/qr/emv_qr.h"
#include "module/qr/qr_card_info.h"
#include "tests/module/qr/qr_payloads.h"

int main() {
  const std::string text = qr_payloads::kTwo;
  cardelm::qr::QrTransaction tr;
  tr.terminal_id = "1234567890";
  tr.amount = 50000;
  tr.date_time = "20261212093000";
  tr.sequence = "0042";
  const std::string input = cardelm::qr::FormatTransaction(tr);
  char record[cardelm::qr::kCardRecordSize];
  int sink = 0;

  auto base64 = [&] {
    cardelm::SecureBytes out;
    sink += cardelm::Base64DecodeStrict(text, &out);
  };
  auto decode = [&] {
    cardelm::qr::EmvQrDecoder decoder;
    if (!decoder.Create(text) || decoder.MakeAppList() != 2) std::abort();
    std::string answer = decoder.ReadAppData(1, input);
    sink += cardelm::qr::BuildCardRecord(answer, record);
    cardelm::Wipe(&answer);
  };

  bench::Timing base, ours;
  bench::MeasureInTurns({{base64, &base}, {decode, &ours}}, /*warmup=*/2000, /*samples=*/20000);
  std::printf("payload: %zu characters of Base64, two applications\n", text.size());
  bench::PrintRatio("QR payload to card record vs Base64 decode", ours.Median(), base.Median(),
                    "<= 10");
  return sink == 0 ? 1 : 0;
}
