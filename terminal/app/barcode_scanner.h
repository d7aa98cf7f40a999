#ifndef TERMINAL_APP_BARCODE_SCANNER_H_
#define TERMINAL_APP_BARCODE_SCANNER_H_

#include <atomic>
#include <string>
#include <string_view>

#include "platform/serial/serial_port.h"
#include "terminal/service/operator_ui.h"

namespace ordovan {

// The app card scanner on its serial port. It only listens: a scan arrives as 21 bytes of
// digits. One read attempt waits for the first bytes about half a second, so the wait flag
// is looked at that often; Cancel() ends a read in progress at once.
class BarcodeScanner {
 public:
  // The line's waits: half a second for the first byte of a read (plus 1 ms per byte asked
  // for), 100 ms between bytes, 100 ms between the tries that complete a short scan.
  struct Timings {
    int read_ms = 500;
    int inter_byte_ms = 100;
    int retry_pause_ms = 100;
  };

  BarcodeScanner() = default;
  ~BarcodeScanner() { Close(); }

  // 8 data bits, no parity, one stop bit. False when the port does not open.
  bool Open(const std::string& path, int baud, Timings timings);
  bool Open(const std::string& path, int baud) { return Open(path, baud, Timings()); }
  bool is_open() const { return port_.is_open(); }

  // One read attempt: 0 nothing arrived, 2 with 21 digits in `out`, or kEntryPortError,
  // kEntryNotDigits, kEntryWrongLength, kEntryShortRead, kEntryCancelled (`wait` cleared).
  int ReadAttempt(const std::atomic<int>& wait, std::string* out);
  // Read attempts until one answers something other than 0 or `wait` is cleared (0).
  int ReadUntilAnswer(const std::atomic<int>& wait, std::string* out);

  void Cancel() { port_.Cancel(); }
  // Drops DTR, discards what waits and closes; safe from another thread.
  void Close();

 private:
  platform::SerialPort port_;
  Timings timings_;
};

// Judges the 21 bytes of one scan: trailing spaces go; 21 characters left, all digits, is
// a code (kEntryScanned, copied to `out`); otherwise kEntryWrongLength or kEntryNotDigits
// and `out` stays empty. Any other number of bytes is kEntryWrongLength.
int CheckScannedCode(std::string_view bytes, std::string* out);

// The scanner's port from the configuration file: VIRTUAL_POS BARCODE_PORT (a COM number,
// mapped like every serial port) and BARCODE_BAUDRATE; the entry timeout from SIGN_TIMEOUT.
AppCardRequest AppCardRequestFromConfig(const std::string& config_path);
// SIGN_TIMEOUT as the entry windows use it: 0 or not a number 30, below 5 gives 5, above
// 30 gives 30.
int EntryTimeoutSeconds(const std::string& sign_timeout_text);

}  // namespace ordovan

#endif  // TERMINAL_APP_BARCODE_SCANNER_H_
