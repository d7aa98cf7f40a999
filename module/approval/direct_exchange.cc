// FNAISCRDVAN: the direct exchange with the VAN host of the mode asked for.
#include <algorithm>
#include <cctype>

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

using approval::LogData;
using approval::Printf;

// The direct family's log copies: the card and account fields of its request (counting the
// four length digits), and those of its answer once it is long enough to hold them (the last
// runs up to the answer's closing two characters: count 0).
constexpr MaskRange kDirectRequestMasks[] = {{97, 31},  {235, 132}, {367, 30}, {397, 30},
                                             {483, 31}, {596, 96},  {710, 20}};
struct DirectAnswerMask {
  size_t longer_than;
  size_t offset;
  size_t count;
};
constexpr DirectAnswerMask kDirectAnswerMasks[] = {{126, 96, 31}, {504, 473, 31}, {612, 609, 0}};

}  // namespace

int FnaisCrdVan(std::string_view mode, std::string_view r, int timeout_s, std::string* response,
                std::string* result_code) {
  ModuleLog& log = Log();
  const std::string path = ConfigPath();
  {
    // This family loads no module settings; the log still goes where they say.
    platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
    log.Configure(true, ModuleHome(), ini.GetString("CONFIG", "CUSTOM_LOG_PATH", "", 8192));
  }
  log.WriteModelLine();
  log.RemoveOldFiles();
  std::string m(mode);
  log.Line(Printf("FNAISCRDVAN [aprMode : %s, timeOut : %d]", m.c_str(), timeout_s));
  if (timeout_s < 1) timeout_s = 1;
  if (timeout_s > 60) timeout_s = 60;
  int code = 0;
  std::string ip;
  int port = 0;
  bool live = false;
  size_t len = 0;
  if (r.size() <= 3) {
    code = -301;
  } else if (r.size() < 4 || !std::isdigit(static_cast<unsigned char>(r[0])) ||
             !std::isdigit(static_cast<unsigned char>(r[1])) ||
             !std::isdigit(static_cast<unsigned char>(r[2])) ||
             !std::isdigit(static_cast<unsigned char>(r[3]))) {
    code = -302;
  } else {
    size_t digits = static_cast<size_t>(std::stoi(std::string(r.substr(0, 4))));
    len = digits == 0 ? r.size() - 4 : std::min(digits, r.size() - 4);
    std::string masked(r.substr(0, len + 4));
    for (const MaskRange& m : kDirectRequestMasks) {
      Mask(masked, static_cast<size_t>(m.offset), static_cast<size_t>(m.count));
    }
    LogData(kLogPosRecv, 0, masked);
    if (path.empty()) {
      code = -305;
    } else {
      platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
      if (mode == "T" || mode == "t") {
        ip = ini.GetString("CONFIG", "VAN_IP_TEST", "", 17);
        port = ini.GetInt("CONFIG", "VAN_PORT_TEST", 0);
      } else if (mode == "R" || mode == "r") {
        live = true;
        ip = ini.GetString("CONFIG", "VAN_IP", "", 17);
        port = ini.GetInt("CONFIG", "VAN_PORT", 0);
      } else {
        code = -303;
      }
      if (code == 0 && (ip.size() < 7 || port < 1)) code = -304;
    }
  }
  if (code == 0) {
    // The mode, not the file's TYPE, says which host this is, and so which key it reads.
    platform::IniSnapshot ini = platform::IniSnapshot::Load(path, ModuleFiles());
    PkeyPtr key = VanPublicKeyFor(live ? "REAL" : "TEST",
                                  ini.GetString("CONFIG", kVanPublicKeyKey, "", 1025));
    WireRequest wire;
    PrepareOptions po;
    po.prefix = false;
    int rc = PrepareRequest(r.substr(0, len + 4), po, key.get(), &wire);
    if (rc != 1) {
      code = rc;
    } else {
      ExchangeArgs a;
      a.primary = {ip, port};
      a.piece1 = wire.key_block;
      a.piece2 = wire.message;
      a.key = View(wire.exchange_key);
      a.verify = false;
      SecureBytes plain;
      int x = DirectExchange(a, timeout_s, &plain);
      if (x > 0) {
        response->assign(plain.begin(), plain.end());
        *result_code = "0000";
      } else {
        code = x;
      }
    }
  }
  if (code != 0) {
    *result_code = Printf("%04d", -code);
    log.Line("retCod : " + *result_code);
    log.Line("ERROR");
    return -1;
  }
  log.Line("retCod : " + *result_code);
  std::string shown = *response;
  for (const DirectAnswerMask& m : kDirectAnswerMasks) {
    if (shown.size() <= m.longer_than) continue;
    Mask(shown, m.offset, m.count > 0 ? m.count : shown.size() - 2 - m.offset);
  }
  LogData(kLogPosSend, static_cast<int>(shown.size()), shown);
  return static_cast<int>(response->size());
}

}  // namespace cardelm
