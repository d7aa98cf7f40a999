/*
 * Keeps whole program sets below a root folder and switches between them with symbolic links, plus
 * two one-line notes. Stage checks an archive's digest, unpacks it into a folder that did not
 * exist before and requires the program file. Activate and RollBack repoint the current and
 * previous links by rename. SetApplied, SetFailed and Prune record the outcome and delete sets
 * that neither link names.
 */
#include "terminal/tms/release_sets.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/file_system.h"
#include "platform/paths.h"
#include "terminal/tms/release_unpack.h"

namespace ordovan {
namespace {

namespace stdfs = std::filesystem;

std::string Resolve(const std::string& link) {
  std::error_code ec;
  stdfs::path target = stdfs::read_symlink(link, ec);
  if (ec) return {};
  // A relative link target is relative to the link's folder, not the working directory;
  // normalizing lets Prune compare it with directory entries.
  if (target.is_relative()) target = stdfs::path(link).parent_path() / target;
  return target.lexically_normal().string();
}

// A release name as a folder name: letters, digits, dots and dashes only.
std::string Clean(const std::string& release) {
  std::string out;
  for (char c : release)
    out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  // Each disallowed character becomes '_' and the name is cut to 32 characters, so "1.2/b c" gives
  // "1.2_b_c"; an empty name gives "release".
  return out.empty() ? "release" : out.substr(0, 32);
}

}  // namespace

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  char buf[64 * 1024];
  while (in) {
    in.read(buf, sizeof buf);
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<size_t>(in.gcount()));
  }
  // The loop also ends at end of file; only bad() tells a read error apart from it.
  if (in.bad()) return {};
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return {};
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

std::string ReleaseSets::SetsDir() const { return platform::JoinPath(root_, "sets"); }

int ReleaseSets::Stage(const std::string& archive, const std::string& release,
                       const std::string& sha256_hex, std::string* set_dir, std::string* why) {
  set_dir->clear();
  why->clear();
  if (!sha256_hex.empty()) {
    std::string want = sha256_hex;
    std::transform(want.begin(), want.end(), want.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // An unreadable archive hashes to empty and so fails as a bad digest; an empty sha256_hex
    // skips the check.
    if (FileSha256(archive) != want) {
      *why = "SHA-256";
      return stage_result::kBadDigest;
    }
  }
  if (!platform::MakeDirs(SetsDir())) {
    *why = SetsDir();
    return stage_result::kNoRoom;
  }
  // A fresh folder every time: a set that is current or previous is never written into.
  std::string dir;
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = platform::JoinPath(SetsDir(), Clean(release) + "." + std::to_string(n));
    // is_symlink catches a dangling link, which exists() reports as missing; with release.1 taken,
    // the first free name is release.2.
    if (!stdfs::exists(candidate) && !stdfs::is_symlink(candidate)) {
      dir = candidate;
      break;
    }
  }
  if (dir.empty()) return stage_result::kNoRoom;
  std::vector<std::string> files;
  int r = UnpackRelease(archive, dir, &files, why);
  if (r < 0) return r;
  // The name must match exactly, so the program has to sit at the top of the archive, not in a
  // subfolder.
  if (std::find(files.begin(), files.end(), kProgramName) == files.end()) {
    std::error_code ec;
    stdfs::remove_all(dir, ec);
    *why = kProgramName;
    return stage_result::kNoProgram;
  }
  *set_dir = dir;
  return 1;
}

bool ReleaseSets::PointLink(const std::string& name, const std::string& target) {
  const std::string link = platform::JoinPath(root_, name);
  const std::string temp = link + ".new." + std::to_string(getpid());
  // A leftover temporary link with the same pid would make symlink fail.
  unlink(temp.c_str());
  if (symlink(target.c_str(), temp.c_str()) != 0) return false;
  if (rename(temp.c_str(), link.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // rename replaces the link in one step, so readers see the old target or the new one; the root
  // is then synced so the new link is recorded on disk.
  return platform::DefaultFileSystem()->SyncDir(root_);
}

bool ReleaseSets::Activate(const std::string& set_dir, const std::string& installed_dir) {
  std::string old = Current();
  // Without a current link (first update) the install folder becomes previous; if that is empty
  // too, previous is left as it is.
  if (old.empty()) old = installed_dir;
  // Previous first: a crash in between leaves the old set current and also previous.
  if (!old.empty() && !PointLink("previous", old)) return false;
  return PointLink("current", set_dir);
}

bool ReleaseSets::RollBack() {
  const std::string previous = Previous();
  if (previous.empty()) return false;
  return PointLink("current", previous);
}

std::string ReleaseSets::Current() const { return Resolve(platform::JoinPath(root_, "current")); }
std::string ReleaseSets::Previous() const { return Resolve(platform::JoinPath(root_, "previous")); }
std::string ReleaseSets::CurrentProgram() const {
  const std::string dir = Current();
  return dir.empty() ? std::string() : platform::JoinPath(dir, kProgramName);
}

std::string ReleaseSets::ReadNote(const char* name) const {
  std::string text;
  if (!platform::DefaultFileSystem()->ReadFile(platform::JoinPath(root_, name), &text)) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool ReleaseSets::WriteNote(const char* name, const std::string& text) {
  platform::FileSystem* fs = platform::DefaultFileSystem();
  const std::string path = platform::JoinPath(root_, name);
  const std::string temp = path + ".tmp";
  std::unique_ptr<platform::WritableFile> f = fs->NewWritableFile(temp, 0644);
  bool ok = f != nullptr && f->Append(text + "\n") && f->Sync();
  if (f != nullptr && !f->Close()) ok = false;
  // The temporary file is written, synced and closed before it is renamed over the note, so a
  // reader sees either the old note or the whole new one.
  ok = ok && fs->RenameFile(temp, path);
  if (!ok) fs->RemoveFile(temp);
  return ok && fs->SyncDir(root_);
}

std::string ReleaseSets::Applied() const { return ReadNote("applied"); }
bool ReleaseSets::SetApplied(const std::string& release) { return WriteNote("applied", release); }
std::string ReleaseSets::Failed() const { return ReadNote("failed"); }
bool ReleaseSets::SetFailed(const std::string& release) { return WriteNote("failed", release); }

std::vector<std::string> ReleaseSets::Settled() const {
  std::vector<std::string> out;
  for (std::string r : {Applied(), Failed()})
    if (!r.empty()) out.push_back(r);
  return out;
}

void ReleaseSets::Prune() {
  const std::string current = Current(), previous = Previous();
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(SetsDir(), ec)) {
    const std::string path = entry.path().lexically_normal().string();
    // Symlinks inside sets are skipped rather than followed; errors are ignored, and a missing
    // sets folder removes nothing.
    if (path == current || path == previous || entry.is_symlink()) continue;
    stdfs::remove_all(entry.path(), ec);
  }
}

}  // namespace ordovan
