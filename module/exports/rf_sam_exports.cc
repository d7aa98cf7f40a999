// The transit SAM's start, operating data and Payon opening: thin wrappers over the RF room.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/export_guard.h"
#include "module/rf/rf_sam.h"
#include "module/transport/serial_comm.h"

namespace {

constexpr size_t kTextLimit = 8192;

std::string Text(const char* p) {
  return p == nullptr ? std::string() : std::string(p, strnlen(p, kTextLimit));
}

cardelm::RfHostHeader Header(const char* terminalNo, const char* bizName, const char* docSeq) {
  return {Text(terminalNo), Text(bizName), Text(docSeq)};
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloRfStart(const char* terminalNo, const char* bizName, const char* docSeq,
                                   const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfStart", [&] {
    std::string text;
    int rc = cardelm::RfStart(cardelm::ModulePorts(), Header(terminalNo, bizName, docSeq),
                              Text(samType), &text);
    if (out != nullptr) std::memcpy(out, text.data(), text.size());
    return rc;
  });
}

KALO_API int KALO_CALL KaloRfDownOperatingData(const char* terminalNo, const char* bizName,
                                               const char* docSeq, const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfDownOperatingData", [&] {
    std::string text;
    int rc = cardelm::RfDownOperatingData(
        cardelm::ModulePorts(), Header(terminalNo, bizName, docSeq), Text(samType), &text);
    if (out != nullptr) std::memcpy(out, text.data(), text.size());
    return rc;
  });
}

KALO_API int KALO_CALL KaloRfPayonOpen(const char* terminalNo, const char* bizName,
                                       const char* docSeq, const char* payonType) {
  return cardelm::GuardExport("KaloRfPayonOpen", [&] {
    return cardelm::RfPayonOpen(cardelm::ModulePorts(), Header(terminalNo, bizName, docSeq),
                                Text(payonType));
  });
}

}  // extern "C"
