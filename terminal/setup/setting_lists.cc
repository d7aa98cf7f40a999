/*
 * Builds the choice lists of the settings window and converts between stored configuration values
 * and list positions. The port list merges COM numbers mapped in the configuration's SERIAL
 * section, ttyS devices placed at their default number, and other serial devices in the device
 * directory, which take the lowest numbers left free. The index helpers fall back to 0, the "없음"
 * entry, for a value they do not recognise, and the value helpers save "0" for index 0 or an index
 * out of range.
 */
#include "terminal/setup/setting_lists.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "platform/serial/port_names.h"
#include "platform/text.h"

namespace ordovan {
namespace {

constexpr int kMaxComNumber = 256;
constexpr int kDefaultComCount = 50;

// The number of "COM<n>" (n 1 to kMaxComNumber), or 0.
int ComNumber(std::string_view name) {
  // "COM" plus one to three digits: "com12" gives 12, while "COM0" and "COM300" give 0.
  if (name.size() < 4 || name.size() > 6) return 0;
  // OR-ing 0x20 lowers ASCII capitals, so any mix of case matches.
  if ((name[0] | 0x20) != 'c' || (name[1] | 0x20) != 'o' || (name[2] | 0x20) != 'm') return 0;
  int n = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= kMaxComNumber ? n : 0;
}

// The mapped COM numbers and their devices, read from the configuration's own text (the
// snapshot looks keys up but does not list them).
std::map<int, std::string> Mapping(const platform::IniSnapshot& config) {
  std::map<int, std::string> out;
  std::string_view text = config.text();
  bool in_serial = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    platform::IniLine line = platform::ClassifyIniLine(raw);
    if (line.kind == platform::IniLine::kSection) {
      // Each character of the section name with bit 0x20 cleared must equal kSerialSection's, so
      // lower-case letters in the file still match; the size test keeps the comparison within six
      // characters.
      in_serial = line.name.size() == 6 &&
                  std::equal(line.name.begin(), line.name.end(), platform::kSerialSection,
                             [](char a, char b) { return (a & ~0x20) == b; });
      continue;
    }
    if (!in_serial || line.kind != platform::IniLine::kKey) continue;
    int n = ComNumber(line.name);
    // The first key of a number wins, as lookups have it.
    if (n > 0 && !line.value.empty()) out.emplace(n, std::string(line.value));
  }
  return out;
}

std::vector<std::string> DevicesIn(const std::string& dev_dir) {
  std::vector<std::string> out;
  DIR* dir = opendir(dev_dir.c_str());
  if (dir == nullptr) return out;
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    // The prefix must be followed by one or more digits and nothing else, so "ttyS" alone or
    // "ttyUSB0a" is left out.
    for (std::string_view prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
      if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
          std::all_of(name.begin() + prefix.size(), name.end(),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        out.push_back(dev_dir + "/" + std::string(name));
      }
    }
  }
  closedir(dir);
  // Sorted as strings, so "ttyUSB10" comes before "ttyUSB2"; this order decides which unmapped
  // device gets the lower free number.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ComLabel(int n) { return "COM" + std::to_string(n); }

}  // namespace

