#include "terminal/setup/deploy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "platform/ini/ini_file.h"
#include "platform/paths.h"

#ifndef ORDO_LIBRARY_ARCH
#define ORDO_LIBRARY_ARCH ""
#endif

namespace ordovan {
namespace {

// What lies at `path` without following a link: 0 nothing, 1 a regular file, -1 anything
// else (a link, a folder, a device).
int KindAt(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return S_ISREG(st.st_mode) ? 1 : -1;
}

// A file whose change time is this far behind the file clock has settled: a later change
// gets a later time, so an equal look means equal bytes.
constexpr int64_t kSettleNs = 50 * 1000000ll;

bool IsSettled(const platform::FileIdentity& id, int64_t now) {
  return now - id.ctime_ns >= kSettleNs;
}

constexpr char kStampForm[] = "ordovan companions 1";

std::string IdentityText(const platform::FileIdentity& id) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%llu %llu %llu %lld %lld",
                static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode), static_cast<unsigned long long>(id.size),
                static_cast<long long>(id.mtime_ns), static_cast<long long>(id.ctime_ns));
  return buf;
}

bool ParseIdentity(std::string_view text, platform::FileIdentity* id) {
  unsigned long long device = 0, inode = 0, size = 0;
  long long mtime = 0, ctime = 0;
  int used = 0;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%llu %llu %llu %lld %lld%n", &device, &inode, &size, &mtime, &ctime,
                  &used) != 5 ||
      static_cast<size_t>(used) != s.size())
    return false;
  *id = {.device = device, .inode = inode, .size = size, .mtime_ns = mtime, .ctime_ns = ctime};
  return true;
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
  // folders of a system install (the multiarch one first).
  std::vector<std::string> library_sources = {platform::JoinPath(exe_dir, kClientLibraryName)};
  const std::string arch = ORDO_LIBRARY_ARCH;
  if (!arch.empty()) library_sources.push_back(prefix + "/lib/" + arch + "/libordolink.so.0");
  library_sources.push_back(prefix + "/lib/libordolink.so.0");
  files.push_back({.sources = std::move(library_sources),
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
  if (kind == 1 && StillInPlace(file, target)) return 0;
  std::string bytes;
  std::string source;
  platform::FileIdentity source_id;
  int64_t now = 0;
  bool source_known = false;
  for (const std::string& candidate : file.sources) {
    // Its look before the read: only a look taken before can vouch for the bytes read.
    source_known = fs_->Identify(candidate, &source_id, &now);
    if (fs_->ReadFile(candidate, &bytes) && !bytes.empty()) {
      source = candidate;
      break;
    }
  }
  if (source.empty()) {
    Log("Companion file has no source: " + file.target, -1);
    return -1;
  }
  // A file changed within the file clock's step keeps its times; one changed during the read
  // gets others. Either way its look is not remembered, and the next start compares again.
  platform::FileIdentity after;
  int64_t later = 0;
  source_known = source_known && IsSettled(source_id, now) &&
                 fs_->Identify(source, &after, &later) && after == source_id;
  // A file written only when missing is never compared, so never remembered.
  const bool rememberable =
      source_known && !file.only_when_missing && source.find_first_of("\t\n") == std::string::npos;
  if (kind == 1) {
    platform::FileIdentity target_id;
    const bool target_known = fs_->Identify(target, &target_id, &now) && IsSettled(target_id, now);
    std::string there;
    if (fs_->ReadFile(target, &there) && there == bytes) {
      if (rememberable && target_known && fs_->Identify(target, &after, &later) &&
          after == target_id)
        in_place_[file.target] = {source, source_id, target_id};
      return 0;
    }
  }
  if (!WriteWhole(target, bytes, file.mode)) {
    Log("Companion file not written: " + file.target, -1);
    return -1;
  }
  // The copy just renamed into place is ours: its look now is what the next start checks.
  platform::FileIdentity target_id;
  if (rememberable && fs_->Identify(target, &target_id, &later))
    in_place_[file.target] = {source, source_id, target_id};
  Log("Companion file written: " + file.target, 1);
  return 1;
}

bool CompanionDeploy::StillInPlace(const CompanionFile& file, const std::string& target) {
  auto seen = stamp_.find(file.target);
  if (seen == stamp_.end()) return false;
  platform::FileIdentity id;
  int64_t now = 0;
  // The source is the first one there, as the whole compare picks it.
  for (const std::string& candidate : file.sources) {
    if (!fs_->Identify(candidate, &id, &now) || id.size == 0) continue;
    if (candidate != seen->second.source || !(id == seen->second.source_id)) return false;
    if (!fs_->Identify(target, &id, &now) || !(id == seen->second.target_id)) return false;
    in_place_[file.target] = seen->second;
    return true;
  }
  return false;
}

// The stamp: a first line naming its form, then a line per file: the target, the source
// and the two looks, separated by tabs.
void CompanionDeploy::LoadStamp() {
  stamp_.clear();
  in_place_.clear();
  stamp_text_.clear();
  if (!fs_->ReadFile(platform::JoinPath(dir_, kDeployStampName), &stamp_text_)) return;
  std::string_view text = stamp_text_;
  size_t eol = text.find('\n');
  if (eol == std::string_view::npos || text.substr(0, eol) != kStampForm) return;
  text.remove_prefix(eol + 1);
  while (!text.empty()) {
    eol = text.find('\n');
    if (eol == std::string_view::npos) return;  // cut short: the rest is not believed
    const std::string line(text.substr(0, eol));
    text.remove_prefix(eol + 1);
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    const size_t tab3 = tab2 == std::string::npos ? tab2 : line.find('\t', tab2 + 1);
    if (tab3 == std::string::npos) continue;
    Seen seen;
    seen.source = line.substr(tab1 + 1, tab2 - tab1 - 1);
    if (ParseIdentity(std::string_view(line).substr(tab2 + 1, tab3 - tab2 - 1), &seen.source_id) &&
        ParseIdentity(std::string_view(line).substr(tab3 + 1), &seen.target_id))
      stamp_[line.substr(0, tab1)] = std::move(seen);
  }
}

void CompanionDeploy::SaveStamp() {
  std::string text = std::string(kStampForm) + "\n";
  for (const auto& [target, seen] : in_place_) {
    text += target + "\t" + seen.source + "\t" + IdentityText(seen.source_id) + "\t" +
            IdentityText(seen.target_id) + "\n";
  }
  if (text == stamp_text_) return;
  // Only a cache: without it the next start compares the bytes again.
  if (!WriteWhole(platform::JoinPath(dir_, kDeployStampName), text, 0644))
    Log("Companion stamp not written", -1);
}

CompanionDeploy::Report CompanionDeploy::DeployAll(const std::vector<CompanionFile>& files) {
  Report report;
  LoadStamp();
  for (const CompanionFile& f : files) {
    int r = Deploy(f);
    if (r > 0) ++report.written;
    if (r == 0) ++report.unchanged;
    if (r < 0) ++report.failed;
  }
  int r = WriteWatchIniIfMissing();
  if (r > 0) ++report.written;
  if (r < 0) ++report.failed;
  SaveStamp();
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
