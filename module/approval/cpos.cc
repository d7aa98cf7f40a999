// KaloCPos: the request as the caller made it, on the small settings of its own.
#include "module/approval/approval.h"
#include "module/approval/approval_steps.h"
#include "module/core/codecs.h"
#include "module/core/config_file.h"
#include "module/core/message_security.h"
#include "module/core/module_context.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/secure_buffer.h"
#include "module/core/van_codes.h"
#include "platform/layout.h"
#include "platform/text.h"

namespace cardelm {
namespace {

using approval::PrepareAndExchange;
using approval::Printf;
using approval::Route;

}  // namespace

int CPos(std::string_view r, std::string* response) {
  // This entry has its own small settings: the log switch and directory and the host. A file
  // made for it holds only those keys, so the module's own loader (which insists on TYPE) is
  // not used, and there is no built-in host to fall back on.
  const std::string path = ConfigPath();
  WriteCPosDefaultsIfMissing(path, ModuleFiles());
  const platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
  ModuleLog& log = Log();
  log.Configure(ini.GetString("CONFIG", "LOG", "N", 2) == "Y", ModuleHome(),
                ini.GetString("CONFIG", "CUSTOM_LOG_PATH", "", 8192));
  std::string ip = ini.GetString("CONFIG", "KALO_IP", "", 17);
  int port = ini.GetInt("CONFIG", "KALO_PORT", 0);
  if (ip.size() <= 2 || port <= 0) {
    log.Error(Printf("Read_IniFile Error [IP : %s][PORT : %d]", ip.c_str(), port), kErrCPosHost);
    return kErrCPosHost;
  }
  log.WriteModelLine();
  log.RemoveOldFiles();
  log.SetSwitch(false);
  if (r.size() > 8191 || r.size() < 4) return kErrCPosLength;
  PrepareOptions po;
  po.prefix = false;
  po.code = "00";
  Route route;
  route.primary = {ip, port};
  std::string ip2 = ini.GetString("CONFIG", "KALO_IP2", "", 17);
  int port2 = ini.GetInt("CONFIG", "KALO_PORT2", 0);
  if (!ip2.empty() && port2 > 0) route.secondary = {ip2, port2};
  // A file without TYPE is a test installation; a live one names its key file.
  const bool live = ini.GetString("CONFIG", "TYPE", "TEST", 5) == "REAL";
  route.key =
      VanPublicKeyFor(live ? "REAL" : "TEST", ini.GetString("CONFIG", kVanPublicKeyKey, "", 1025));
  return PrepareAndExchange(r, po, false, route, response);
}

}  // namespace cardelm
