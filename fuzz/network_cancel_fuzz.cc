// Arbitrary Q0 requests against arbitrary stored transactions, and arbitrary VAN answers to
// the automatic cancel and its operator notice: every Q0 ends in its frame or one of its
// codes, a refused Q0 leaves the store as it was, and nothing reads past a short answer.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "terminal/app/headless_operator_ui.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/module_access.h"
#include "terminal/service/network_cancel.h"
#include "terminal/service/pending_approval.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/reversal_access.h"
#include "terminal/service/reversed_store.h"

namespace {

// Stops the run with a trap when a property does not hold, which the fuzzer reports as a crash.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// Splits the input at 0xFF bytes.
std::string Next(std::string_view* rest) {
  // Cuts at the first 0xFF byte; without one the whole rest is the part and rest becomes empty, so
  // every later call gives an empty string. For example "ab\xffcd" gives "ab", then "cd", then "".
  size_t cut = rest->find('\xff');
  std::string part(rest->substr(0, cut));
  *rest = cut == std::string_view::npos ? std::string_view{} : rest->substr(cut + 1);
  return part;
}

// Holds the stored transaction in a map keyed by flag key alone; the section and the other
// arguments are ignored, and the plain flag calls store nothing.
class MemoryModule : public ordovan::ModuleAccess {
 public:
  std::string GetFlag(const char*, const char*, int) override { return {}; }
  void SetFlag(const char*, const char*, const std::string&) override {}
  int GetSignData(const std::string&, const std::string&, std::string*) override { return 0; }
  int StopProcess(int) override { return 1; }
  std::string GetFlagEx(const char*, const char* key, int size, const std::string&, bool) override {
    // Gives at most size characters of the stored value.
    return values[key].substr(0, static_cast<size_t>(size));
  }
  bool SetFlagEx(const char*, const char* key, const std::string& value, const std::string&,
                 bool) override {
    values[key] = value;
    return true;
  }
  std::map<std::string, std::string> values;
};

// Serves as both the reversal and the approval side: the reversal hands back the scripted answer
// and result, while IcPos answers -35 to every approval exchange.
class StubCancel : public ordovan::ReversalAccess, public ordovan::ApprovalAccess {
 public:
  int Reversal(const std::string&, const std::string&, const std::string&,
               std::string* answer) override {
    *answer = cancel_answer;
    return result;
  }
  int ReaderAuthInfo(int, std::string* auth) override {
    *auth = reader_auth;
    return 1;
  }
  int IcPos(const std::string&, const std::string&, const std::string&, const std::string&,
            const std::string&, std::string*) override {
    return -35;
  }
  void MessageShow(const std::string&) override {}
  void MessageClose() override {}
  std::string cancel_answer, reader_auth;
  int result = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  ordovan::ParsedRequest q0;
  q0.message = "Q0" + Next(&rest);
  MemoryModule module;
  module.values["RRT"] = Next(&rest);
  module.values["RRQ"] = Next(&rest);
  module.values["RRS"] = Next(&rest);
  module.values["RRA"] = Next(&rest);
  // RRD is fixed at "0", while the other stored fields come from the input.
  module.values["RRD"] = "0";
  StubCancel stub;
  stub.cancel_answer = Next(&rest);
  stub.reader_auth = Next(&rest);
  // Picks the reversal result from the input size: a size of 9 gives 1, and a size of 10 gives
  // -133.
  stub.result = size % 3 == 0 ? 1 : -133;

  // Built once and shared by every run, since it is static.
  static ordovan::HeadlessOperatorUi ui(nullptr, 0);
  ordovan::ReversedStore store(module, "reversed");
  ordovan::NetworkCancel cancel(module, stub, stub, store, ui, nullptr);

  // Taken before the request, so a refused Q0 can be compared against the store as it was.
  const std::map<std::string, std::string> before = module.values;
  std::string response;
  int rc = cancel.HandleQ0(q0, &response);
  if (rc > 0) {
    // An accepted Q0 must answer 102 with a frame of the fixed length and no NUL byte, and it must
    // leave the stored RRS empty.
    Check(rc == 102 && response.size() == ordovan::kNetworkCancelFrameLength);
    Check(response.find('\0') == std::string::npos);
    Check(module.values["RRS"].empty());
  } else {
    // A refused Q0 must end in one of these codes and leave every stored value as it was.
    Check(rc == -61 || rc == -62 || rc == -63 || rc == -64 || rc == -66 || rc == -67);
    Check(module.values == before);
  }

  // The stored answer as the connection's answer, and as what a start finds.
  module.values = before;
  ordovan::PendingApproval pending;
  pending.SetAnswer(before.at("RRS"));
  pending.SetRequest(before.at("RRQ"));
  int r = cancel.DoReversalProcess(pending, response);
  // When the stored answer counts as approved, the reversal's own result must come through;
  // otherwise the result must be -1.
  Check(ordovan::AnswerApproved(before.at("RRS")) ? r == stub.result : r == -1);
  (void)ordovan::CancelFailedNotice(before.at("RRS"));
  module.values = before;
  ordovan::NetworkCancel::Recovery recovery = cancel.RecoverUnconfirmed();
  // Recovery must report that it acted, whatever the stored state holds.
  Check(recovery.acted);
  return 0;
}
