/*
 * Reads app card codes from a serial barcode scanner and builds the scanner request from the
 * configuration file. ReadAttempt waits for the first few bytes, then completes the scan in up to
 * three more reads, and CheckScannedCode judges the bytes. ReadUntilAnswer repeats attempts until
 * one answers or the wait is cleared.
 */
#include "terminal/app/barcode_scanner.h"

#include <cstdlib>

#include "platform/ini/ini_file.h"
#include "platform/serial/port_names.h"
#include "platform/text.h"
#include "platform/wipe.h"

namespace ordovan {
namespace {

constexpr int kFirstRead = 3;  // the first read asks for a few bytes only
constexpr int kCompletionTries = 3;

}  // namespace

bool BarcodeScanner::Open(const std::string& path, int baud, Timings timings) {
  timings_ = timings;
  std::string error;
  if (path.empty() || !port_.Open(path, &error)) return false;
  if (!port_.Configure(baud, 8, 'N', 1, &error)) {
    // On a failed configure the port is closed again, so is_open() stays false.
    port_.Close();
    return false;
  }
  port_.SetTimeouts(timings_.read_ms, timings_.inter_byte_ms);
  return true;
}

int BarcodeScanner::ReadAttempt(const std::atomic<int>& wait, std::string* out) {
  if (wait.load() == 0) return kEntryCancelled;
  char buf[kAppCardLength] = {0};
  // Asking for only a few bytes lets an idle scanner return 0 after the read timeout, so callers
  // can look at `wait` again.
  int have = port_.Read(buf, kFirstRead);
  if (have < 0) return kEntryPortError;
  if (have == 0) return 0;
  // Stays the answer if three tries do not fill a whole scan.
  int result = kEntryShortRead;
  for (int tries = 0; tries < kCompletionTries; ++tries) {
    if (wait.load() == 0) {
      result = kEntryCancelled;
      break;
    }
    // Only the bytes still missing are asked for, so nothing beyond one scan is consumed.
    int n = port_.Read(buf + have, kAppCardLength - have);
    if (n < 0) {
      result = kEntryPortError;
      break;
    }
    have += n;
    if (have == kAppCardLength) {
      result = 0;
      break;
    }
    port_.Pause(timings_.retry_pause_ms);
  }
  if (have == kAppCardLength && result == 0) {
    result = CheckScannedCode(std::string_view(buf, kAppCardLength), out);
  }
  // The buffer may hold card digits and is wiped on every path that reads.
  platform::SecureWipe(buf, sizeof buf);
  return result;
}

int CheckScannedCode(std::string_view bytes, std::string* out) {
  // `out` is wiped first, so it is empty after any refusal.
  platform::SecureWipe(out);
  if (bytes.size() != static_cast<size_t>(kAppCardLength)) return kEntryWrongLength;
  size_t len = bytes.size();
  while (len > 0 && bytes[len - 1] == ' ') --len;
  // Any trailing space fails this check: 20 digits and a space trim to 20 and give
  // kEntryWrongLength.
  if (len != static_cast<size_t>(kAppCardLength)) return kEntryWrongLength;
  if (!platform::AllDigits(bytes.substr(0, len))) return kEntryNotDigits;
  out->reserve(kAppCardLength + 1);
  out->assign(bytes.data(), len);
  return kEntryScanned;
}

int BarcodeScanner::ReadUntilAnswer(const std::atomic<int>& wait, std::string* out) {
  for (;;) {
    int answer = ReadAttempt(wait, out);
    if (answer != 0) return answer;
    // Each attempt that saw nothing loops again unless the wait was cleared or the port cancelled.
    if (wait.load() == 0 || port_.cancelled()) return 0;
  }
}

void BarcodeScanner::Close() {
  if (!port_.is_open()) return;
  // Cancel comes first so that a read blocked on another thread ends before the port closes.
  port_.Cancel();
  port_.SetDtr(false);
  port_.Purge();
  port_.Close();
}

int EntryTimeoutSeconds(const std::string& text) {
  // Examples: "" or "abc" gives 30, "3" gives 5, "12" gives 12 and "45" gives 30.
  int seconds = platform::ProfileIntFromText(text, 0);
  if (seconds <= 0) return 30;
  if (seconds < 5) return 5;
  if (seconds > 30) return 30;
  return seconds;
}

AppCardRequest AppCardRequestFromConfig(const std::string& config_path) {
  platform::IniSnapshot config = platform::IniSnapshot::Load(config_path);
  AppCardRequest request;
  int port = config.GetInt("VIRTUAL_POS", "BARCODE_PORT", 0);
  // A port number below 1 leaves port_path empty, and Open then refuses it.
  if (port >= 1) request.port_path = platform::SerialPortPath(config, port);
  request.baud =
      platform::BaudForName(config.GetString("VIRTUAL_POS", "BARCODE_BAUDRATE", "0", 32));
  request.timeout_s = EntryTimeoutSeconds(config.GetString("CONFIG", "SIGN_TIMEOUT", "", 32));
  return request;
}

}  // namespace ordovan
