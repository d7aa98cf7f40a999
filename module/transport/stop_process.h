#ifndef MODULE_TRANSPORT_STOP_PROCESS_H_
#define MODULE_TRANSPORT_STOP_PROCESS_H_

#include "module/transport/serial_comm.h"

namespace cardelm {

// Stops what the module is doing with its devices, from another thread than the one blocked
// in a device export. Type 0 everything, 1 the readers, 2 the sign pad; any other type only
// waits for the ports and closes them by force.
//
// For types 0 and 1 the card-event listeners are stopped and their callbacks dropped; the
// busy flags of the devices concerned are cleared and their ports' blocked reads cancelled,
// so the running operation ends at once with its cancel code and closes its port. Then the
// ports concerned are looked at every stop_poll_ms (DeviceTimings), stop_polls times; as
// soon as none is open the answer is 1 (0 for another type). After that they are closed by
// force (no thread is killed: the operation's next read fails) and the answer is 1.
int StopProcess(DevicePorts& ports, int type);

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_STOP_PROCESS_H_
