// The entry window's reading of pad answers on arbitrary bytes, delivered in pieces the way
// a serial line hands them over: the reader must step through noise, torn and spoilt frames
// without reading past what it was given, and what it takes from a frame (PIN block,
// digits, button, log copy) must stay within the frame.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/input/customer_question.h"
#include "module/input/pad_entry.h"
#include "module/transport/frame_log_copy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  // The first byte picks how many bytes the line gives per read (1..16).
  const size_t piece = (data[0] & 0x0F) + 1;
  const uint8_t* line = data + 1;
  const size_t left_total = size - 1;
  size_t at = 0;
  cardelm::PadAnswerReader reader([&](uint8_t* dst, int n) {
    const size_t give = std::min({static_cast<size_t>(n), piece, left_total - at});
    std::memcpy(dst, line + at, give);
    at += give;
    return static_cast<int>(give);
  });
  for (int steps = 0; steps < 100000; ++steps) {
    const int rc = reader.Step();
    if (rc == cardelm::PadAnswerReader::kIdle) break;
    if (rc != cardelm::PadAnswerReader::kFrame) continue;
    std::string_view frame = cardelm::View(reader.frame());
    cardelm::SecureBytes out;
    (void)cardelm::PinBlockOfAnswer(frame, &out);
    (void)cardelm::DigitsOfAnswer(frame, 16, &out);
    (void)cardelm::ChosenButton(frame);
    (void)cardelm::DeviceFrameLogCopy(cardelm::FrameLog::kSignPad,
                                      cardelm::FrameDirection::kReceived, frame);
    (void)cardelm::DeviceFrameLogCopy(cardelm::FrameLog::kIc, cardelm::FrameDirection::kReceived,
                                      frame);
  }
  return 0;
}
