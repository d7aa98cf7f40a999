// Cash IC card reading and the issuer check: thin wrappers over the device flows.
#include <cstring>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/readers/cash_ic_reading.h"
#include "module/readers/issuer_check.h"
#include "module/transport/serial_comm.h"
#include "platform/wipe.h"

namespace {

// The cash IC record's documented buffer: the record alone, no terminator.
constexpr size_t kCashIcOut = 184;

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloIcCashReaderCardInfo(int tranType, const char* trmlId, char* out) {
  // Declared outside the guard, so the copy and wipe happen after the guarded call returns.
  std::string record;
  int rc = cardelm::GuardExport("KaloIcCashReaderCardInfo", [&] {
    return cardelm::CashIcReaderCardInfo(cardelm::ModulePorts(), tranType,
                                         cardelm::CallerText(trmlId), &record);
  });
  // No terminator: a 184-byte record fills the buffer exactly, and a longer one is cut to 184
  // bytes.
  if (rc > 0) cardelm::CopyOut(&record, out, kCashIcOut, cardelm::Nul::kNone);
  // Wiped whatever the result; on success, CopyOut has already wiped it once.
  platform::SecureWipe(&record);
  return rc;
}

KALO_API int KALO_CALL KaloCheckIcCardIssuerIdx(int readerIdx, const char* request, int length,
                                                const char* auth_data, const char* response) {
  // Guarded under the unindexed name for every reader index.
  return cardelm::GuardExport("KaloCheckIcCardIssuer", [&] {
    // request is bounded by length, and response is only read here, as a caller text.
    return cardelm::CheckIcCardIssuer(
        cardelm::ModulePorts(), readerIdx, cardelm::CallerText(request, length),
        cardelm::CallerText(auth_data), cardelm::CallerText(response));
  });
}

KALO_API int KALO_CALL KaloCheckIcCardIssuer(const char* request, int length, const char* auth_data,
                                             const char* response) {
  // The same check on reader 1.
  return KaloCheckIcCardIssuerIdx(1, request, length, auth_data, response);
}

}  // extern "C"
