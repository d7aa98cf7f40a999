#include "terminal/service/request_frame.h"

#include "terminal/service/link_wire.h"

namespace ordovan {
namespace {

void StorePort(std::string_view field, std::string* slot) {
  slot->assign(field.substr(0, kPortFieldMax));
  while (!slot->empty() && slot->back() == ' ') slot->pop_back();
}

// Stores one completed field; false when it cannot be stored.
bool StoreField(int number, std::string_view field, ParsedRequest* out) {
  switch (number) {
    case 0:
      StorePort(field, &out->sign_port);
      return true;
    case 1:
      StorePort(field, &out->sign_baud);
      return true;
    case 2:
      StorePort(field, &out->reader_port);
      return true;
    case 3:
      StorePort(field, &out->reader_baud);
      return true;
    case 4:
      // Handlers read the message at fixed offsets of its slot; one that does not fit is
      // refused rather than cut, which would change what the POS side asked for.
      if (field.size() > kRequestMessageMax) return false;
      out->message.assign(field);
      return true;
    case 5:
      out->has_client_path = true;
      out->client_path.assign(field.substr(0, kClientFieldMax));
      return true;
    case 6:
      out->has_client_info = true;
      out->client_info.assign(field.substr(0, kClientFieldMax));
      return true;
    default:
      return true;
  }
}

}  // namespace

int ParseRequestFrame(std::string_view frame, ParsedRequest* out) {
  *out = ParsedRequest{};
  if (frame.empty() || frame.front() != link::kStx) return kErrNoStx;
  if (frame.back() != link::kEtx) return kErrNoEtx;
  int number = 0;
  size_t start = 1;
  for (size_t i = 1; i < frame.size(); ++i) {
    char c = frame[i];
    if (c != link::kFs && c != link::kEtx) continue;
    if (!StoreField(number, frame.substr(start, i - start), out)) return kErrRequestShort;
    if (c == link::kEtx) break;
    ++number;
    start = i + 1;
  }
  return 0;
}

}  // namespace ordovan
