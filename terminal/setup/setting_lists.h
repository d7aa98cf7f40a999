#ifndef TERMINAL_SETUP_SETTING_LISTS_H_
#define TERMINAL_SETUP_SETTING_LISTS_H_

// The choice lists of the settings window (ports, speeds, the no-signature limit): what they
// hold, which entry a stored value selects, and what an entry saves. Texts are CP949.

#include <string>
#include <vector>

#include "platform/ini/ini_file.h"

namespace ordovan {

// One entry of a port list. `number` is the COM number saved (0 for "없음"); a kiosk entry
// saves "K". A device present but not yet named in the configuration's SERIAL section
// carries its path: choosing it names it there under `number` first.
struct PortEntry {
  std::string label;
  int number = 0;
  bool kiosk = false;
  std::string unmapped_device;
};

// The ports of the machine: "없음", "키오스크" for the sign pad, then every COM number the
// configuration maps (SERIAL/COM<n>) and every serial device present in `dev_dir` (ttyS<k>
// is COM<k+1> unless mapped elsewhere; ttyUSB and ttyACM devices that no COM number names
// get the next free one). With none at all, COM1 to COM50 as the plain default mapping.
std::vector<PortEntry> PortList(const platform::IniSnapshot& config, bool with_kiosk,
                                const std::string& dev_dir = "/dev");
// The entry a stored port value selects: "COM" + value, else "키오스크" for a value
// beginning with "K" (when the list has it), else "없음" (index 0).
int PortIndexOf(const std::vector<PortEntry>& list, const std::string& value);
// What an entry saves: "0", "K" or the number.
std::string PortValueOf(const PortEntry& entry);

// "없음", "9600", "38400", "57600", "115200".
std::vector<std::string> BaudList();
int BaudIndexOf(const std::string& value);
std::string BaudValueOf(int index);  // "0" for "없음"

// "사용안함", "10000" … "100000", "무서명특약".
std::vector<std::string> NoCvmList();
int NoCvmIndexOf(const std::string& value);
std::string NoCvmValueOf(int index);  // "0", the amount, "999999999"

inline constexpr char kNoCvmSpecial[] = "999999999";

}  // namespace ordovan

#endif  // TERMINAL_SETUP_SETTING_LISTS_H_
