// Request frames as a POS program might send them, through the log copies, the parser and
// the dispatcher's control words (no handler is plugged in, so transaction codes end at -13).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/local_link_wire.h"
#include "link/request_log_copy.h"
#include "platform/digit_runs.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/request_frame.h"

namespace {

class MemoryModule : public ordovan::ModuleAccess {
 public:
  std::string GetFlag(const char*, const char* key, int size) override {
    std::string v = std::string(key) == "SIGN_PORT" ? "K" : "3";
    return v.substr(0, size > 0 ? static_cast<size_t>(size - 1) : 0);
  }
  void SetFlag(const char*, const char*, const std::string&) override {}
  int GetSignData(const std::string&, const std::string&, std::string* out) override {
    out->assign(1024, '\x5a');
    return 1024;
  }
  int StopProcess(int) override { return 0; }
  std::string GetFlagEx(const char*, const char*, int, const std::string&, bool) override {
    return std::string();
  }
  bool SetFlagEx(const char*, const char*, const std::string&, const std::string&, bool) override {
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  ordovan::ParsedRequest request;
  if (ordovan::ParseRequestFrame(frame, &request) == 0) {
    if (request.sign_port.size() > ordovan::kPortFieldMax ||
        request.reader_baud.size() > ordovan::kPortFieldMax ||
        request.message.size() > ordovan::kRequestMessageMax) {
      __builtin_trap();
    }
  }
  // The log copies of whatever arrived hold nothing that reads as a card number.
  for (const std::string& copy :
       {ordolink::wire::RequestFrameLogCopy(frame), ordolink::wire::ResponseWireLogCopy(frame)}) {
    std::string starred = copy;
    platform::StarCheckDigitRuns(&starred);
    if (starred != copy) __builtin_trap();
  }
  static MemoryModule module;
  static ordovan::Dispatcher dispatcher(module, nullptr);
  std::string response;
  int result = dispatcher.Dispatch(frame, &request, &response);
  if (result > 0 && (static_cast<size_t>(result) != response.size() ||
                     response.size() > ordolink::wire::kMaxMessage)) {
    __builtin_trap();
  }
  return 0;
}
