/*
 * Fills an UpdateServer from the [UPDATE] section of a configuration snapshot. Missing or
 * out-of-range keys fall back to built-in values. The account is decoded through
 * DecodeProtectedValue into NUL-terminated secure buffers.
 */
#include "module/update/update_server.h"

#include <string_view>

#include "module/core/protected_value.h"
#include "platform/ini/ini_file.h"

#ifndef ORDO_UPDATE_FTP_HOST
#define ORDO_UPDATE_FTP_HOST "127.0.0.1"
#endif

namespace cardelm::update {
namespace {

// The account the file server was set up with; a deployment overrides it in the
// configuration.
constexpr std::string_view kShippedUser = "kalo_app";
constexpr std::string_view kShippedPassword = "q3XRt#Lb%Z";

// A missing or empty key takes the fallback. A value that decodes to zero or fewer bytes fails.
// The appended NUL lets data() serve as a C string.
bool ReadProtected(const platform::IniSnapshot& ini, const char* key, std::string_view fallback,
                   SecureBytes* out) {
  const std::string_view* stored = ini.Find(kUpdateSection, key);
  out->clear();
  if (stored == nullptr || stored->empty()) {
    *out = ToSecure(fallback);
  } else if (DecodeProtectedValue(*stored, out) <= 0) {
    return false;
  }
  out->push_back('\0');
  return true;
}

}  // namespace

bool ReadUpdateServer(const platform::IniSnapshot& ini, UpdateServer* out) {
  out->host = ini.GetString(kUpdateSection, kKeyHost, ORDO_UPDATE_FTP_HOST, 256);
  if (out->host.empty()) out->host = ORDO_UPDATE_FTP_HOST;
  out->port = ini.GetInt(kUpdateSection, kKeyPort, kDefaultFtpPort);
  // Ports outside 1..65535, including zero and negatives, become the default.
  if (out->port <= 0 || out->port > 65535) out->port = kDefaultFtpPort;
  out->ca_file = ini.GetString(kUpdateSection, kKeyCaFile, "", 4096);
  // If the user fails to decode, the password is not read.
  return ReadProtected(ini, kKeyUser, kShippedUser, &out->user) &&
         ReadProtected(ini, kKeyPassword, kShippedPassword, &out->password);
}

}  // namespace cardelm::update
