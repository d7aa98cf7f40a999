#ifndef MODULE_UPDATE_UPDATE_SERVER_H_
#define MODULE_UPDATE_UPDATE_SERVER_H_

#include <string>

#include "module/core/secure_buffer.h"

namespace platform {
class IniSnapshot;
}  // namespace platform

namespace cardelm::update {

// Where the update files come from: a deployment value, kept in section [UPDATE] of the
// configuration file. The account is stored protected (KaloSetFlagEx with protect 1) so it
// is not readable in the file; it never goes to a log.
inline constexpr char kUpdateSection[] = "UPDATE";
inline constexpr char kKeyHost[] = "FTP_HOST";
inline constexpr char kKeyPort[] = "FTP_PORT";
inline constexpr char kKeyUser[] = "FTP_USER";
inline constexpr char kKeyPassword[] = "FTP_PASSWORD";
inline constexpr char kKeyCaFile[] = "FTP_CA_FILE";  // CA bundle for the server's TLS
inline constexpr int kDefaultFtpPort = 6969;

struct UpdateServer {
  std::string host;
  int port = kDefaultFtpPort;
  SecureBytes user;      // NUL-terminated
  SecureBytes password;  // NUL-terminated
  std::string ca_file;   // empty: the system's CA store
};

// Reads the file server from the configuration; the built-in address and the account the
// system ships with stand in for missing keys. False when a protected key is present but
// does not decode (a value written in clear, or damaged): guessing an account then would
// only lock it out on the server.
bool ReadUpdateServer(const platform::IniSnapshot& ini, UpdateServer* out);

}  // namespace cardelm::update

#endif  // MODULE_UPDATE_UPDATE_SERVER_H_
