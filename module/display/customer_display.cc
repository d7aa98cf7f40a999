/*
 * Implements the customer's cancel and the status notice on the context's display.
 * ScopedUserCancel registers a device port on the display under cancel_mu_, and UserCancel cancels
 * whichever port is registered and records that it fired. The scopes nest by putting the previous
 * target back when they end.
 */
#include "module/display/customer_display.h"

#include "module/core/module_context.h"
#include "module/core/settings.h"
#include "platform/serial/device_port.h"

namespace cardelm {

bool CustomerDisplay::UserCancel() {
  std::lock_guard<std::mutex> lock(cancel_mu_);
  // Returns false when no wait is registered, for example a cancel pressed between two device
  // waits.
  if (cancel_target_ == nullptr) return false;
  // Under the lock: the flow's scope cannot end (and its port go away) mid-cancel.
  cancel_target_->Cancel();
  cancel_fired_ = true;
  return true;
}

ScopedUserCancel::ScopedUserCancel(CustomerDisplay& display, platform::DevicePort* port)
    : display_(display) {
  std::lock_guard<std::mutex> lock(display_.cancel_mu_);
  // Saving the previous target lets an inner scope hand the cancel back to an outer wait when it
  // ends. cancel_fired_ is reset here and not put back.
  previous_ = display_.cancel_target_;
  display_.cancel_target_ = port;
  display_.cancel_fired_ = false;
}

ScopedUserCancel::~ScopedUserCancel() {
  std::lock_guard<std::mutex> lock(display_.cancel_mu_);
  display_.cancel_target_ = previous_;
}

bool ScopedUserCancel::fired() {
  std::lock_guard<std::mutex> lock(display_.cancel_mu_);
  return display_.cancel_fired_;
}

ScopedStatusNotice::ScopedStatusNotice(const Settings& settings, const std::string& text) {
  if (settings.disp_status != 1) return;
  // The display is kept only when the message was shown, so Update and the destructor reach it
  // only then.
  display_ = Context().display;
  display_->ShowMessage(text);
}

void ScopedStatusNotice::Update(const std::string& text) {
  if (display_ != nullptr) display_->UpdateMessage(text);
}

ScopedStatusNotice::~ScopedStatusNotice() {
  if (display_ != nullptr) display_->CloseMessage();
}

}  // namespace cardelm
