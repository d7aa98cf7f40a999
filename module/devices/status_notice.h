#ifndef MODULE_DEVICES_STATUS_NOTICE_H_
#define MODULE_DEVICES_STATUS_NOTICE_H_

#include <functional>
#include <string>

#include "module/core/settings.h"

namespace cardelm {

// The waiting message the module shows on the POS screen during long device steps when
// DISP_STATUS is 1 (the integrity self-test, the mutual authentication). The message window
// registers how to show and close it; until one does, nothing is shown.
struct StatusNoticeHooks {
  std::function<void(const std::string& cp949_text)> show;
  std::function<void()> close;
};
void SetStatusNoticeHooks(StatusNoticeHooks hooks);

// Shows the text for the scope when the settings ask for it.
class ScopedStatusNotice {
 public:
  ScopedStatusNotice(const Settings& settings, const std::string& cp949_text);
  ~ScopedStatusNotice();
  ScopedStatusNotice(const ScopedStatusNotice&) = delete;
  ScopedStatusNotice& operator=(const ScopedStatusNotice&) = delete;
  // Replaces the shown text (the steps of a longer sequence).
  void Update(const std::string& cp949_text);

 private:
  bool shown_ = false;
};

}  // namespace cardelm

#endif  // MODULE_DEVICES_STATUS_NOTICE_H_
