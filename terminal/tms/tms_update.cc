/*
 * Runs the start-up update: the release check against the settled releases, the download through a
 * given Downloader or on a TmsDownloadWorker thread, then staging in the release sets and starting
 * the hand-over helper. The worker stores its TmsDownload under mu_ and sets done_ only
 * afterwards, so result() read after done() sees the finished download.
 */
#include "terminal/tms/tms_update.h"

#include <unistd.h>

#include <chrono>

#include "platform/paths.h"
#include "platform/spawn.h"
#include "terminal/tms/hand_over.h"

namespace ordovan {

bool TmsDownloadWorker::Start() {
  // A second Start while the thread is joinable is refused; the flags are reset before the thread
  // exists, so it never sees a stale stop.
  if (thread_.joinable()) return false;
  stop_.store(false);
  done_.store(false);
  try {
    thread_ = std::thread([this] {
      TmsDownload d = client_.Download(temp_path_, &stop_, [this](int block, int blocks) {
        blocks_.store(blocks);
        block_.store(block);
      });
      {
        std::lock_guard<std::mutex> lock(mu_);
        result_ = d;
      }
      done_.store(true);
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void TmsDownloadWorker::Stop() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

bool TmsDownloadWorker::WaitDone(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done_.load()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (thread_.joinable()) thread_.join();
  return true;
}

TmsDownload TmsDownloadWorker::result() const {
  std::lock_guard<std::mutex> lock(mu_);
  return result_;
}

// client_ is built from setup_.timeouts, which works only because setup_ is declared, and so
// initialized, before client_.
TmsUpdate::TmsUpdate(TmsSettings settings, ActivityLog* log, TmsUpdateSetup setup)
    : log_(log),
      setup_(std::move(setup)),
      client_(std::move(settings), log, setup_.timeouts),
      sets_(platform::JoinPath(setup_.home, kReleasesDirName)) {}

std::string TmsUpdate::TempPath() const {
  return platform::JoinPath(setup_.home, kTmsTempFileName);
}

TmsCheck TmsUpdate::Check() {
  check_ = client_.Check(sets_.Settled());
  release_ = check_.release;
  return check_;
}

int TmsUpdate::Apply(const TmsDownload& download) {
  const std::string temp = TempPath();
  if (download.state != 1) return 0;
  std::string set, why;
  // The checked release takes precedence; the name from the downloaded block headers is used only
  // when release_ is empty.
  int r =
      sets_.Stage(temp, release_.empty() ? download.release : release_, setup_.sha256, &set, &why);
  platform::DefaultFileSystem()->RemoveFile(temp);
  if (r < 0) {
    Log("TMS release refused [" + why + "]", r);
    return r;
  }
  // Without a configured pid the helper waits for this process to end.
  HandOverOptions o{.root = sets_.root(),
                    .set_dir = set,
                    .release = release_,
                    .installed_dir = setup_.installed_dir,
                    .home = setup_.home,
                    .wait_pid = setup_.wait_pid > 0 ? setup_.wait_pid : getpid(),
                    .grace_ms = setup_.grace_ms,
                    .program_args = setup_.program_args};
  pid_t helper = platform::StartProgram(setup_.helper, HandOverArgs(o));
  if (helper < 0) {
    Log("TMS hand-over helper did not start [" + setup_.helper + "]", -1);
    return -1;
  }
  Log("TMS hand-over [PID=" + std::to_string(helper) + "]", 1);
  return 1;
}

int TmsUpdate::RunAtStart(bool skip, const Downloader& download) {
  if (skip) {
    Log("TMS check skipped [noupdate2]", 0);
    return 0;
  }
  if (!client_.settings().configured()) {
    Log("TMS host not configured: no release check", 0);
    return 0;
  }
  TmsCheck check = Check();
  if (!check.update_available) return 0;
  // A given Downloader runs the download itself; otherwise a worker thread runs it, waited for up
  // to one day.
  if (download) return Apply(download(client_, TempPath()));
  TmsDownloadWorker worker(client_, TempPath());
  if (!worker.Start()) return 0;
  worker.WaitDone(24 * 60 * 60 * 1000);
  return Apply(worker.result());
}

}  // namespace ordovan
