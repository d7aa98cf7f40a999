#ifndef MODULE_READERS_KEY_DOWNLOAD_H_
#define MODULE_READERS_KEY_DOWNLOAD_H_

#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// Result codes of the reader key download (the mutual authentication of a reader with the
// VAN host). The reader's, the port's and the link's own codes pass through unchanged.
inline constexpr int kErrK2Input = -106;   // terminal ID not 10, authInfo under 32, L1 data not 2
inline constexpr int kErrK2Answer = -107;  // K2 not approved, not "0000", or too short
inline constexpr int kErrK4Input = -108;   // the same checks before K4, with the L2 data
inline constexpr int kErrK4Answer = -109;  // K4 not approved, not "0000", or too short

// Sizes of what travels between the reader and the host.
inline constexpr size_t kReaderDataSize = 2;   // L1 and L2 reader data
inline constexpr size_t kHostDataAbSize = 64;  // host data A and B
inline constexpr size_t kHostBlockSize = 512;  // host data C and D, the L2 reader block
inline constexpr size_t kAuthInfoMin = 32;     // what a reader's authentication info holds
inline constexpr size_t kAuthInfoField = 48;   // its field in the host messages
inline constexpr size_t kK2MessageSize = 137;
inline constexpr size_t kK4MessageSize = 649;
// An answer must reach past the last field read: K2 through host data C, K4 through D.
// (The 50-character trailer behind them is not used, so it is not required.)
inline constexpr size_t kK2AnswerMin = 723;
inline constexpr size_t kK4AnswerMin = 595;

// The host messages. `stamp14` is month, day, hour, minute, second and milliseconds
// ("%02d%02d%02d%02d%02d%04d"); the authentication information is cut or blank-filled to
// 48, the reader data and block to their widths.
std::string BuildK2Message(std::string_view terminal_id, std::string_view stamp14,
                           std::string_view auth_info, std::string_view l1_data);
std::string BuildK4Message(std::string_view terminal_id, std::string_view stamp14,
                           std::string_view auth_info, std::string_view l2_data,
                           std::string_view l2_block);
// The stamp of the module's clock.
std::string KeyDownloadStamp();

// What the host hands over for the reader.
struct K2HostData {
  SecureBytes a, b, c;
};
// Reads a host answer: 1 with the data, or kErrK2Answer / kErrK4Answer when the answer is
// not approved ('O' at 35), its code at 79..82 is not "0000", or it is too short to hold
// the data. Never reads past the answer.
int ReadK2Answer(std::string_view answer, K2HostData* out);
int ReadK4Answer(std::string_view answer, SecureBytes* host_data_d);

// One reader's key download, the whole export: settings, the reader (index 1 or 2, or the
// RF reader on the sign-pad port), call log, main reader busy flag, port check, the reset
// unless NO_USE_IC_INIT, then the five steps L1, K2, L2, K4, L3 with their progress texts
// when DISP_STATUS is 1. 1, or the code of the step that failed. Every buffer that held key
// material is wiped, and the progress window is closed, on every path.
struct KeyDownloadRequest {
  const char* name = "KaloIcReaderKeyDownloadIdx";
  int index = 1;
  bool rf = false;
  std::string_view terminal_id;
  std::string_view auth_info;
};
int RunKeyDownload(DevicePorts& ports, const KeyDownloadRequest& request);

}  // namespace cardelm

#endif  // MODULE_READERS_KEY_DOWNLOAD_H_
