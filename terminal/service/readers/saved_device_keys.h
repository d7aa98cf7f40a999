#ifndef TERMINAL_SERVICE_READERS_SAVED_DEVICE_KEYS_H_
#define TERMINAL_SERVICE_READERS_SAVED_DEVICE_KEYS_H_

// The device keys of the shared configuration the terminal program rewrites for the length
// of a call (the RF port swap, readers hidden because they did not pass, the display keys of
// a reading). Every such rewrite is recorded in a small file of the program home before the
// configuration is touched, so a program that dies in the middle of a call puts the keys
// back at its next start instead of leaving every later call on the wrong port.

#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace ordovan {

class ActivityLog;
class ModuleAccess;

// A configuration key the terminal program may rewrite for the length of a call.
struct DeviceKey {
  const char* section;
  const char* key;
};

inline constexpr DeviceKey kSignPortKey{"CONFIG", "SIGN_PORT"};
inline constexpr DeviceKey kSignBaudKey{"CONFIG", "SIGN_BAUDRATE"};
inline constexpr DeviceKey kReaderPortKey{"CONFIG", "READER_PORT"};
inline constexpr DeviceKey kReaderBaudKey{"CONFIG", "READER_BAUDRATE"};
inline constexpr DeviceKey kReaderPort2Key{"CONFIG", "READER_PORT2"};
inline constexpr DeviceKey kReaderBaud2Key{"CONFIG", "READER_BAUDRATE2"};
inline constexpr DeviceKey kRfReaderPortKey{"VIRTUAL_POS", "RF_READER_PORT"};
inline constexpr DeviceKey kRfReaderBaudKey{"VIRTUAL_POS", "RF_READER_BAUDRATE"};
inline constexpr DeviceKey kMsgCardKey{"CONFIG", "IC_MSG_CARD"};
inline constexpr DeviceKey kMsgFallbackKey{"CONFIG", "IC_MSG_FALLBACK"};
inline constexpr DeviceKey kDispTranKey{"CONFIG", "DISP_TRAN"};
inline constexpr DeviceKey kDispPinTranKey{"CONFIG", "DISP_PIN_TRAN"};

// The original values of rewritten device keys, kept in a file of the program home until
// they are back in the configuration. Written through the atomic profile writer, so the
// record is whole on disk before the configuration is changed.
class SavedDeviceKeys {
 public:
  SavedDeviceKeys(ModuleAccess& config, std::string record_path, ActivityLog* log);

  // Records the present values of the keys, then writes the new ones. False (and nothing
  // changed) when the record cannot be written: a rewrite that could not be undone after a
  // crash is not started. A key already recorded keeps its first original.
  bool Override(std::span<const std::pair<DeviceKey, std::string>> values);
  // Writes the recorded originals back and forgets them.
  void Restore(std::span<const DeviceKey> keys);
  // At the start of the program: puts back whatever a previous run left rewritten and logs
  // "Device keys restored after an interrupted call" with the count. Returns the count.
  int RecoverAtStart();

  const std::string& record_path() const { return path_; }

 private:
  ModuleAccess& config_;
  std::string path_;
  ActivityLog* log_;
  std::mutex mu_;
};

}  // namespace ordovan

#endif  // TERMINAL_SERVICE_READERS_SAVED_DEVICE_KEYS_H_
