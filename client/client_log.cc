#include "client/client_log.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/wipe.h"

namespace ordolink {
namespace {

constexpr size_t kLineBuffer = 4096;

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void WipeThrice(void* data, size_t n) { platform::SecureWipe(data, n); }

void WipeThrice(std::string* s) { platform::SecureWipe(s); }

namespace {

std::string FindLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&FindLibraryPath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return std::string();
  }
  std::string path = info.dli_fname;
  if (path.size() > 4096) path.resize(4096);
  return path;
}

// The library's one log file, kept open between calls; its own lock keeps calls from
// several threads apart.
platform::AppendLog& SharedLogFile() {
  static platform::AppendLog file;
  return file;
}

}  // namespace

const std::string& LibraryPath() {
  // Where this library was loaded from does not change while it is loaded.
  static const std::string path = FindLibraryPath();
  return path;
}

ClientLog::~ClientLog() { Flush(); }

void ClientLog::Flush() {
  if (held_.empty()) return;
  SharedLogFile().Append(held_file_, held_);
  WipeThrice(&held_);
}

ClientLog::ClientLog() {
  const std::string& lib = LibraryPath();
  std::string home = platform::ProgramHome(lib.empty() ? platform::ExecutableDir() : DirOf(lib));
  dir_ = platform::JoinPath(home, "KaloLog");
}

void ClientLog::Write(Kind kind, int first, int second, std::string_view text) {
  platform::LocalTime t = platform::DefaultClock().Now();
  const char* tag = kind == Kind::kPosRecv   ? "POS Recv"
                    : kind == Kind::kPosSend ? "POS Send"
                                             : "        ";
  char line[kLineBuffer];
  std::string stamp = t.LogStamp();
  int n = std::snprintf(line, sizeof line, "%s [%s][%-4d][%-4d] [%.*s]\n", stamp.c_str(), tag,
                        first, second, static_cast<int>(text.size()), text.data());
  if (n > 0) {
    // A line cut at the buffer still ends as a line.
    size_t len = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
    if (static_cast<size_t>(n) >= sizeof line) line[len - 1] = '\n';
    std::string file = platform::JoinPath(dir_, "kalo_vir_dll_LOG." + t.Date8());
    // A call that runs past midnight starts the next day's file.
    if (file != held_file_) {
      Flush();
      held_file_ = std::move(file);
    }
    held_.append(line, len);
  }
  // What the line held is wiped; snprintf wrote no further than its terminating NUL (a
  // stack buffer that was never written holds nothing of this call's).
  const size_t written = n < 0 ? 0 : std::min(sizeof line, static_cast<size_t>(n) + 1);
  WipeThrice(line, written);
}

}  // namespace ordolink
