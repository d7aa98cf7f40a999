#ifndef MODULE_EXPORTS_EXPORT_GUARD_H_
#define MODULE_EXPORTS_EXPORT_GUARD_H_

#include <exception>
#include <string>

#include "include/cardelm.h"
#include "module/core/module_state.h"

namespace cardelm {

// Writes "<name> exception: <what>" to the module log. Never throws: it runs where an
// exception already went wrong.
inline void LogExportFault(const char* name, const char* what) noexcept {
  try {
    Log().Error(std::string(name) + " exception: " + what, KALO_ERR_INTERNAL);
  } catch (...) {
  }
}

// Every export runs its body through this: no exception crosses the C interface. A throw
// is logged and answered with KALO_ERR_INTERNAL.
//
//   KALO_API int KALO_CALL KaloSomething(const char* in) {
//     return cardelm::GuardExport("KaloSomething", [&] { return DoSomething(in); });
//   }
template <class F>
int GuardExport(const char* name, F&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogExportFault(name, e.what());
  } catch (...) {
    LogExportFault(name, "unknown");
  }
  return KALO_ERR_INTERNAL;
}

// The same for exports without a result.
template <class F>
void GuardVoidExport(const char* name, F&& body) noexcept {
  GuardExport(name, [&] {
    body();
    return KALO_OK;
  });
}

}  // namespace cardelm

#endif  // MODULE_EXPORTS_EXPORT_GUARD_H_
