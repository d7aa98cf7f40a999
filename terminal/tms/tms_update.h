#ifndef TERMINAL_TMS_TMS_UPDATE_H_
#define TERMINAL_TMS_TMS_UPDATE_H_

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "terminal/tms/release_sets.h"
#include "terminal/tms/tms_client.h"

namespace ordovan {

// The download on a worker thread of its own, for a window that shows its progress. Stopped
// cooperatively: RequestStop sets the flag every wait of the link watches, and the worker
// ends within one 100 ms step; it is never killed.
class TmsDownloadWorker {
 public:
  TmsDownloadWorker(TmsClient& client, std::string temp_path)
      : client_(client), temp_path_(std::move(temp_path)) {}
  ~TmsDownloadWorker() { Stop(); }
  TmsDownloadWorker(const TmsDownloadWorker&) = delete;
  TmsDownloadWorker& operator=(const TmsDownloadWorker&) = delete;

  bool Start();
  void RequestStop() { stop_.store(true); }
  // Requests the stop and waits for the worker.
  void Stop();
  bool done() const { return done_.load(); }
  bool WaitDone(int timeout_ms);
  int block() const { return block_.load(); }
  int blocks() const { return blocks_.load(); }
  // Valid once done().
  TmsDownload result() const;

 private:
  TmsClient& client_;
  std::string temp_path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> block_{0};
  std::atomic<int> blocks_{0};
  mutable std::mutex mu_;
  TmsDownload result_;
};

struct TmsUpdateSetup {
  std::string home;           // program home: the temporary file and the program sets
  std::string installed_dir;  // folder of the running program
  std::string helper;         // the hand-over helper (ordoupdate)
  std::string sha256;         // the release's configured SHA-256 (hex), empty: none
  TmsTimeouts timeouts;
  int grace_ms = 3000;
  pid_t wait_pid = 0;                     // the program the helper waits for (0: this process)
  std::vector<std::string> program_args;  // for the started program, after "noupdate2"
};

// The update of the terminal program from the TMS: the release check, the download, the
// staging and the hand-over to the helper.
class TmsUpdate {
 public:
  TmsUpdate(TmsSettings settings, ActivityLog* log, TmsUpdateSetup setup);

  // The release check; releases already applied or failed count as no update.
  TmsCheck Check();
  // After a download: stages the file and starts the helper. 1 when the program must now
  // end for the hand-over; 0 (or negative) when it goes on as it is. The temporary file is
  // removed either way.
  int Apply(const TmsDownload& download);
  // How the download runs: a window that shows it (the windowed program), or nothing (null:
  // a worker waited for, the service).
  using Downloader = std::function<TmsDownload(TmsClient& client, const std::string& temp_path)>;
  // The step of the start-up: unless `skip` ("noupdate2" was given), check, download, apply.
  // 1 when the program must end.
  int RunAtStart(bool skip, const Downloader& download = nullptr);

  TmsClient& client() { return client_; }
  ReleaseSets& sets() { return sets_; }
  std::string TempPath() const;
  const std::string& release() const { return release_; }
  // What the last release check found (nothing before one ran).
  const TmsCheck& last_check() const { return check_; }

 private:
  void Log(const std::string& text, int number) {
    if (log_ != nullptr) log_->Write(text, number);
  }

  ActivityLog* log_;
  TmsUpdateSetup setup_;
  TmsClient client_;
  ReleaseSets sets_;
  std::string release_;
  TmsCheck check_;
};

// Folder of the program sets below the program home.
inline constexpr char kReleasesDirName[] = "releases";
// The temporary download file in the program home.
inline constexpr char kTmsTempFileName[] = ".tmpvc";

}  // namespace ordovan

#endif  // TERMINAL_TMS_TMS_UPDATE_H_
