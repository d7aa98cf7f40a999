#ifndef TERMINAL_TMS_RELEASE_UNPACK_H_
#define TERMINAL_TMS_RELEASE_UNPACK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace ordovan {

namespace unpack_result {
inline constexpr int kCannotOpen = -81;   // not a zip archive
inline constexpr int kEmpty = -82;        // no entries
inline constexpr int kUnsafeName = -83;   // "..", absolute, backslash, drive or empty part
inline constexpr int kNotAFile = -84;     // a link or another special entry
inline constexpr int kDamaged = -85;      // an entry that does not read back whole (CRC)
inline constexpr int kWriteFailed = -86;  // the staging folder could not be written
inline constexpr int kTooLarge = -87;     // more than a release may unpack to
}  // namespace unpack_result

// Whether an archive entry's name may become a path below the unpacking folder: relative,
// with "/" as the only separator, no empty, "." or ".." part, no backslash, no drive letter
// and no control character.
bool SafeEntryName(const std::string& name);

// A release never unpacks to more than this.
inline constexpr uint64_t kMaxUnpackedBytes = 512ull << 20;

// Unpacks every entry of the zip archive `archive` into `dest` (created; it should be new
// and empty). Every name and kind is checked before the first byte is written; an entry
// that fails its CRC fails the whole unpacking. On any failure `dest` is removed again, so
// half a release never lies on disk. 1 on success with the unpacked files (relative names)
// in `files`; a negative code otherwise, with the offending entry in `why`.
int UnpackRelease(const std::string& archive, const std::string& dest,
                  std::vector<std::string>* files, std::string* why,
                  platform::FileSystem* fs = platform::DefaultFileSystem());

}  // namespace ordovan

#endif  // TERMINAL_TMS_RELEASE_UNPACK_H_
