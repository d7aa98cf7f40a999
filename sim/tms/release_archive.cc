/*
 * Builds release archives as real zip bytes. BuildZip has minizip write the entries to a fresh
 * temporary file, reads the file back and removes it. Each entry gets Unix file-type and
 * permission bits and a fixed timestamp, so the bytes do not depend on the clock. SpoilEntryData
 * takes such an archive and changes one byte inside a stored entry's data. That entry's recorded
 * CRC then no longer matches.
 */
#include "sim/tms/release_archive.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace sim {

std::string BuildZip(const std::vector<ArchiveEntry>& entries) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kalo-tmssim-XXXXXX";
  // mkstemp fills in the XXXXXX and creates the file. It is closed at once because minizip opens
  // it again by path.
  int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  bool ok = zf != nullptr;
  for (const ArchiveEntry& e : entries) {
    // After the first failure the remaining entries are skipped and the result is empty.
    if (!ok) break;
    zip_fileinfo info{};
    info.tmz_date = {0, 0, 12, 14, 11, 2026};
    const unsigned type = e.link ? S_IFLNK : S_IFREG;
    // The high 16 bits carry a Unix mode: a regular file with mode 0755 gives 0100755 << 16.
    // Masking keeps stray type bits in mode out.
    info.external_fa = static_cast<uLong>(type | (e.mode & 07777)) << 16;
    // "Made by" Unix (3), so unpackers read the external attributes as Unix modes.
    ok = zipOpenNewFileInZip4(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION, 0,
                              -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                              (3 << 8) | 20, 0) == ZIP_OK;
    // Empty data skips the write, but the entry is still added.
    if (ok && !e.data.empty())
      ok = zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
    if (ok) ok = zipCloseFileInZip(zf) == ZIP_OK;
  }
  // The archive is closed even after a failure, so the temporary file is finished before it is
  // removed.
  if (zf != nullptr && zipClose(zf, nullptr) != ZIP_OK) ok = false;
  std::string out;
  if (ok) {
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), {});
  }
  unlink(path.c_str());
  return out;
}

std::string SpoilEntryData(const std::string& zip, const ArchiveEntry& entry) {
  if (!entry.stored || entry.data.empty()) return {};
  size_t at = zip.find(entry.data);
  // The data must appear exactly once. Otherwise the change could land in another entry or in a
  // header.
  if (at == std::string::npos || zip.find(entry.data, at + 1) != std::string::npos) return {};
  std::string out = zip;
  // XOR with 0x5A always alters the byte while its length and CRC fields stay as they were.
  out[at] = static_cast<char>(out[at] ^ 0x5A);
  return out;
}

}  // namespace sim
