#ifndef PLATFORM_APPEND_FILE_H_
#define PLATFORM_APPEND_FILE_H_

#include <string>
#include <string_view>

namespace platform {

// Appends `data` to the file (created when missing) with one write on a descriptor opened
// with O_APPEND, so entries from concurrent writers, threads or processes, never interleave
// within an entry. False when the file cannot be opened or written.
bool AppendToFile(const std::string& path, std::string_view data);

}  // namespace platform

#endif  // PLATFORM_APPEND_FILE_H_
