#ifndef SIM_DEVICES_BARCODE_SCANNER_SIM_H_
#define SIM_DEVICES_BARCODE_SCANNER_SIM_H_

#include <mutex>
#include <string>
#include <thread>

namespace sim {

class Trace;

// A barcode scanner on a pseudo-terminal. It does not answer anything: a scan is the code's
// bytes sent down the line, as a scanner in serial mode does. Steered from tests through
// the object and from a person through Control() lines.
class BarcodeScannerSim {
 public:
  explicit BarcodeScannerSim(Trace* trace = nullptr);
  ~BarcodeScannerSim();
  BarcodeScannerSim(const BarcodeScannerSim&) = delete;
  BarcodeScannerSim& operator=(const BarcodeScannerSim&) = delete;

  bool Start(std::string* error = nullptr);
  void Stop();
  const std::string& path() const { return path_; }

  // Sends the bytes of one scan (nothing added: no prefix, no line end).
  bool Scan(const std::string& code);
  // Sends the first `count` bytes now and the rest `gap_ms` later (a slow or torn scan;
  // `gap_ms` < 0 never sends the rest).
  bool ScanInParts(const std::string& code, size_t count, int gap_ms);
  // Pulls the cable: the port's reads fail from now on.
  void Unplug();

  // "scan DIGITS", "raw TEXT" (as given, spaces kept), "part N MS TEXT", "unplug".
  std::string Control(const std::string& line);
  static std::string HelpText();

  // Points COM<com> at the scanner ([SERIAL]) and, with `set_port`, writes VIRTUAL_POS
  // BARCODE_PORT and BARCODE_BAUDRATE.
  bool WriteConfig(const std::string& ini_path, int com, bool set_port) const;

 private:
  bool Send(const std::string& bytes, const char* note);

  Trace* trace_;
  std::mutex mu_;
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::thread later_;  // the rest of a scan sent in parts
};

}  // namespace sim

#endif  // SIM_DEVICES_BARCODE_SCANNER_SIM_H_