std::vector<PortEntry> PortList(const platform::IniSnapshot& config, bool with_kiosk,
                                const std::string& dev_dir) {
  std::vector<PortEntry> list;
  // Index 0 is always "없음", and the kiosk entry is index 1 when requested.
  list.push_back({KO("없음"), 0, false, ""});
  if (with_kiosk) list.push_back({KO("키오스크"), 0, true, ""});

  const std::map<int, std::string> mapped = Mapping(config);
  std::set<std::string> mapped_paths;
  for (const auto& [n, path] : mapped) mapped_paths.insert(path);
  std::set<int> numbers;
  for (const auto& [n, path] : mapped) numbers.insert(n);
  std::vector<std::string> unmapped;
  for (const std::string& path : DevicesIn(dev_dir)) {
    // A device that a COM number already names is listed only under that number.
    if (mapped_paths.count(path) != 0) continue;
    std::string_view name = std::string_view(path).substr(dev_dir.size() + 1);
    if (name.substr(0, 4) == "ttyS" && name.size() > 4 && name[4] >= '0' && name[4] <= '9') {
      // ttyS<k> becomes COM<k+1>, e.g. /dev/ttyS0 is COM1; if the configuration maps COM1 to
      // another device, ttyS0 joins the unmapped devices and gets a free number.
      int n = std::atoi(std::string(name.substr(4)).c_str()) + 1;
      // The default mapping names it, unless the configuration gave that number elsewhere.
      if (n <= kMaxComNumber && mapped.count(n) == 0) {
        numbers.insert(n);
        continue;
      }
    }
    unmapped.push_back(path);
  }
  // COM1 to COM50 are offered only when no mapping and no device was found at all.
  if (numbers.empty() && unmapped.empty()) {
    for (int n = 1; n <= kDefaultComCount; ++n) numbers.insert(n);
  }
  // The set keeps the numbers ascending and without repeats.
  for (int n : numbers) list.push_back({ComLabel(n), n, false, ""});
  int next = 1;
  for (const std::string& path : unmapped) {
    while (next <= kMaxComNumber && numbers.count(next) != 0) ++next;
    if (next > kMaxComNumber) break;
    numbers.insert(next);
    list.push_back({ComLabel(next) + " (" + path + ")", next, false, path});
  }
  return list;
}

int PortIndexOf(const std::vector<PortEntry>& list, const std::string& value) {
  for (size_t i = 0; i < list.size(); ++i) {
    // Only mapped or default entries can be selected by a stored value; "3" matches COM3, but "03"
    // matches nothing.
    if (list[i].number > 0 && list[i].unmapped_device.empty() &&
        ComLabel(list[i].number) == "COM" + value) {
      return static_cast<int>(i);
    }
  }
  // Falls through to index 0 when the list was built without the kiosk entry.
  if (!value.empty() && value[0] == 'K') {
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].kiosk) return static_cast<int>(i);
    }
  }
  return 0;
}

std::string PortValueOf(const PortEntry& entry) {
  if (entry.kiosk) return "K";
  // The "없음" entry saves "0" because its number is 0.
  return std::to_string(entry.number);
}

std::vector<std::string> BaudList() { return {KO("없음"), "9600", "38400", "57600", "115200"}; }

int BaudIndexOf(const std::string& value) {
  const std::vector<std::string> list = BaudList();
  // Starting at 1 keeps the "없음" label from matching a stored value.
  for (size_t i = 1; i < list.size(); ++i) {
    if (list[i] == value) return static_cast<int>(i);
  }
  return 0;
}

std::string BaudValueOf(int index) {
  const std::vector<std::string> list = BaudList();
  if (index <= 0 || index >= static_cast<int>(list.size())) return "0";
  return list[index];
}

std::vector<std::string> NoCvmList() {
  std::vector<std::string> list{KO("사용안함")};
  // Ten amounts, so the list has twelve entries: 0 is "사용안함", 1 to 10 the amounts and 11 the
  // special entry.
  for (int amount = 10000; amount <= 100000; amount += 10000) {
    list.push_back(std::to_string(amount));
  }
  list.push_back(KO("무서명특약"));
  return list;
}

int NoCvmIndexOf(const std::string& value) {
  const std::vector<std::string> list = NoCvmList();
  // The loop stops before the last entry, so only kNoCvmSpecial selects it, never its label.
  if (value == kNoCvmSpecial) return static_cast<int>(list.size()) - 1;
  for (size_t i = 1; i + 1 < list.size(); ++i) {
    if (list[i] == value) return static_cast<int>(i);
  }
  return 0;
}

std::string NoCvmValueOf(int index) {
  const std::vector<std::string> list = NoCvmList();
  if (index <= 0 || index >= static_cast<int>(list.size())) return "0";
  // The last entry saves the special value rather than its label.
  if (index == static_cast<int>(list.size()) - 1) return kNoCvmSpecial;
  return list[index];
}

}  // namespace ordovan
