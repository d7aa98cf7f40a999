#include "platform/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (!out.empty() && out.back() == '/' && out.size() > 1) out.pop_back();
  size_t skip = 0;
  while (skip < name.size() && name[skip] == '/') ++skip;
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name.substr(skip));
  return out;
}

bool DirExists(const std::string& dir) {
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  if (DirExists(dir)) return true;
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos != dir.size() && dir[pos] != '/') continue;
    std::string part = dir.substr(0, pos);
    if (part.empty() || part.back() == '/') continue;
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return DirExists(dir);
}

std::string ExecutableDir() {
  // Asked for the program home on every configuration read of the terminal; the running
  // program's folder is the one it was started from, so the link is read once.
  static const std::string dir = [] {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string(".");
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".")
                                      : (slash == 0 ? std::string("/") : path.substr(0, slash));
  }();
  return dir;
}

std::string DirOfAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return ExecutableDir();
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ExecutableDir();
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramHome(const std::string& install_dir) {
  const char* env = std::getenv(kHomeEnv);
  if (env != nullptr && *env != '\0') {
    MakeDirs(env);
    return env;
  }
  if (!install_dir.empty() && access(install_dir.c_str(), W_OK) == 0) return install_dir;
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = JoinPath(home != nullptr && *home ? home : "/tmp", ".local/share");
  }
  std::string dir = JoinPath(base, "ordovan");
  MakeDirs(dir);
  return dir;
}

}  // namespace platform
