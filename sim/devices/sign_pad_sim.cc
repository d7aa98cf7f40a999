#include "sim/devices/sign_pad_sim.h"

namespace sim {

SignPadSim::SignPadSim(PtyDevice* device) : device_(device) {
  handlers_[0xA0] = [this](const SimFrameIn&) {
    device_->Answer(SimFrame(present_ ? 0x06 : 0x15, ""));
  };
}

void SignPadSim::OnFrame(const SimFrameIn& frame) {
  auto it = handlers_.find(frame.command());
  if (it != handlers_.end()) it->second(frame);
}

void SignPadSim::SetHandler(uint8_t command, CommandHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  handlers_[command] = std::move(handler);
}

void SignPadSim::SetPresent(bool present) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  present_ = present;
}

}  // namespace sim
