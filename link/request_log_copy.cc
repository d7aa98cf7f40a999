#include "link/request_log_copy.h"

#include "link/local_link_wire.h"

namespace ordolink::wire {
namespace {

struct SecretField {
  char letter;      // first letter of the transaction code
  size_t from, to;  // inclusive, in the request message
};

constexpr SecretField kSecretFields[] = {
    {'S', 153, 1176},  // card data, QR, barcode, card number and PIN block from the POS
    {'Y', 614, 677},   // point card number
    {'C', 192, 209},   // cash receipt identity
    {'Z', 19, 78},     // zero-pay QR or barcode
};
constexpr size_t kKept = 6;

// Stars the secret field of the message that starts at `at` in `copy` and is `size` long.
void StarMessage(std::string* copy, size_t at, size_t size) {
  if (size < 2) return;
  for (const SecretField& f : kSecretFields) {
    if ((*copy)[at] != f.letter) continue;
    for (size_t i = f.from + kKept; i <= f.to && i < size; ++i) {
      char& c = (*copy)[at + i];
      if (c != ' ') c = '*';
    }
  }
}

}  // namespace

std::string RequestMessageLogCopy(std::string_view message) {
  std::string copy(message);
  StarMessage(&copy, 0, copy.size());
  return copy;
}

std::string RequestFrameLogCopy(std::string_view frame) {
  std::string copy(frame);
  FrameFields fields;
  if (SplitFrame(frame, &fields) != 0 || fields.count <= kMessage) {
    StarMessage(&copy, 0, copy.size());
    return copy;
  }
  const std::string_view message = fields.field[kMessage];
  StarMessage(&copy, static_cast<size_t>(message.data() - frame.data()), message.size());
  return copy;
}

}  // namespace ordolink::wire
