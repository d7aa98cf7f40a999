#include "terminal/service/request_frame.h"

namespace ordovan {
namespace {

namespace wire = ordolink::wire;

void StorePort(std::string_view field, std::string* slot) {
  slot->assign(field.substr(0, kPortFieldMax));
  while (!slot->empty() && slot->back() == ' ') slot->pop_back();
}

// Stores one field; false when it cannot be stored.
bool StoreField(int number, std::string_view field, ParsedRequest* out) {
  switch (number) {
    case wire::kSignPort:
      StorePort(field, &out->sign_port);
      return true;
    case wire::kSignBaud:
      StorePort(field, &out->sign_baud);
      return true;
    case wire::kReaderPort:
      StorePort(field, &out->reader_port);
      return true;
    case wire::kReaderBaud:
      StorePort(field, &out->reader_baud);
      return true;
    case wire::kMessage:
      // Handlers read the message at fixed offsets of its slot; one that does not fit is
      // refused rather than cut, which would change what the POS side asked for.
      if (field.size() > kRequestMessageMax) return false;
      out->message.assign(field);
      return true;
    case wire::kClientPath:
      out->has_client_path = true;
      out->client_path.assign(field.substr(0, kClientFieldMax));
      return true;
    case wire::kClientInfo:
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
  wire::FrameFields fields;
  int r = wire::SplitFrame(frame, &fields);
  if (r != 0) return r;
  for (int i = 0; i < fields.count; ++i) {
    if (!StoreField(i, fields.field[i], out)) return kErrRequestShort;
  }
  return 0;
}

}  // namespace ordovan
