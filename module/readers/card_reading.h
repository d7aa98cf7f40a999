#ifndef MODULE_READERS_CARD_READING_H_
#define MODULE_READERS_CARD_READING_H_

#include <atomic>
#include <string>

#include "include/cardelm.h"
#include "module/core/secure_buffer.h"
#include "module/core/settings.h"
#include "module/transport/serial_comm.h"

namespace cardelm {

// One card reading through the card-reading window: chip first, the stripe when the chip
// fails, application choice, the card PIN, smartphones and barcodes.
struct CardReadRequest {
  int tran_type = 0;             // 99: smartphone mode (0 on the wire)
  std::string media_text = "0";  // the caller's media type as text
  std::string terminal_id;
  int amount = 0;
  bool index_suffix = false;
  bool extended = false;
  bool auto_fallback = true;
  int single_reader = 0;  // 1 or 2: that reader alone, chip transaction started at once
  // IC_TIMEOUT in 200 ms ticks for this reading; 0 takes the configured one.
  int timeout_ticks = 0;
  // The error prompts' rule for this reading: -1 the configured IC_ERR_AUTO.
  int err_auto = -1;
  // Off the screen whatever DISP_TRAN says (the background form, KaloIcReaderIcInfo).
  bool hidden = false;
};

// Runs the window. The record length (1584/1588/2788) with the record in *record, 0 when a
// fallback was needed with automatic fallback off, or a negative code. `hold` is the busy
// flag the caller took with `hold_token`: once the flag no longer holds that token (another
// thread cleared it, whoever took it since) the reading is cancelled (-118).
int RunCardWindow(DevicePorts& ports, const Settings& s, const CardReadRequest& request,
                  std::atomic<int>* hold, int hold_token, SecureBytes* record);

// The export side: the prologue, the call log, the window, the masked result log.
struct CardInfoCall {
  const char* name = "KaloIcReaderCardInfo";
  CardReadRequest request;
  int media_type = 0;  // for the call log
};
int RunCardInfo(DevicePorts& ports, const CardInfoCall& call, SecureBytes* record);
// KaloIcReaderIcInfo / _2nd (reader 1 or 2).
int RunIcInfo(DevicePorts& ports, int reader_index, int auto_fallback, int tran_type,
              int media_type, const std::string& terminal_id, int amount, SecureBytes* record);

// The background reading of the _RegCallback forms.
using CardInfoCallback = KaloCardInfoCallback;
// Starts it: 1, or the prologue's code. input_timeout is clamped to 5..60 seconds.
int StartCardInfoCallback(DevicePorts& ports, const CardInfoCall& call, int input_timeout,
                          CardInfoCallback callback);
// Forgets the callback, cancels a running reading and waits for its thread: 1 when it ended
// within the wait, else 0.
int StopCardInfoCallback();

}  // namespace cardelm

#endif  // MODULE_READERS_CARD_READING_H_
