// The approval interface: thin wrappers that bound the caller's texts, run the core path and
// copy the answer into the caller's 8192-byte buffer.
#include <cstring>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/approval/approval.h"
#include "module/core/config_file.h"
#include "module/core/module_state.h"
#include "module/exports/export_guard.h"
#include "platform/wipe.h"

namespace {

constexpr size_t kResponseBuffer = 8192;

std::string_view Text(const char* p) {
  return p == nullptr ? std::string_view() : std::string_view(p, strnlen(p, kResponseBuffer * 4));
}

// A request given with its length: never read past the text's own end.
std::string_view Request(const char* p, int length) {
  if (p == nullptr || length <= 0) return {};
  return std::string_view(p, strnlen(p, static_cast<size_t>(length)));
}

void CopyOut(const std::string& from, char* to) {
  if (to == nullptr) return;
  size_t n = std::min(from.size(), kResponseBuffer);
  std::memcpy(to, from.data(), n);
  if (n < kResponseBuffer) to[n] = '\0';
}

// Runs `body` under the export guard, copies the answer out when the result asks for it and
// wipes the work copy.
template <typename Fn>
int Guarded(const char* name, char* out, bool copy_on_unconfirmed, Fn body) {
  std::string answer;
  int rc = cardelm::GuardExport(name, [&] { return body(&answer); });
  if (rc > 0 || (copy_on_unconfirmed && rc == KALO_ERR_UNCONFIRMED)) CopyOut(answer, out);
  platform::SecureWipe(&answer);
  return rc;
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL Cardelm(const char* request, int length, char* response) {
  return Guarded("Cardelm", response, true, [&](std::string* a) {
    return cardelm::RunApproval(Request(request, length), cardelm::ApprovalCall{}, a);
  });
}

KALO_API int KALO_CALL CardelmHost(const char* host, int port, const char* request, int length,
                                   char* response) {
  return Guarded("CardelmHost", response, true, [&](std::string* a) {
    // No settings load here; the log goes where the last load put it. Only a process that
    // never loaded them loads them once: the key that wraps the exchange key depends on TYPE.
    if (cardelm::CurrentSettings()->type.empty()) cardelm::LoadModuleSettings();
    auto s = cardelm::CurrentSettings();
    cardelm::Log().Configure(true, s->home.empty() ? cardelm::ModuleHome() : s->home,
                             s->custom_log_path);
    cardelm::VanHost h{std::string(Text(host).substr(0, 16)), port};
    cardelm::ApprovalCall call;
    call.settings_loaded = true;
    call.host = &h;
    return cardelm::RunApproval(Request(request, length), call, a);
  });
}

KALO_API int KALO_CALL KaloIcPos(const char* request, int length, const char* sign_data,
                                 const char* chip_data, const char* extra_data,
                                 const char* auth_data, char* response) {
  return Guarded("KaloIcPos", response, true, [&](std::string* a) {
    return cardelm::IcPos(Request(request, length), Text(sign_data), Text(chip_data),
                          Text(extra_data), Text(auth_data), a);
  });
}

KALO_API int KALO_CALL KaloReversal(const char* request, const char* earlier_response,
                                    const char* auth_data, char* response) {
  return Guarded("KaloReversal", response, false, [&](std::string* a) {
    return cardelm::Reversal(Text(request), Text(earlier_response), Text(auth_data), a);
  });
}

KALO_API int KALO_CALL KaloInquiry(int type, const char* terminal_id, const char* approval_date,
                                   const char* approval_number, const char* business_number,
                                   const char* extra_amount, char* result) {
  return Guarded("KaloInquiry", result, false, [&](std::string* a) {
    return cardelm::Inquiry(type, Text(terminal_id), Text(approval_date), Text(approval_number),
                            Text(business_number), Text(extra_amount), a);
  });
}

KALO_API int KALO_CALL KaloIcForceCancelApproval(const char* request, int length,
                                                 const char* auth_data,
                                                 const char* earlier_response) {
  return cardelm::GuardExport("KaloIcForceCancelApproval", [&] {
    return cardelm::IcForceCancelApproval(Request(request, length), Text(auth_data),
                                          Text(earlier_response));
  });
}

KALO_API int KALO_CALL KaloCPos(const char* request, int length, char* response) {
  if (length > 8191 || length < 4 || Request(request, length).size() < 4) {
    return KALO_ERR_CPOS_LENGTH;
  }
  return Guarded("KaloCPos", response, true,
                 [&](std::string* a) { return cardelm::CPos(Request(request, length), a); });
}

KALO_API int KALO_CALL FNAISCRDVAN(const char* mode, const char* request, char* response,
                                   char* result_code, int timeout_s) {
  std::string code = "0999";
  int rc = Guarded("FNAISCRDVAN", response, false, [&](std::string* a) {
    return cardelm::FnaisCrdVan(Text(mode), Text(request), timeout_s, a, &code);
  });
  if (result_code != nullptr) std::memcpy(result_code, code.data(), 4);
  return rc > 0 ? rc : -1;
}

}  // extern "C"
