#ifndef MODULE_TRANSPORT_FRAME_LOG_COPY_H_
#define MODULE_TRANSPORT_FRAME_LOG_COPY_H_

// Log copies of device frames. A frame to or from a reader or the sign pad may carry a card
// number, track 2, a PIN block, a card identity or a number the customer typed, and the
// module log keeps a copy of every frame it sends and most it receives. Every copy goes
// through the one table of frame masks (frame_log_copy.cc): per device, direction and
// command (with a reader's two-character code) how many leading bytes may stand as they
// are; the rest up to ETX is starred but for its field separators, and card-number-looking
// digit runs are starred in the shown part too. A frame the table has no row for, or one
// that does not even start as a frame, is logged as its length and command only; bytes
// past the length the frame gives itself are counted, never shown.

#include <string>
#include <string_view>

#include "module/transport/device_frame.h"

namespace cardelm {

enum class FrameDirection { kSent, kReceived };

// The one masking function of the device side.
std::string DeviceFrameLogCopy(FrameLog device, FrameDirection direction, std::string_view frame);

// Writes the copy to the module log with the tag of the device and direction ("[Ic Send
// ]", "[SignPad Recv]", ...) and `first` as the first number; the copy is wiped after.
void LogDeviceFrame(FrameLog device, FrameDirection direction, int first, std::string_view frame);

}  // namespace cardelm

#endif  // MODULE_TRANSPORT_FRAME_LOG_COPY_H_
