// The approval interface: thin wrappers that bound the caller's texts, run the core path and
// copy the answer into the caller's 8192-byte buffer.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/approval/approval.h"
#include "module/core/config_file.h"
#include "module/core/module_state.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "platform/wipe.h"

namespace {

// Both the size of the caller's response buffer and the cap on what KaloIcPosKeep hands its
// keeper, so no copy here ever exceeds this many bytes.
constexpr size_t kResponseBuffer = 8192;

// Runs `body` under the export guard, copies the answer out when the result asks for it and
// wipes the work copy.
template <typename Fn>
int Guarded(const char* name, char* out, bool copy_on_unconfirmed, Fn body) {
  // The work copy of the answer, filled by body; it is wiped below on every path that returns from
  // here, whether or not it was copied out.
  std::string answer;
  int rc = cardelm::GuardExport(name, [&] { return body(&answer); });
  // Positive results always get the answer. KALO_ERR_UNCONFIRMED gets it only for exports that
  // pass true, so Reversal, Inquiry and FNAISCRDVAN leave the buffer untouched on that result.
  if (rc > 0 || (copy_on_unconfirmed && rc == KALO_ERR_UNCONFIRMED)) {
    // With kIfRoom, a 100-byte answer lands with a NUL at byte 100. An 8192-byte answer fills the
    // buffer with no NUL, so the caller must bound its read by the buffer size.
    cardelm::CopyOut(std::string_view(answer), out, kResponseBuffer, cardelm::Nul::kIfRoom);
  }
  platform::SecureWipe(&answer);
  return rc;
}

}  // namespace

extern "C" {

// length bounds the request: a NUL before it ends the text sooner, and a length of 0 or less reads
// as empty.
KALO_API int KALO_CALL Cardelm(const char* request, int length, char* response) {
  return Guarded("Cardelm", response, true, [&](std::string* a) {
    return cardelm::RunApproval(cardelm::CallerText(request, length), cardelm::ApprovalCall{}, a);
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
    // The host text keeps at most its first 16 bytes. The VanHost lives on this frame, and
    // RunApproval gets only its address for this call.
    cardelm::VanHost h{std::string(cardelm::CallerText(host).substr(0, 16)), port};
    cardelm::ApprovalCall call;
    // Set here because the lines above have already ensured the settings are loaded.
    call.settings_loaded = true;
    call.host = &h;
    return cardelm::RunApproval(cardelm::CallerText(request, length), call, a);
  });
}

KALO_API int KALO_CALL KaloIcPos(const char* request, int length, const char* sign_data,
                                 const char* chip_data, const char* extra_data,
                                 const char* auth_data, char* response) {
  return Guarded("KaloIcPos", response, true, [&](std::string* a) {
    return cardelm::IcPos(cardelm::CallerText(request, length), cardelm::CallerText(sign_data),
                          cardelm::CallerText(chip_data), cardelm::CallerText(extra_data),
                          cardelm::CallerText(auth_data), a);
  });
}

// Works like KaloIcPos, but IcPos may also hand its answer to the caller's keep callback along
// with context; a null keep leaves keeper empty.
KALO_API int KALO_CALL KaloIcPosKeep(const char* request, int length, const char* sign_data,
                                     const char* chip_data, const char* extra_data,
                                     const char* auth_data, char* response, KaloAnswerKeeper keep,
                                     void* context) {
  return Guarded("KaloIcPosKeep", response, true, [&](std::string* a) {
    std::function<void(std::string_view)> keeper;
    if (keep != nullptr) {
      keeper = [keep, context](std::string_view answer) {
        // The caller reads no further than the length, like a response buffer of 8192.
        const size_t n = std::min(answer.size(), kResponseBuffer);
        // The owned copy gives the keeper a NUL-terminated pointer. It is wiped once keep returns,
        // so that pointer is good only during the callback.
        std::string copy(answer.substr(0, n));
        keep(copy.c_str(), static_cast<int>(n), context);
        platform::SecureWipe(&copy);
      };
    }
    return cardelm::IcPos(cardelm::CallerText(request, length), cardelm::CallerText(sign_data),
                          cardelm::CallerText(chip_data), cardelm::CallerText(extra_data),
                          cardelm::CallerText(auth_data), a, std::move(keeper));
  });
}

KALO_API int KALO_CALL KaloReversal(const char* request, const char* earlier_response,
                                    const char* auth_data, char* response) {
  return Guarded("KaloReversal", response, false, [&](std::string* a) {
    return cardelm::Reversal(cardelm::CallerText(request), cardelm::CallerText(earlier_response),
                             cardelm::CallerText(auth_data), a);
  });
}

KALO_API int KALO_CALL KaloInquiry(int type, const char* terminal_id, const char* approval_date,
                                   const char* approval_number, const char* business_number,
                                   const char* extra_amount, char* result) {
  return Guarded("KaloInquiry", result, false, [&](std::string* a) {
    return cardelm::Inquiry(
        type, cardelm::CallerText(terminal_id), cardelm::CallerText(approval_date),
        cardelm::CallerText(approval_number), cardelm::CallerText(business_number),
        cardelm::CallerText(extra_amount), a);
  });
}

// There is no response buffer: the result of the guarded call is the whole answer.
KALO_API int KALO_CALL KaloIcForceCancelApproval(const char* request, int length,
                                                 const char* auth_data,
                                                 const char* earlier_response) {
  return cardelm::GuardExport("KaloIcForceCancelApproval", [&] {
    return cardelm::IcForceCancelApproval(cardelm::CallerText(request, length),
                                          cardelm::CallerText(auth_data),
                                          cardelm::CallerText(earlier_response));
  });
}

KALO_API int KALO_CALL KaloCPos(const char* request, int length, char* response) {
  // This check runs before the guard. A length outside 4..8191, or a text whose NUL falls before
  // its fourth byte (length 10, NUL at byte 2), returns KALO_ERR_CPOS_LENGTH without running CPos
  // or touching response.
  if (length > 8191 || length < 4 || cardelm::CallerText(request, length).size() < 4) {
    return KALO_ERR_CPOS_LENGTH;
  }
  return Guarded("KaloCPos", response, true, [&](std::string* a) {
    return cardelm::CPos(cardelm::CallerText(request, length), a);
  });
}

KALO_API int KALO_CALL FNAISCRDVAN(const char* mode, const char* request, char* response,
                                   char* result_code, int timeout_s) {
  // The result code the caller gets if FnaisCrdVan leaves it unchanged.
  std::string code = "0999";
  int rc = Guarded("FNAISCRDVAN", response, false, [&](std::string* a) {
    return cardelm::FnaisCrdVan(cardelm::CallerText(mode), cardelm::CallerText(request), timeout_s,
                                a, &code);
  });
  // Writes exactly four bytes with no NUL, whatever rc is.
  cardelm::CopyOut(std::string_view(code).substr(0, 4), result_code, 4, cardelm::Nul::kNone);
  // Any result of 0 or less, such as 0 or -5, comes back as -1.
  return rc > 0 ? rc : -1;
}

}  // extern "C"
