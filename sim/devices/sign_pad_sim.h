#ifndef SIM_DEVICES_SIGN_PAD_SIM_H_
#define SIM_DEVICES_SIGN_PAD_SIM_H_

#include <cstdint>
#include <functional>
#include <map>

#include "sim/devices/pty_device.h"

namespace sim {

// The sign-pad device (which also carries the contactless reader). It answers the presence
// handshake; signature, PIN, number entry and contactless commands are added to its table
// as they come (SetHandler), keyed by command byte.
class SignPadSim {
 public:
  using CommandHandler = std::function<void(const SimFrameIn&)>;

  explicit SignPadSim(PtyDevice* device);
  void OnFrame(const SimFrameIn& frame);
  void SetHandler(uint8_t command, CommandHandler handler);
  // Refuses the handshake (no ACK) while set.
  void SetPresent(bool present);

 private:
  PtyDevice* device_;
  std::map<uint8_t, CommandHandler> handlers_;
  bool present_ = true;
};

}  // namespace sim

#endif  // SIM_DEVICES_SIGN_PAD_SIM_H_
