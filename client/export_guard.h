#ifndef CLIENT_EXPORT_GUARD_H_
#define CLIENT_EXPORT_GUARD_H_

#include <exception>
#include <string>

#include "client/client_log.h"

namespace ordolink {

// Writes "<name> exception: <what>" to the client log. Never throws.
inline void LogExportFault(const char* name, const char* what, int code) noexcept {
  try {
    ClientLog log;
    log.Line(std::string(name) + " exception: " + what, code);
  } catch (...) {
  }
}

// Every export runs its body through this: no exception crosses into a POS program. A
// throw is logged and answered with `failure`, the export's documented failure result.
//
//   return GuardExport("OrdovanGetSign", ORDOLINK_ERR_GETSIGN, [&] { return GetSign(...); });
template <class F>
int GuardExport(const char* name, int failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogExportFault(name, e.what(), failure);
  } catch (...) {
    LogExportFault(name, "unknown", failure);
  }
  return failure;
}

template <class F>
void GuardVoidExport(const char* name, F&& body) noexcept {
  GuardExport(name, 0, [&] {
    body();
    return 0;
  });
}

}  // namespace ordolink

#endif  // CLIENT_EXPORT_GUARD_H_
