#ifndef MODULE_UPDATE_UPDATE_TRANSFER_H_
#define MODULE_UPDATE_UPDATE_TRANSFER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "module/update/update_server.h"

namespace platform {
class FileSystem;
}  // namespace platform

namespace cardelm::update {

// The web service answers a few hundred bytes; the time-outs are the ones a shop's PC waits
// before it goes on without an update.
inline constexpr long kQueryConnectTimeoutMs = 3000;
inline constexpr long kQueryTimeoutMs = 3000;
// An answer beyond this is no update answer; reading on would only fill memory.
inline constexpr size_t kMaxAnswerBytes = 64 * 1024;
// The file server: as quick to reach as the web service, but a file of megabytes over a
// shop's line takes its time, so the transfer ends only when it stalls.
inline constexpr long kFtpConnectTimeoutMs = 3000;
inline constexpr long kFtpStallSeconds = 30;

// Starts the transfer library once per process; false when it cannot (KaloUpdate's -506).
bool StartTransferLibrary();

// Asks the web service (`url` with its query); the answer's lines are joined without their
// line breaks. 1, or KALO_ERR_UPDATE_QUERY when the request fails, the server answers with
// anything but success, or the answer runs past kMaxAnswerBytes; KALO_ERR_UPDATE_SOCKET when
// no request could be made at all. `detail` receives a reason for the log.
int QueryUpdateService(const std::string& url, std::string* answer, std::string* detail);

// One log-in on the file server, kept for the files of one update. Passive mode, explicit
// TLS when the server offers it, the account from the configuration (never logged).
class FtpFetcher {
 public:
  explicit FtpFetcher(const UpdateServer& server);
  ~FtpFetcher();
  FtpFetcher(const FtpFetcher&) = delete;
  FtpFetcher& operator=(const FtpFetcher&) = delete;

  // Bytes arrived so far and the size the server named.
  using Progress = std::function<void(uint64_t done, uint64_t total)>;

  // Lists the server folder of `server_path`, finds the file `name` there, asks its size and
  // copies it into `local_path` (created or truncated, synced before this returns). 1, or:
  // KALO_ERR_UPDATE_SOCKET, _CONNECT (no connection or log-in), _NOT_FOUND (not listed, or
  // of size 0), _REMOTE_OPEN (the server refused to send it), _TRANSFER (broken off, or not
  // the named size), _LOCAL_FILE (the local file could not be written). `detail` receives a
  // reason for the log.
  int Fetch(const std::string& server_path, const std::string& name, const std::string& local_path,
            platform::FileSystem* fs, const Progress& progress, std::string* detail);

 private:
  std::string UrlFor(const std::string& folder, const std::string& name) const;

  const UpdateServer& server_;
  void* curl_ = nullptr;   // CURL*
  void* multi_ = nullptr;  // CURLM*, which keeps the control connection between requests
};

}  // namespace cardelm::update

#endif  // MODULE_UPDATE_UPDATE_TRANSFER_H_
