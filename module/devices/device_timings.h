#ifndef MODULE_DEVICES_DEVICE_TIMINGS_H_
#define MODULE_DEVICES_DEVICE_TIMINGS_H_

namespace cardelm {

// The pauses and waits of the serial layer that are not part of a command's own time-out.
// Product values by default; tests shorten them through the module context.
struct DeviceTimings {
  int write_wait_ms = 1000;       // the driver must take a frame within this
  int close_settle_ms = 100;      // after disabling a port, before releasing it
  int handshake_retry_ms = 100;   // between the two presence handshakes of the sign pad
  int handshake_settle_ms = 100;  // after the handshake, before the first command
  int reset_settle_ms = 100;      // after a reader reset (T1) and after the maintenance reset
};

}  // namespace cardelm

#endif  // MODULE_DEVICES_DEVICE_TIMINGS_H_
