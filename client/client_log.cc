#include "client/client_log.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/paths.h"

namespace ordolink {
namespace {

constexpr size_t kLineBuffer = 4096;

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void WipeThrice(void* data, size_t n) {
  if (data == nullptr || n == 0) return;
  // The barriers keep the compiler from dropping the first two passes as dead stores; the
  // last pass is one it may never remove.
  std::memset(data, 0, n);
  __asm__ __volatile__("" : : "r"(data) : "memory");
  std::memset(data, 0xFF, n);
  __asm__ __volatile__("" : : "r"(data) : "memory");
  OPENSSL_cleanse(data, n);
}

void WipeThrice(std::string* s) {
  WipeThrice(s->data(), s->size());
  s->clear();
}

std::string LibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&LibraryPath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::string();
  }
  std::string path = info.dli_fname;
  if (path.size() > 4096) path.resize(4096);
  return path;
}

ClientLog::ClientLog() {
  std::string lib = LibraryPath();
  std::string home = platform::ProgramHome(lib.empty() ? platform::ExecutableDir() : DirOf(lib));
  dir_ = platform::JoinPath(home, "KaloLog");
}

ClientLog::~ClientLog() {
  if (fd_ >= 0) close(fd_);
}

void ClientLog::Write(Kind kind, int first, int second, std::string_view text) {
  platform::LocalTime t = platform::DefaultClock().Now();
  const char* tag = kind == Kind::kPosRecv   ? "POS Recv"
                    : kind == Kind::kPosSend ? "POS Send"
                                             : "        ";
  char line[kLineBuffer];
  WipeThrice(line, sizeof line);
  std::string stamp = t.LogStamp();
  int n = std::snprintf(line, sizeof line, "%s [%s][%-4d][%-4d] [%.*s]\n", stamp.c_str(), tag,
                        first, second, static_cast<int>(text.size()), text.data());
  if (n > 0) {
    // A line cut at the buffer still ends as a line.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (static_cast<size_t>(n) >= sizeof line) line[len - 1] = '\n';
    std::string path = platform::JoinPath(dir_, "kalo_vir_dll_LOG." + t.Date8());
    if (path != open_path_) {
      if (fd_ >= 0) close(fd_);
      fd_ = platform::MakeDirs(dir_)
                ? open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                : -1;
      open_path_ = path;
    }
    for (size_t done = 0; fd_ >= 0 && done < len;) {
      ssize_t w = write(fd_, line + done, len - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
  }
  WipeThrice(line, sizeof line);
}

}  // namespace ordolink
