#include "terminal/setup/deploy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/ini/ini_file.h"
#include "platform/paths.h"

namespace ordovan {
namespace {

// What lies at `path` without following a link: 0 nothing, 1 a regular file, -1 anything
// else (a link, a folder, a device).
int KindAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return S_ISREG(st.st_mode) ? 1 : -1;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<CompanionFile> DefaultCompanionFiles(const std::string& exe_dir) {
  const std::string prefix = platform::DirName(exe_dir);
  std::vector<CompanionFile> files;
  // The client library: beside the program in a build or a portable folder, in the library
  // folders of a system install.
  files.push_back({.sources = {platform::JoinPath(exe_dir, kClientLibraryName),
                               prefix + "/lib/x86_64-linux-gnu/libordolink.so.0",
                               prefix + "/lib/libordolink.so.0"},
                   .target = std::string(kLibraryDirName) + "/" + kClientLibraryName,
                   .mode = 0644});
  files.push_back(
      {.sources = {platform::JoinPath(exe_dir, kClientHeaderName), prefix + "/include/ordolink.h",
                   prefix + "/share/ordovan/include/ordolink.h"},
       .target = std::string(kLibraryDirName) + "/" + kClientHeaderName,
       .mode = 0644});
  files.push_back({.sources = {platform::JoinPath(exe_dir, kUpdateHelperName)},
                   .target = kUpdateHelperName,
                   .mode = 0755});
  files.push_back({.sources = {platform::JoinPath(exe_dir, kWatchdogName)},
                   .target = kWatchdogName,
                   .mode = 0755,
                   .only_when_missing = true});
  return files;
}

bool CompanionDeploy::WriteWhole(const std::string& path, const std::string& bytes, unsigned mode) {
  if (KindAt(path) < 0) {
    Log("Companion file is not a regular file, left alone: " + path, -1);
    return false;
  }
  const std::string dir = platform::DirName(path);
  if (!fs_->CreateDirs(dir)) return false;
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  std::unique_ptr<platform::WritableFile> f = fs_->NewWritableFile(temp, mode);
  bool ok = f != nullptr && f->Append(bytes) && f->Sync();
  if (f != nullptr && !f->Close()) ok = false;
  // The mode of a file that already existed under the temporary name (a leftover) is set
  // again; a new one got it at creation.
  ok = ok && fs_->SetMode(temp, mode) && fs_->RenameFile(temp, path) && fs_->SyncDir(dir);
  if (!ok) fs_->RemoveFile(temp);
  return ok;
}

int CompanionDeploy::Deploy(const CompanionFile& file) {
  const std::string target = platform::JoinPath(dir_, file.target);
  const int kind = KindAt(target);
  if (file.only_when_missing && kind != 0) return 0;
  std::string bytes;
  std::string source;
  for (const std::string& candidate : file.sources) {
    if (fs_->ReadFile(candidate, &bytes) && !bytes.empty()) {
      source = candidate;
      break;
    }
  }
  if (source.empty()) {
    Log("Companion file has no source: " + file.target, -1);
    return -1;
  }
  if (kind == 1) {
    std::string there;
    if (fs_->ReadFile(target, &there) && there == bytes) return 0;
  }
  if (!WriteWhole(target, bytes, file.mode)) {
    Log("Companion file not written: " + file.target, -1);
    return -1;
  }
  return 1;
}

CompanionDeploy::Report CompanionDeploy::DeployAll(const std::vector<CompanionFile>& files) {
  Report report;
  for (const CompanionFile& f : files) {
    int r = Deploy(f);
    if (r > 0) ++report.written;
    if (r == 0) ++report.unchanged;
    if (r < 0) ++report.failed;
  }
  int r = WriteWatchIniIfMissing();
  if (r > 0) ++report.written;
  if (r < 0) ++report.failed;
  return report;
}

int CompanionDeploy::WriteWatchIniIfMissing() {
  const std::string path = platform::JoinPath(dir_, kWatchIniName);
  if (KindAt(path) != 0) return 0;
  if (!WriteWhole(path, kWatchIniText, 0644)) {
    Log("Companion file not written: " + std::string(kWatchIniName), -1);
    return -1;
  }
  return 1;
}

int RefreshClientLibrary(const std::string& config_path, CompanionDeploy& deploy,
                         ActivityLog* log) {
  auto write_log = [&](const char* format, int result) {
    if (log == nullptr) return;
    char line[64];
    std::snprintf(line, sizeof line, format, result);
    log->Write(line, result);
  };
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path);
  const std::string path = ini.GetString("VIRTUAL_POS", "DLL_PATH", "", 4096);
  const std::string info = ini.GetString("VIRTUAL_POS", "DLL_INFO", "", 16);
  if (path.empty()) return 0;
  const std::string base = BaseName(path);
  if (path.find(kClientLibraryName, 1) == std::string::npos ||
      base.rfind(kClientLibraryName, 0) != 0)
    return 0;  // another kind of client (no counterpart here)
  if (info == "1111") return 0;

  const std::string library_dir = platform::JoinPath(deploy.dir(), kLibraryDirName);
  std::string bytes;
  int dll = -1;
  // Only over a regular file that is there: never a new file in a folder we were only told of,
  // never through a link.
  if (KindAt(path) == 1 &&
      platform::DefaultFileSystem()->ReadFile(platform::JoinPath(library_dir, kClientLibraryName),
                                              &bytes) &&
      !bytes.empty() && deploy.WriteWhole(path, bytes, 0755)) {
    dll = 1;
  }
  write_log("DLL UPDATE [%d]", dll);
  if (dll < 0) return -1;
  int lib = 1;
  const std::string header = platform::JoinPath(platform::DirName(path), kClientHeaderName);
  const int header_kind = KindAt(header);
  if (header_kind != 0) {
    lib = header_kind == 1 &&
                  platform::DefaultFileSystem()->ReadFile(
                      platform::JoinPath(library_dir, kClientHeaderName), &bytes) &&
                  !bytes.empty() && deploy.WriteWhole(header, bytes, 0644)
              ? 1
              : -1;
  }
  write_log("LIB UPDATE [%d]", lib);
  if (lib < 0) return -1;
  return platform::WriteProfileString(config_path, "VIRTUAL_POS", "DLL_INFO", "1111") ? 1 : -1;
}

}  // namespace ordovan
