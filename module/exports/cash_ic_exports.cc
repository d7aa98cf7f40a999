// Cash IC card reading and the issuer check: thin wrappers over the device flows.
#include <cstring>
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/exports/export_guard.h"
#include "module/readers/cash_ic_reading.h"
#include "module/readers/issuer_check.h"
#include "module/transport/serial_comm.h"
#include "platform/wipe.h"

namespace {

constexpr size_t kTextLimit = 8192;

std::string_view Text(const char* p) {
  return p == nullptr ? std::string_view() : std::string_view(p, strnlen(p, kTextLimit));
}

// A request given with its length: never read past the text's own end.
std::string_view Request(const char* p, int length) {
  if (p == nullptr || length <= 0) return {};
  return std::string_view(p, strnlen(p, static_cast<size_t>(length)));
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloIcCashReaderCardInfo(int tranType, const char* trmlId, char* out) {
  std::string record;
  int rc = cardelm::GuardExport("KaloIcCashReaderCardInfo", [&] {
    return cardelm::CashIcReaderCardInfo(cardelm::ModulePorts(), tranType, Text(trmlId), &record);
  });
  if (rc > 0 && out != nullptr) std::memcpy(out, record.data(), record.size());
  platform::SecureWipe(&record);
  return rc;
}

KALO_API int KALO_CALL KaloCheckIcCardIssuerIdx(int readerIdx, const char* request, int length,
                                                const char* auth_data, const char* response) {
  return cardelm::GuardExport("KaloCheckIcCardIssuer", [&] {
    return cardelm::CheckIcCardIssuer(cardelm::ModulePorts(), readerIdx, Request(request, length),
                                      Text(auth_data), Text(response));
  });
}

KALO_API int KALO_CALL KaloCheckIcCardIssuer(const char* request, int length, const char* auth_data,
                                             const char* response) {
  return KaloCheckIcCardIssuerIdx(1, request, length, auth_data, response);
}

}  // extern "C"
