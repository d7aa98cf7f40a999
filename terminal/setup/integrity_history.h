#ifndef TERMINAL_SETUP_INTEGRITY_HISTORY_H_
#define TERMINAL_SETUP_INTEGRITY_HISTORY_H_

// The integrity history: the rows of one day's integrity log, and the day the history
// dialog looks at. Texts are CP949.

#include <string>
#include <vector>

namespace ordovan {

struct IntegrityRow {
  std::string time;     // "HH시 MM분 SS초"
  std::string how;      // "수동" or "자동"
  std::string outcome;  // "성공", "실패" or "오류"
  std::string name;     // model name, trailing blanks removed
  std::string version;
  bool failed = false;  // drawn red on yellow
};

// The rows of the IC (or RF) log of `yyyymmdd` in `home`. A bad date, a missing or
// unreadable file and a file without lines give no rows.
std::vector<IntegrityRow> LoadIntegrityHistory(const std::string& home, bool rf,
                                               const std::string& yyyymmdd);
// One log line as its row (columns by position: a 16-character name has no blank after it).
IntegrityRow IntegrityRowOf(const std::string& line);

// Calendar arithmetic on a YYYYMMDD date; the date itself when it is not one.
std::string ShiftDay(const std::string& yyyymmdd, int days);
// "2026년 12월 14일".
std::string DayButtonText(const std::string& yyyymmdd);
bool IsDay(const std::string& yyyymmdd);

}  // namespace ordovan

#endif  // TERMINAL_SETUP_INTEGRITY_HISTORY_H_
