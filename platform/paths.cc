#include "platform/paths.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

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
  // The running program does not move; asked once (the module asks on every call), and a
  // program file replaced under us by an update still answers where we were started from.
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

namespace {

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string Parent(const std::string& dir) {
  size_t slash = dir.find_last_of('/', dir.size() > 1 ? dir.size() - 2 : 0);
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : dir.substr(0, slash);
}

std::string BaseName(const std::string& dir) {
  size_t slash = dir.rfind('/');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

bool InSystemInstall(const std::string& install_dir) {
  // The prefix of a bin, lib or multiarch lib/<triplet> folder; the package's data folder
  // under it tells an installed tree from a portable one (or the build's program folder).
  const std::string base = BaseName(install_dir);
  std::string prefix;
  if (base == "bin" || base == "sbin" || base == "lib" || base == "lib64") {
    prefix = Parent(install_dir);
  } else if (BaseName(Parent(install_dir)) == "lib") {
    prefix = Parent(Parent(install_dir));
  }
  return !prefix.empty() && DirExists(JoinPath(prefix, kInstalledDataDir));
}

namespace {

std::string FindProgramHome(const std::string& env, const std::string& install_dir,
                            const std::string& xdg, const std::string& home) {
  if (!env.empty()) {
    MakeDirs(env);
    return env;
  }
  // An installed program never writes into its install folder, even as root.
  if (!install_dir.empty() && !InSystemInstall(install_dir) &&
      access(install_dir.c_str(), W_OK) == 0) {
    return install_dir;
  }
  const std::string base =
      !xdg.empty() && xdg[0] == '/' ? xdg : JoinPath(home.empty() ? "/tmp" : home, ".local/share");
  std::string dir = JoinPath(base, "ordovan");
  MakeDirs(dir);
  return dir;
}

}  // namespace

std::string ProgramHome(const std::string& install_dir) {
  // Every export of the module asks, several times per transaction. The answer is settled
  // once for the same environment and install directory: a home does not move under a
  // running program because a directory's rights changed, and asking the disk each time
  // cost a system call per export.
  struct Answer {
    std::string env, install_dir, xdg, home, dir;
  };
  // Never destroyed: threads still running at exit may ask.
  static std::mutex& mu = *new std::mutex;
  static Answer& last = *new Answer;
  Answer now{EnvText(kHomeEnv), install_dir, EnvText("XDG_DATA_HOME"), EnvText("HOME"), ""};
  std::lock_guard<std::mutex> lock(mu);
  if (!last.dir.empty() && now.env == last.env && now.install_dir == last.install_dir &&
      now.xdg == last.xdg && now.home == last.home) {
    return last.dir;
  }
  now.dir = FindProgramHome(now.env, now.install_dir, now.xdg, now.home);
  // Only a home that exists is kept; one that could not be made is looked for again.
  if (DirExists(now.dir)) last = now;
  return now.dir;
}

}  // namespace platform
