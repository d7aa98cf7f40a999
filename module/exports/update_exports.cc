// The module's own update from the update server.
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"
#include "module/exports/export_guard.h"
#include "module/update/module_update.h"

namespace {

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

extern "C" {

KALO_API int KALO_CALL KaloUpdate(const char* url, const char* appName, const char* appCode,
                                  const char* appVersion, const char* dllVersion, void* ownerWindow,
                                  const char* savedDir, int bShow) {
  (void)ownerWindow;  // the progress goes to the module's customer display
  return cardelm::GuardExport("KaloUpdate", [&] {
    const int loaded = cardelm::LoadModuleSettings();
    if (loaded <= 0) return loaded;
    // An update is rare and its trace is what the service desk asks for: logged whatever the
    // log switch says (the next settings load puts the switch back).
    cardelm::Log().SetSwitch(true);
    cardelm::update::UpdateRequest request{Text(url),        Text(appName),    Text(appCode),
                                           Text(appVersion), Text(dllVersion), Text(savedDir),
                                           bShow != 0};
    cardelm::Log().Line(
        "KaloUpdate [appName : " + request.app_name + ", appCode : " + request.app_code +
        ", appVersion : " + request.app_version + ", dllVersion : " + request.dll_version +
        ", savedDir : " + request.saved_dir + ", bShow : " + std::to_string(bShow) + "]");
    const int rc = cardelm::update::RunModuleUpdate(request, *cardelm::CurrentSettings());
    const std::string line = "KaloUpdate [result : " + std::to_string(rc) + "]";
    cardelm::Log().Write(cardelm::kLogPosSend, rc, line, static_cast<int>(line.size()));
    return rc;
  });
}

}  // extern "C"
