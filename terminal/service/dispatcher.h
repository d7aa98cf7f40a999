#ifndef TERMINAL_SERVICE_DISPATCHER_H_
#define TERMINAL_SERVICE_DISPATCHER_H_

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "terminal/service/request_frame.h"
#include "terminal/service/transaction_codes.h"

namespace ordovan {

class ActivityLog;
class ModuleAccess;

// A transaction handler writes its response frame (at most 4096 bytes, no NUL) and returns
// its length, or returns a result code <= 0 that goes back to the POS side as "XX%04d".
using Handler = std::function<int(const ParsedRequest& request, std::string* response)>;

// Takes one request frame, resolves the device ports, answers the control words itself and
// hands everything else to the handler of its transaction code. Runs on the server thread
// and, for manual transactions, on the user interface thread (one at a time).
class Dispatcher {
 public:
  Dispatcher(ModuleAccess& module, ActivityLog* log);

  // Plugs in the handler of a family; an empty function takes it out again.
  void SetHandler(HandlerGroup group, Handler handler);

  // Client library data kept since start-up (VIRTUAL_POS/DLL_PATH and DLL_INFO).
  void LoadClientLibraryData();
  std::string client_path() const;
  std::string client_info() const;

  // The sign image the last signed transaction kept (GETSIGN answers from it).
  void SetSignImage(std::string dir, std::string file);
  // The same from the VIRTUAL_POS/SIGN_PATH setting (see SplitSignPath).
  void SetSignImageFromSetting(std::string_view sign_path);

  // > 0: length of `*response`; <= 0: result code.
  int Dispatch(std::string_view frame, ParsedRequest* request, std::string* response);

  // 1 when the customer prompts of the current request go to the screen.
  bool kiosk() const { return kiosk_.load() != 0; }

  // Which family serves a transaction code (kCount when none).
  static HandlerGroup GroupOf(std::string_view code);

 private:
  void ResolvePorts(ParsedRequest* request);
  void KeepClientLibraryData(const ParsedRequest& request);
  int SetPort(const ParsedRequest& request, std::string* response);
  int GetSign(std::string* response);

  ModuleAccess& module_;
  ActivityLog* log_;
  std::array<Handler, static_cast<size_t>(HandlerGroup::kCount)> handlers_;
  std::atomic<int> kiosk_{0};
  mutable std::mutex mu_;  // guards the kept texts below
  std::string client_path_, client_info_;
  std::string sign_dir_, sign_file_;
};

// The sign directory and file name of a SIGN_PATH setting: split at the last '/' or '\\'
// (settings written on other systems use the latter), ".bmp" added to a file name without it.
// An empty part stays empty: the module then uses its own folder or its default name.
void SplitSignPath(std::string_view sign_path, std::string* dir, std::string* file);

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_DISPATCHER_H_
