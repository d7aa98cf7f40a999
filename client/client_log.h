#ifndef CLIENT_CLIENT_LOG_H_
#define CLIENT_CLIENT_LOG_H_

#include <string>
#include <string_view>

#include "platform/append_file.h"

namespace ordolink {

// How every buffer that held a request or response is released: platform::SecureWipe, the
// string over its whole capacity.
void WipeThrice(void* data, size_t n);
void WipeThrice(std::string* s);

// The client library's daily log, "KaloLog/kalo_vir_dll_LOG.YYYYMMDD" in the program home
// seen from the library's own folder. Always on; a file that cannot be opened is skipped.
// One ClientLog serves one exported call; the file itself stays open between calls (one
// platform::AppendLog for the whole library, each line one append), so a POS program's
// requests do not open and close it each time. It follows the path: the next day, another
// program home or a removed file open the file again.
class ClientLog {
 public:
  enum class Kind { kPosRecv, kPosSend, kPlain };

  // The lines of one call are held and written together: when the call waits for the
  // terminal program's answer (Flush), and when the log goes at the end of the call. One
  // write instead of one per line, and the lines of calls from several threads never mix.
  ClientLog();
  ~ClientLog();
  ClientLog(const ClientLog&) = delete;
  ClientLog& operator=(const ClientLog&) = delete;
  void Write(Kind kind, int first, int second, std::string_view text);
  void Line(std::string_view text, int code) { Write(Kind::kPlain, code, 0, text); }
  // Writes the held lines, before a wait that may be long.
  void Flush();

  const std::string& directory() const { return dir_; }

 private:
  std::string dir_;
  std::string held_;       // whole lines, for the file below
  std::string held_file_;  // the day's file of the held lines
};

// Full path of this library file (looked up once).
const std::string& LibraryPath();

}  // namespace ordolink

#endif  // CLIENT_CLIENT_LOG_H_
