// Consumer-presented EMV QR codes: recognition and the card-information record.
#include <string>
#include <string_view>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/qr/emv_qr.h"
#include "module/qr/qr_card_info.h"

namespace {}  // namespace

extern "C" {

// Returns 1 when the text is recognized as a consumer-presented QR and 0 otherwise; the settings
// load result is ignored, and the QR text is masked before it reaches the log.
KALO_API int KALO_CALL KaloQrIsCmp(const char* qrData) {
  return cardelm::GuardExport("KaloQrIsCmp", [&] {
    cardelm::LoadModuleSettings();  // for the log switch; the answer needs no setting
    const std::string_view qr = cardelm::CallerText(qrData);
    cardelm::Log().Line("KaloQrIsCmp [qrData : " + cardelm::qr::MaskQrText(qr) + "]");
    const bool cpm = cardelm::qr::IsCpmQrText(qr);
    cardelm::Log().Line(cpm ? "KaloQrIsCmp OK" : "KaloQrIsCmp Fail");
    return cpm ? 1 : 0;
  });
}

KALO_API int KALO_CALL KaloQrCardInfo(const char* qrData, const char* trmlId, int amount,
                                      char* out) {
  return cardelm::GuardExport("KaloQrCardInfo", [&] {
    const int loaded = cardelm::LoadModuleSettings();
    // A zero or negative settings result is returned unchanged before any argument is looked at.
    if (loaded <= 0) return loaded;
    // A null out is refused with the QR module's own code rather than written to.
    if (out == nullptr) return cardelm::qr::kErrNoApp;
    return cardelm::qr::QrCardInfo(cardelm::CallerText(qrData), cardelm::CallerText(trmlId), amount,
                                   out);
  });
}

}  // extern "C"
