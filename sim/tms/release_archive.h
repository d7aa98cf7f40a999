#ifndef SIM_TMS_RELEASE_ARCHIVE_H_
#define SIM_TMS_RELEASE_ARCHIVE_H_

#include <string>
#include <vector>

namespace sim {

// One entry of a release archive as the TMS operator packs it.
struct ArchiveEntry {
  std::string name;
  std::string data;      // for a link: its target
  bool link = false;     // stored as a Unix symbolic link
  unsigned mode = 0755;  // Unix permission bits
  bool stored = false;   // no compression (the bytes appear as they are in the archive)
};

// A real zip archive (minizip) of `entries`, in memory. Empty on failure.
std::string BuildZip(const std::vector<ArchiveEntry>& entries);

// The same archive with one byte of `entry`'s data changed in place, so the entry unpacks to
// the wrong bytes and fails its CRC. The entry must be stored and its data unique in the
// archive. Empty when it cannot be found.
std::string SpoilEntryData(const std::string& zip, const ArchiveEntry& entry);

}  // namespace sim

#endif  // SIM_TMS_RELEASE_ARCHIVE_H_
