/*
 * Validates and extracts a zip archive with minizip into a destination folder. UnpackRelease walks
 * the archive's entries twice. The first pass checks every name with SafeEntryName, each file type
 * and the running total of declared sizes, so a bad archive is refused before anything is written.
 * The second pass writes directories and files in the same order, and any failure removes the
 * whole destination.
 */
#include "terminal/tms/release_unpack.h"

#include <sys/stat.h>
#include <unzip.h>

#include <filesystem>
#include <memory>

#include "platform/paths.h"

namespace ordovan {
namespace {

// "Made by" host systems whose external attributes carry a Unix mode in their high half.
bool UnixAttributes(uLong version_made_by) {
  // The host system is the high byte of version-made-by.
  const unsigned host = (version_made_by >> 8) & 0xFF;
  return host == 3 /* Unix */ || host == 19 /* OS X */;
}

struct Entry {
  std::string name;
  bool directory = false;
  unsigned mode = 0644;
  uint64_t size = 0;
};

struct ZipCloser {
  void operator()(void* z) const { unzClose(z); }
};

}  // namespace

bool SafeEntryName(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // "C:…"
  size_t start = 0;
  // One trailing '/' marks a directory entry and is removed before checking; "a//" still fails on
  // its empty part.
  std::string body = name.back() == '/' ? name.substr(0, name.size() - 1) : name;
  if (body.empty()) return false;
  for (unsigned char c : body)
    if (c == '\\' || c < 0x20 || c == 0x7F) return false;
  while (start <= body.size()) {
    size_t slash = body.find('/', start);
    if (slash == std::string::npos) slash = body.size();
    const std::string part = body.substr(start, slash - start);
    // Each part between slashes is checked, so "a/../b", "./a" and "a//b" are all refused.
    if (part.empty() || part == "." || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

int UnpackRelease(const std::string& archive, const std::string& dest,
                  std::vector<std::string>* files, std::string* why, platform::FileSystem* fs) {
  files->clear();
  why->clear();
  std::unique_ptr<void, ZipCloser> zip(unzOpen64(archive.c_str()));
  if (zip == nullptr) return unpack_result::kCannotOpen;

  // First every entry's name and kind: nothing is written for an archive that has a bad one.
  std::vector<Entry> entries;
  uint64_t total = 0;
  for (int r = unzGoToFirstFile(zip.get()); r == UNZ_OK; r = unzGoToNextFile(zip.get())) {
    unz_file_info64 info;
    char name[1024];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.size_filename >= sizeof name) {
      *why = "entry name";
      return unpack_result::kUnsafeName;
    }
    Entry e;
    e.name.assign(name, info.size_filename);
    if (!SafeEntryName(e.name)) {
      *why = e.name;
      return unpack_result::kUnsafeName;
    }
    e.directory = e.name.back() == '/';
    if (UnixAttributes(info.version)) {
      const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
      const unsigned type = mode & S_IFMT;
      // Type 0 means no type was recorded and is accepted; symbolic links, devices and every other
      // type are refused.
      if (type != 0 && type != S_IFREG && type != S_IFDIR) {
        *why = e.name;
        return unpack_result::kNotAFile;
      }
      if (type == S_IFDIR) e.directory = true;
      // Only the permission bits a program file needs; never set-id or sticky bits.
      if (mode & 0111) e.mode = 0755;
    }
    e.size = info.uncompressed_size;
    // Declared sizes are summed over all entries, so the limit applies to the whole set, not to
    // each file.
    total += e.size;
    if (total > kMaxUnpackedBytes) {
      *why = e.name;
      return unpack_result::kTooLarge;
    }
    entries.push_back(std::move(e));
  }
  if (entries.empty()) return unpack_result::kEmpty;

  auto fail = [&](int code, const std::string& what) {
    std::error_code ec;
    // The whole destination is removed, so dest must be a folder this call owns entirely, as the
    // fresh set folder from Stage is.
    std::filesystem::remove_all(dest, ec);
    files->clear();
    *why = what;
    return code;
  };
  if (!fs->CreateDirs(dest)) return fail(unpack_result::kWriteFailed, dest);
  std::string buf(64 * 1024, '\0');
  int index = 0;
  for (int r = unzGoToFirstFile(zip.get()); r == UNZ_OK; r = unzGoToNextFile(zip.get()), ++index) {
    // The second pass walks entries in the same order as the first, so index matches the entry
    // checked for this file.
    const Entry& e = entries[index];
    const std::string path = platform::JoinPath(dest, e.name);
    if (e.directory) {
      if (!fs->CreateDirs(path)) return fail(unpack_result::kWriteFailed, e.name);
      continue;
    }
    // Parent folders are created for every file, since an archive may list a file without, or
    // before, its folder entry.
    if (!fs->CreateDirs(platform::DirName(path))) return fail(unpack_result::kWriteFailed, e.name);
    if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return fail(unpack_result::kDamaged, e.name);
    std::unique_ptr<platform::WritableFile> out = fs->NewWritableFile(path, e.mode);
    bool ok = out != nullptr;
    uint64_t got = 0;
    for (;;) {
      int n = unzReadCurrentFile(zip.get(), buf.data(), static_cast<unsigned>(buf.size()));
      if (n < 0) {
        unzCloseCurrentFile(zip.get());
        return fail(unpack_result::kDamaged, e.name);
      }
      if (n == 0) break;
      got += static_cast<uint64_t>(n);
      // The central directory's size is what was checked against the limit.
      if (got > e.size) {
        unzCloseCurrentFile(zip.get());
        return fail(unpack_result::kDamaged, e.name);
      }
      // After a write error the entry is still read to its end, so damage is reported in
      // preference to the write failure.
      if (ok) ok = out->Append(std::string_view(buf.data(), static_cast<size_t>(n)));
    }
    // The CRC is checked when the entry is closed after its last byte.
    if (unzCloseCurrentFile(zip.get()) != UNZ_OK) return fail(unpack_result::kDamaged, e.name);
    if (ok) ok = out->Sync();
    if (out != nullptr && !out->Close()) ok = false;
    if (!ok) return fail(unpack_result::kWriteFailed, e.name);
    files->push_back(e.name);
  }
  fs->SyncDir(dest);
  return 1;
}

}  // namespace ordovan
