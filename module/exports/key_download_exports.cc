// Reader key download: the mutual authentication of an IC reader or the RF reader with the
// VAN host, which leaves the reader holding its new keys.
#include <string>

#include "include/cardelm.h"
#include "module/exports/c_edge.h"
#include "module/exports/export_guard.h"
#include "module/readers/key_download.h"
#include "module/transport/serial_comm.h"

namespace {

int KeyDownload(const char* name, int index, bool rf, const char* trml_id, const char* auth_info) {
  return cardelm::GuardExport(name, [&] {
    const std::string tid = cardelm::CallerString(trml_id);
    const std::string auth = cardelm::CallerString(auth_info);
    cardelm::KeyDownloadRequest request;
    request.name = name;
    request.index = index;
    request.rf = rf;
    request.terminal_id = tid;
    request.auth_info = auth;
    return cardelm::RunKeyDownload(cardelm::ModulePorts(), request);
  });
}

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloIcReaderKeyDownload(const char* trmlId, const char* authInfo) {
  return KeyDownload("KaloIcReaderKeyDownload", 1, false, trmlId, authInfo);
}
KALO_API int KALO_CALL KaloIcReaderKeyDownloadIdx(int readerIdx, const char* trmlId,
                                                  const char* authInfo) {
  return KeyDownload("KaloIcReaderKeyDownloadIdx", readerIdx, false, trmlId, authInfo);
}
KALO_API int KALO_CALL KaloRfReaderKeyDownload(const char* trmlId, const char* authInfo) {
  return KeyDownload("KaloRfReaderKeyDownload", 1, true, trmlId, authInfo);
}

}  // extern "C"
