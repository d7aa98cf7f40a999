#ifndef TERMINAL_TMS_TMS_CLIENT_H_
#define TERMINAL_TMS_TMS_CLIENT_H_

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "terminal/service/activity_log.h"
#include "terminal/tms/tms_link.h"

namespace ordovan {

// Where the TMS is (VIRTUAL_POS/TMS_IP, TMS_PORT). No built-in host: a terminal whose
// configuration names none never connects anywhere.
struct TmsSettings {
  std::string host;  // dotted IPv4, trailing blanks removed; empty: none configured
  int port = 6001;
  bool configured() const { return !host.empty(); }
};
TmsSettings LoadTmsSettings(const std::string& config_path);

// What the release check found.
struct TmsCheck {
  int result = 0;  // > 0: characters of the answer's last field; <= 0: failure or nothing
  std::string release;
  bool update_available = false;
};

// How a download ended. state: 0 failure, 1 a file was downloaded, 2 the exchange ended
// without a file.
struct TmsDownload {
  int result = 0;
  int state = 0;
  int blocks = 0;
  std::string release;  // the release the blocks' header fields name
};

// The terminal program's TMS client: the release check at start-up and the block download
// into a temporary file.
class TmsClient {
 public:
  TmsClient(TmsSettings settings, ActivityLog* log, TmsTimeouts timeouts = {},
            platform::FileSystem* fs = platform::DefaultFileSystem())
      : settings_(std::move(settings)), log_(log), timeouts_(timeouts), fs_(fs) {}

  // Asks the server for its release. An update is available when the server's release
  // differs in its first four characters from this program's own and from every `settled`
  // release (one an earlier update put in place, or one that failed to start): a release is
  // fetched and applied once, not at every start.
  TmsCheck Check(const std::vector<std::string>& settled = {});

  // Downloads the release block by block into `temp_path` (block 1 truncates, later blocks
  // append). `progress(block, blocks)` follows every written block. `stop` ends it within a
  // 100 ms step with kStopped. A failed download leaves no temporary file.
  TmsDownload Download(const std::string& temp_path, const std::atomic<bool>* stop,
                       const std::function<void(int block, int blocks)>& progress = nullptr);

  const TmsSettings& settings() const { return settings_; }

 private:
  void Log(const std::string& text, int number) {
    if (log_ != nullptr) log_->Write(text, number);
  }
  // The temporary file, open from the first block to the last, and the blocks that wait to be
  // written: they go out in pieces of kWriteChunk at least, a few writes for a release
  // instead of one a block.
  struct ReleaseFile {
    static constexpr size_t kWriteChunk = 64 * 1024;
    std::unique_ptr<platform::WritableFile> file;
    std::string unwritten;
  };
  int WriteBlock(const std::string& temp_path, int block, std::string_view data_area, bool last,
                 std::string* release, ReleaseFile* out);

  TmsSettings settings_;
  ActivityLog* log_;
  TmsTimeouts timeouts_;
  platform::FileSystem* fs_;
};

// A release never has more blocks than this (about 200 MB): a server that announces more
// is not believed, and nothing fills the disk.
inline constexpr int kTmsMaxBlocks = 20000;

}  // namespace ordovan

#endif  // TERMINAL_TMS_TMS_CLIENT_H_
