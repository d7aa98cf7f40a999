/*
 * Simulates a serial-mode barcode scanner on a pseudo-terminal. Start opens a raw pty pair and
 * records the slave's path for the program under test to open. Scan, ScanInParts and Control write
 * bytes to the master end, and Unplug or Stop close both ends. Writes and descriptor changes
 * happen under mu_, and the delayed rest of a split scan runs on later_, which Stop joins before
 * closing.
 */
#include "sim/devices/barcode_scanner_sim.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/ini/ini_file.h"
#include "platform/serial/port_names.h"
#include "sim/devices/pty_device.h"

namespace sim {

BarcodeScannerSim::BarcodeScannerSim(Trace* trace) : trace_(trace) {}

BarcodeScannerSim::~BarcodeScannerSim() { Stop(); }

// Raw mode keeps the line discipline from echoing or translating bytes such as CR. Close-on-exec
// keeps both ends out of programs started later.
bool BarcodeScannerSim::Start(std::string* error) {
  std::lock_guard<std::mutex> lock(mu_);
  char name[256] = {0};
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    if (error) *error = "openpty failed";
    return false;
  }
  termios t{};
  tcgetattr(slave_, &t);
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  path_ = name;
  return true;
}

// The join comes before taking the lock, because the pending thread's Send needs mu_. After Stop
// every Send returns false.
void BarcodeScannerSim::Stop() {
  if (later_.joinable()) later_.join();
  std::lock_guard<std::mutex> lock(mu_);
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
}

// Holding the lock across the whole loop keeps one scan's bytes from interleaving with another
// Send. A write of 0 or an error returns false, and the bytes already written stay sent.
bool BarcodeScannerSim::Send(const std::string& bytes, const char* note) {
  std::lock_guard<std::mutex> lock(mu_);
  if (master_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // The trace shows how much went, never the code: an app card code is a card number.
  if (trace_)
    trace_->Add("barcode", '>', "", std::string(note) + " " + std::to_string(done) + " bytes");
  return true;
}

bool BarcodeScannerSim::Scan(const std::string& code) { return Send(code, "scan"); }

// The count is clamped to the code's length. For "12345" with count 2 and a 100 ms gap, "12" goes
// now and "345" 100 ms later. True only says the first part went; the rest's outcome shows only in
// the trace. At most one rest is pending, because an earlier one is joined first.
bool BarcodeScannerSim::ScanInParts(const std::string& code, size_t count, int gap_ms) {
  if (count > code.size()) count = code.size();
  if (!Send(code.substr(0, count), "part")) return false;
  if (gap_ms < 0 || count == code.size()) return true;
  std::string rest = code.substr(count);
  if (later_.joinable()) later_.join();
  // `rest` is captured by copy, so the thread does not depend on the caller's string.
  later_ = std::thread([this, rest, gap_ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    Send(rest, "rest");
  });
  return true;
}

// Unlike Stop, this does not join later_, so a pending rest finds master_ < 0 and is dropped.
void BarcodeScannerSim::Unplug() {
  std::lock_guard<std::mutex> lock(mu_);
  // Closing both ends hangs the line up for whoever holds it open.
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = slave_ = -1;
  if (trace_) trace_->Add("barcode", '!', "", "unplugged");
}

std::string BarcodeScannerSim::HelpText() {
  return "barcode scan DIGITS        send a scan (the bytes as given)\n"
         "barcode raw TEXT           send TEXT as it is, spaces kept\n"
         "barcode part N MS TEXT     send the first N bytes, the rest MS ms later (-1: never)\n"
         "barcode unplug             pull the scanner's cable\n";
}

// "scan" takes one blank-separated word. "raw" takes everything after the first four characters of
// the line, blanks included. For "part", a missing number reads as 0.
std::string BarcodeScannerSim::Control(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  if (word == "scan") {
    std::string code;
    in >> code;
    return Scan(code) ? "ok\n" : "error: scanner not running\n";
  }
  if (word == "raw") {
    std::string rest = line.size() > 4 ? line.substr(4) : "";
    return Send(rest, "raw") ? "ok\n" : "error: scanner not running\n";
  }
  if (word == "part") {
    size_t count = 0;
    int gap = 0;
    std::string code;
    in >> count >> gap >> code;
    return ScanInParts(code, count, gap) ? "ok\n" : "error: scanner not running\n";
  }
  if (word == "unplug") {
    Unplug();
    return "ok\n";
  }
  return "error: unknown barcode command (try help)\n";
}

// Must follow Start, since path_ is empty before it. A COM number below 1 writes nothing.
bool BarcodeScannerSim::WriteConfig(const std::string& ini_path, int com, bool set_port) const {
  if (com < 1) return false;
  if (!platform::WriteProfileString(ini_path, platform::kSerialSection, "COM" + std::to_string(com),
                                    path_)) {
    return false;
  }
  if (!set_port) return true;
  return platform::WriteProfileString(ini_path, "VIRTUAL_POS", "BARCODE_PORT",
                                      std::to_string(com)) &&
         platform::WriteProfileString(ini_path, "VIRTUAL_POS", "BARCODE_BAUDRATE", "9600");
}

}  // namespace sim
