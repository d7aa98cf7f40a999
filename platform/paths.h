#ifndef PLATFORM_PATHS_H_
#define PLATFORM_PATHS_H_

#include <string>
#include <string_view>

namespace platform {

// Environment variable that names the program home outright. The terminal program's
// --home option sets it for its own process, so the module it loads agrees.
inline constexpr char kHomeEnv[] = "ORDOVAN_HOME";

// The program home: the one directory that holds the configuration file, the logs and the
// records of both the terminal program and the module.
//  1. $ORDOVAN_HOME when set and not empty;
//  2. `install_dir` when it is writable (a portable install keeps everything beside itself),
//     unless it belongs to a system install (see InSystemInstall);
//  3. $XDG_DATA_HOME/ordovan, or ~/.local/share/ordovan.
// The service of a system install is given /var/lib/ordovan by its unit (ORDOVAN_HOME).
// The directory is created when missing. `install_dir` is the directory of the executable
// or of the loaded module; both lie in one folder, so both agree.
std::string ProgramHome(const std::string& install_dir);

// Data folder of a system install, below its prefix (/usr/share/ordovan).
inline constexpr char kInstalledDataDir[] = "share/ordovan";
// Whether `install_dir` is the bin or (multiarch) lib folder of a system install: its
// prefix holds kInstalledDataDir. Such a folder is never a program home.
bool InSystemInstall(const std::string& install_dir);

// Directory of the running executable (from /proc/self/exe).
std::string ExecutableDir();
// Directory of the shared object (or executable) that contains `address`.
std::string DirOfAddress(const void* address);

// Joins with exactly one '/' between the parts.
std::string JoinPath(std::string_view dir, std::string_view name);

// Creates `dir` and every missing parent. True when the directory exists afterwards.
bool MakeDirs(const std::string& dir);
bool DirExists(const std::string& dir);
bool FileExists(const std::string& path);

// The configuration file of the program home.
inline constexpr char kConfigFileName[] = "CardelmCfg.ini";

}  // namespace platform

#endif  // PLATFORM_PATHS_H_
