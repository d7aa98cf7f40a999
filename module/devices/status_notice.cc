/*
 * Keeps one process-wide pair of show and close hooks behind a mutex. Each notice copies the pair
 * under the lock and calls it outside the lock, so a hook may itself call SetStatusNoticeHooks
 * without blocking on the mutex.
 */
#include "module/devices/status_notice.h"

#include <mutex>

namespace cardelm {
namespace {

std::mutex g_mu;
StatusNoticeHooks& Hooks() {
  static StatusNoticeHooks hooks;
  return hooks;
}

StatusNoticeHooks Current() {
  std::lock_guard<std::mutex> lock(g_mu);
  return Hooks();
}

}  // namespace

void SetStatusNoticeHooks(StatusNoticeHooks hooks) {
  std::lock_guard<std::mutex> lock(g_mu);
  Hooks() = std::move(hooks);
}

ScopedStatusNotice::ScopedStatusNotice(const Settings& settings, const std::string& text) {
  if (settings.disp_status != 1) return;
  StatusNoticeHooks h = Current();
  if (!h.show) return;
  h.show(text);
  // shown_ is set only when a show hook actually ran, so Update and the close act only for a
  // notice that was shown.
  shown_ = true;
}

void ScopedStatusNotice::Update(const std::string& text) {
  if (!shown_) return;
  StatusNoticeHooks h = Current();
  if (h.show) h.show(text);
}

ScopedStatusNotice::~ScopedStatusNotice() {
  if (!shown_) return;
  StatusNoticeHooks h = Current();
  if (h.close) h.close();
}

}  // namespace cardelm
