/*
 * Turns a record's sign data into the receipt's signature bitmap. MakeSignatureBitmap makes a
 * private folder and lets the writer put the BMP file there; by default the writer is the security
 * module's export, wrapped by CardelmSignBmpWriter. It reads the file back with a size cap and
 * keeps it only when ValidSignBmp accepts it. Once the folder exists, it is removed on every path.
 * The caller gets the writer's result and either exactly kSignBmpSize bytes or nothing.
 */
#include "terminal/records/receipt_signature.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "include/cardelm.h"

namespace ordovan {
namespace {

constexpr char kFileName[] = "tmpSign.bmp";

// Reads `width` bytes at `at` as a little-endian number, so bytes 3E 00 00 00 give 62; the caller
// must have checked the length first.
uint32_t Le(std::string_view b, size_t at, size_t width) {
  uint32_t v = 0;
  for (size_t i = 0; i < width; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return v;
}

// Reads at most `max` bytes of `path` without following a link planted in its place.
std::string ReadBounded(const std::string& path, size_t max) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string out;
  char buf[4096];
  while (out.size() < max) {
    ssize_t n = read(fd, buf, std::min(sizeof buf, max - out.size()));
    // A read cut short by a signal is retried; any other error or end of file ends the loop with
    // what was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

// Empties and removes the private folder, whatever the writer left in it.
void RemoveFolder(const std::string& dir, const std::string& file) {
  unlink(file.c_str());
  // With the file gone, the empty folder usually goes at once; otherwise the names are gathered
  // first and unlinked after closedir, so the listing is not changed while it is read.
  if (rmdir(dir.c_str()) == 0) return;
  if (DIR* d = opendir(dir.c_str())) {
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    for (const std::string& n : names) unlink((dir + "/" + n).c_str());
  }
  rmdir(dir.c_str());
}

}  // namespace

SignBmpWriter CardelmSignBmpWriter() {
  return [](const std::string& sign_data, const std::string& bmp_path) {
    return KaloGetBmpFileFromSign(sign_data.data(), static_cast<int>(sign_data.size()),
                                  bmp_path.c_str());
  };
}

bool ValidSignBmp(std::string_view b) {
  if (b.size() < kSignBmpSize || b.substr(0, 2) != "BM") return false;
  // A 128 x 64 picture at 1 bit takes 16 bytes a row, 1024 in all, which after the 62-byte header
  // gives the required 1086.
  return Le(b, 2, 4) == kSignBmpSize && Le(b, 10, 4) == 62 && Le(b, 14, 4) == 40 &&
         Le(b, 18, 4) == 128 && Le(b, 22, 4) == 64 && Le(b, 26, 2) == 1 && Le(b, 28, 2) == 1 &&
         Le(b, 30, 4) == 0;
}

SignatureBitmap MakeSignatureBitmap(std::string_view sign_data, const SignBmpWriter& writer,
                                    const std::string& temp_root) {
  SignatureBitmap out;
  // No sign data or no writer leaves result 0 and the bytes empty, and no folder is made.
  if (sign_data.empty() || !writer) return out;
  std::string root = temp_root;
  if (root.empty()) {
    const char* env = std::getenv("TMPDIR");
    root = env != nullptr && env[0] != '\0' ? env : "/tmp";
  }
  std::string dir = root + "/ordovan-sign-XXXXXX";
  // mkdtemp makes the folder 0700: nobody else can put a file there or read one.
  if (mkdtemp(dir.data()) == nullptr) {
    out.result = -1;
    return out;
  }
  const std::string path = dir + "/" + kFileName;
  out.result = writer(std::string(sign_data), path);
  if (out.result > 0) {
    std::string bytes = ReadBounded(path, kSignBmpMaxRead);
    if (ValidSignBmp(bytes)) {
      // Bytes past 1086, up to the 8192 read, are cut off; a file that fails the check leaves the
      // bytes empty while result stays the writer's.
      bytes.resize(kSignBmpSize);
      out.bytes = std::move(bytes);
    }
  }
  RemoveFolder(dir, path);
  return out;
}

}  // namespace ordovan
