// The transit SAM's start, operating data and Payon opening: thin wrappers over the RF room.
#include <cstring>
#include <string>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/rf/rf_sam.h"
#include "module/transport/serial_comm.h"

namespace {

// The documented buffers: 57 characters for the start, 47 for the operating data.
constexpr size_t kStartOut = 57;
// Both sizes are fixed by the documented interface; the copies below add no NUL.
constexpr size_t kOperatingDataOut = 47;

// Builds the host header shared by all three exports, in the order terminal, business name,
// document sequence.
cardelm::RfHostHeader Header(const char* terminalNo, const char* bizName, const char* docSeq) {
  return {cardelm::CallerString(terminalNo), cardelm::CallerString(bizName),
          cardelm::CallerString(docSeq)};
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloRfStart(const char* terminalNo, const char* bizName, const char* docSeq,
                                   const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfStart", [&] {
    std::string text;
    int rc = cardelm::RfStart(cardelm::ModulePorts(), Header(terminalNo, bizName, docSeq),
                              cardelm::CallerString(samType), &text);
    // The copy runs whatever rc is, so on failure `out` receives whatever RfStart left in `text`,
    // cut to kStartOut bytes.
    cardelm::CopyOut(&text, out, kStartOut, cardelm::Nul::kNone);
    return rc;
  });
}

KALO_API int KALO_CALL KaloRfDownOperatingData(const char* terminalNo, const char* bizName,
                                               const char* docSeq, const char* samType, char* out) {
  return cardelm::GuardExport("KaloRfDownOperatingData", [&] {
    std::string text;
    int rc =
        cardelm::RfDownOperatingData(cardelm::ModulePorts(), Header(terminalNo, bizName, docSeq),
                                     cardelm::CallerString(samType), &text);
    // As in KaloRfStart, the copy runs whatever rc is, cut to kOperatingDataOut bytes.
    cardelm::CopyOut(&text, out, kOperatingDataOut, cardelm::Nul::kNone);
    return rc;
  });
}

KALO_API int KALO_CALL KaloRfPayonOpen(const char* terminalNo, const char* bizName,
                                       const char* docSeq, const char* payonType) {
  return cardelm::GuardExport("KaloRfPayonOpen", [&] {
    // Produces no output buffer; only the result code comes back.
    return cardelm::RfPayonOpen(cardelm::ModulePorts(), Header(terminalNo, bizName, docSeq),
                                cardelm::CallerString(payonType));
  });
}

}  // extern "C"
