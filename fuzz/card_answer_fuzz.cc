// The card answer record from arbitrary reader answers: whatever the reader sends, every
// window result gives a record of exactly its length, and the log copy never shows more
// of the card than the rules allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "module/readers/card_answer.h"
#include "module/transport/device_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 8192) return 0;
  // First byte: the window result (low three bits + 1), the shape, and whether to mend the
  // frame's length and check byte so the fuzzer reaches the fields instead of the checks.
  const uint8_t control = data[0];
  std::vector<uint8_t> frame(data + 1, data + size);
  const int n = static_cast<int>(frame.size());
  if ((control & 0x80) != 0 && n >= 6) {
    frame[0] = 0x02;
    frame[1] = static_cast<uint8_t>((n - 4) >> 8);
    frame[2] = static_cast<uint8_t>(n - 4);
    frame[n - 2] = 0x03;
    frame[n - 1] = cardelm::FrameBcc(frame.data(), 1, n - 2);
  }
  cardelm::DeviceResponse answer;
  if (cardelm::ParseReaderFrame(frame.data(), n, &answer) < 0) return 0;
  cardelm::CardAnswerShape shape;
  shape.index_suffix = (control & 0x08) != 0;
  shape.extended = (control & 0x10) != 0;
  shape.reader_index = (control & 0x20) != 0 ? 2 : 1;
  if ((control & 0x40) != 0) shape.pin_pass = "0123456789ABCDEF";
  const int result = (control & 0x07) + 1;
  cardelm::SecureBytes record;
  const int length = cardelm::BuildCardAnswer(result, answer, shape, &record);
  const int want = shape.extended       ? cardelm::kCardAnswerExtendedLength
                   : shape.index_suffix ? cardelm::kCardAnswerIndexLength
                                        : cardelm::kCardAnswerLength;
  if (length != want || static_cast<int>(record.size()) != want) std::abort();
  const std::string shown = cardelm::CardAnswerLogCopy(cardelm::View(record));
  if (shown.size() != record.size()) std::abort();
  for (int i = cardelm::card_answer::kEncrypted; i < cardelm::card_answer::kNumber; ++i) {
    if (shown[i] != '*') std::abort();
  }
  return 0;
}
