#ifndef TERMINAL_SETUP_DEPLOY_H_
#define TERMINAL_SETUP_DEPLOY_H_

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "terminal/service/activity_log.h"

namespace ordovan {

// A companion file the terminal program writes at every start from its own copy: the POS
// client library and its header for POS programs to take (KaloLibrary/), the update helper
// and the watchdog.
struct CompanionFile {
  std::vector<std::string> sources;  // where the program's own copy may lie; the first found
  std::string target;                // relative to the companion folder
  unsigned mode = 0644;
  bool only_when_missing = false;  // the watchdog: written only when it is not there
};

// The companion files of a program whose executable lies in `exe_dir` (the build folder, a
// portable folder or a system install's bin).
std::vector<CompanionFile> DefaultCompanionFiles(const std::string& exe_dir);

// The companion folder: the program home. Beside the program when its folder is writable
// (the home is that folder then), in the user's data folder for a read-only installed one.
//
// Every file is written as a temporary file beside its target, synced, then renamed over it;
// a target that is a symbolic link (or anything but a regular file) is never written through.
// A file whose bytes are already there is left alone. A failure is logged with -1 and the
// next file goes on: start-up never stops for a companion file.
//
// Comparing the bytes means reading every program-sized file twice at every start, many
// times the cost of the rest of the start. So a stamp in the companion folder remembers,
// for each file found whole in place or written, what its source and its copy looked like
// then (device, inode, size, modification and change times). While both still look that
// way nothing is read; any difference (a new install, a rebuilt file, a copy touched or
// removed) sends the file through the whole compare again. A missing or spoilt stamp only
// costs that compare. Nothing is ever written beside the sources.
class CompanionDeploy {
 public:
  CompanionDeploy(std::string target_dir, ActivityLog* log,
                  platform::FileSystem* fs = platform::DefaultFileSystem())
      : dir_(std::move(target_dir)), log_(log), fs_(fs) {}

  struct Report {
    int written = 0;
    int unchanged = 0;
    int failed = 0;
  };
  // Every file, then `Ordowatch.ini` when missing, then the stamp when it changed.
  Report DeployAll(const std::vector<CompanionFile>& files);
  // 1 written, 0 already there, -1 failed. Consults the stamp DeployAll loaded.
  int Deploy(const CompanionFile& file);
  // `Ordowatch.ini` with its first text, when missing. 1 written, 0 there, -1 failed.
  int WriteWatchIniIfMissing();
  // Writes `bytes` to `path` by temporary file, sync and rename; never over a link.
  bool WriteWhole(const std::string& path, const std::string& bytes, unsigned mode);

  const std::string& dir() const { return dir_; }

 private:
  // How a source and its copy looked when the copy was known to hold the source's bytes.
  struct Seen {
    std::string source;
    platform::FileIdentity source_id;
    platform::FileIdentity target_id;
  };
  void Log(const std::string& text, int number) {
    if (log_ != nullptr) log_->Write(text, number);
  }
  // True when the stamp says `target` holds its source's bytes and neither changed since.
  bool StillInPlace(const CompanionFile& file, const std::string& target);
  void LoadStamp();
  void SaveStamp();

  std::string dir_;
  ActivityLog* log_;
  platform::FileSystem* fs_;
  std::string stamp_text_;                // the stamp as DeployAll found it
  std::map<std::string, Seen> stamp_;     // by target, as DeployAll found it
  std::map<std::string, Seen> in_place_;  // by target, confirmed by this run
};

// Companion names.
inline constexpr char kLibraryDirName[] = "KaloLibrary";
inline constexpr char kClientLibraryName[] = "libordolink.so";
inline constexpr char kClientHeaderName[] = "ordolink.h";
inline constexpr char kWatchdogName[] = "ordowatch";
inline constexpr char kUpdateHelperName[] = "ordoupdate";
inline constexpr char kWatchIniName[] = "Ordowatch.ini";
// The deployment's stamp in the companion folder.
inline constexpr char kDeployStampName[] = ".companions";
inline constexpr char kWatchIniText[] =
    "[CONFIG]\nESC_CLOSE=1\nAUTO_RUN=0\nWATCH_DOG=0\nPORT=0\nZIDU_PATH=";

// The refresh of the POS program's copy of the client library (VIRTUAL_POS/DLL_PATH, DLL_INFO),
// from the companion folder's KaloLibrary/. Only a regular file that is there is replaced
// (temporary file and rename beside it), then its header when one lies beside it; DLL_INFO
// becomes "1111" only when all went through, so a failure is tried again at the next start.
// Logs "DLL UPDATE [%d]" and "LIB UPDATE [%d]". 1 refreshed, 0 nothing to do, -1 failed.
int RefreshClientLibrary(const std::string& config_path, CompanionDeploy& deploy, ActivityLog* log);

}  // namespace ordovan

#endif  // TERMINAL_SETUP_DEPLOY_H_
