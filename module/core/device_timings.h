#ifndef MODULE_CORE_DEVICE_TIMINGS_H_
#define MODULE_CORE_DEVICE_TIMINGS_H_

namespace cardelm {

// The pauses and waits of the serial layer that are not part of a command's own time-out.
// Product values by default; tests shorten them through the module context.
struct DeviceTimings {
  int write_wait_ms = 1000;       // the driver must take a frame within this
  int close_settle_ms = 100;      // after disabling a port, before releasing it
  int handshake_retry_ms = 100;   // between the two presence handshakes of the sign pad
  int handshake_settle_ms = 100;  // after the handshake, before the first command
  int reset_settle_ms = 100;      // after a reader reset (T1) and after the maintenance reset

  // The pad entry window and the stop command.
  int pad_read_ms = 500;             // one read step on the sign-pad port (two per second)
  int pad_inter_byte_ms = 250;       // within a frame on the sign-pad port
  int shared_reset_settle_ms = 500;  // after resetting a reader whose port the pad borrows
  int stop_poll_ms = 100;            // the stop command looks at the ports this often,
  int stop_polls = 30;               // this many times, before closing them by force

  // The card-event listener: one read step on its reader, the steps it listens for (61 x
  // 200 ms, about 12 s), and how long its stop routine waits for it (21 x 100 ms). The card
  // functions wait this long (31 x 100 ms) for listeners still winding down.
  int listener_read_ms = 200;
  int listener_inter_byte_ms = 100;
  int listener_reads = 61;
  int listener_stop_wait_ms = 2100;
  int listener_drain_wait_ms = 3100;
};

}  // namespace cardelm

#endif  // MODULE_CORE_DEVICE_TIMINGS_H_
