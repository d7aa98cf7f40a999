#ifndef MODULE_CORE_CONFIG_FILE_H_
#define MODULE_CORE_CONFIG_FILE_H_

#include <string>

#include "platform/file_system.h"

namespace cardelm {

// The program home the module shares with the terminal program, and the configuration
// file inside it. Computed on every call (the home can be moved between calls by
// ORDOVAN_HOME, which tests use).
std::string ModuleHome();
std::string ConfigPath();

// Creation defaults. Each writes its keys only when the file does not exist yet and
// returns true when it wrote them (the check is made again under the writer lock).
//  - the module's settings loader: section CONFIG, full list;
//  - KaloGetFlag/KaloSetFlag: the same list without DISP_TRAN;
//  - the KaloCPos loader: LOG, KALO_IP, KALO_PORT, CUSTOM_LOG_PATH;
//  - the RF loader: section RF.
bool WriteModuleDefaultsIfMissing(const std::string& path,
                                  platform::FileSystem* fs = platform::DefaultFileSystem());
bool WriteFlagDefaultsIfMissing(const std::string& path,
                                platform::FileSystem* fs = platform::DefaultFileSystem());
bool WriteCPosDefaultsIfMissing(const std::string& path,
                                platform::FileSystem* fs = platform::DefaultFileSystem());
bool WriteRfDefaultsIfMissing(const std::string& path,
                              platform::FileSystem* fs = platform::DefaultFileSystem());

// Built-in VAN hosts for TYPE "TEST" and "REAL" (deployment values, see CMake options).
const char* BuiltInVanHost(bool live);
inline constexpr int kDefaultVanPort = 19011;

// IC transaction sequence number: the stored value plus one as "%04d", wrapping from 9999
// to "0001", written back under the configuration file's writer lock so two processes
// never hand out the same number. A missing file hands out "0001" and writes nothing.
// A plain "IC_SEQ_NUM=dddd" line has its four digits overwritten in place and synced (no
// replacement of the file, the rest of it untouched); any other form is rewritten whole.
std::string TakeIcSeqNum(const std::string& path,
                         platform::FileSystem* fs = platform::DefaultFileSystem());

}  // namespace cardelm

#endif  // MODULE_CORE_CONFIG_FILE_H_
