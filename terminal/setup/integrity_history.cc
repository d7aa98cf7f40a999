/*
 * One day's integrity log is read line by line, and each line is turned into a row by fixed column
 * positions. The date helpers accept only eight digits with month 1-12 and day 1-31. ShiftDay does
 * its arithmetic at noon UTC.
 */
#include "terminal/setup/integrity_history.h"

#include <cstdio>
#include <ctime>

#include "platform/text.h"
#include "terminal/service/readers/integrity_log.h"

namespace ordovan {
namespace {

// A field that starts past the end of the line is empty, and substr clamps a field cut short by
// the line's end.
std::string Field(const std::string& line, size_t at, size_t width) {
  if (at >= line.size()) return std::string();
  std::string s = line.substr(at, width);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Parse(const std::string& d, std::tm* tm) {
  // The day is only checked against 1-31, and timegm normalises it: ShiftDay("20260231", 0) gives
  // "20260303".
  if (d.size() != 8) return false;
  for (char c : d) {
    if (c < '0' || c > '9') return false;
  }
  *tm = std::tm();
  tm->tm_year = std::stoi(d.substr(0, 4)) - 1900;
  tm->tm_mon = std::stoi(d.substr(4, 2)) - 1;
  tm->tm_mday = std::stoi(d.substr(6, 2));
  tm->tm_hour = 12;
  return tm->tm_mon >= 0 && tm->tm_mon < 12 && tm->tm_mday >= 1 && tm->tm_mday <= 31;
}

}  // namespace

bool IsDay(const std::string& yyyymmdd) {
  std::tm tm;
  return Parse(yyyymmdd, &tm);
}

IntegrityRow IntegrityRowOf(const std::string& line) {
  IntegrityRow row;
  // Short lines are padded to six characters so the three two-character slices always exist; for
  // example "1234" becomes "1234  ".
  const std::string t = line.substr(0, 6) + std::string(6 - std::min<size_t>(6, line.size()), ' ');
  row.time = t.substr(0, 2) + KO("시 ") + t.substr(2, 2) + KO("분 ") + t.substr(4, 2) + KO("초");
  // Column 10 holds "M" for manual and anything else for automatic. In column 9, "S" means
  // success, "F" means failure, and any other value or a missing column reads as an error.
  row.how = line.size() > 10 && line[10] == 'M' ? KO("수동") : KO("자동");
  const char result = line.size() > 9 ? line[9] : ' ';
  row.outcome = result == 'S' ? KO("성공") : result == 'F' ? KO("실패") : KO("오류");
  row.failed = result == 'F';
  // The name fills columns 11-26 and the version fills columns 27-42.
  row.name = Field(line, 11, 16);
  row.version = Field(line, 27, 16);
  return row;
}

std::vector<IntegrityRow> LoadIntegrityHistory(const std::string& home, bool rf,
                                               const std::string& yyyymmdd) {
  std::vector<IntegrityRow> rows;
  if (!IsDay(yyyymmdd)) return rows;
  std::FILE* f = std::fopen(IntegrityLog::Path(home, rf, yyyymmdd).c_str(), "rb");
  if (f == nullptr) return rows;
  // A line longer than 1024 characters is read in pieces, and each piece becomes a row of its own.
  char buf[1025];
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    rows.push_back(IntegrityRowOf(line));
  }
  std::fclose(f);
  return rows;
}

std::string ShiftDay(const std::string& yyyymmdd, int days) {
  std::tm tm;
  if (!Parse(yyyymmdd, &tm)) return yyyymmdd;
  // Noon in UTC: no zone or summer time moves the day.
  std::time_t t = timegm(&tm) + static_cast<std::time_t>(days) * 86400;
  std::tm out;
  gmtime_r(&t, &out);
  char buf[16];
  // The modulo keeps each field within its width so the output fits the buffer; for example,
  // ShiftDay("20261231", 1) gives "20270101".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", (out.tm_year + 1900) % 10000,
                (out.tm_mon + 1) % 100, out.tm_mday % 100);
  return buf;
}

std::string DayButtonText(const std::string& yyyymmdd) {
  if (!IsDay(yyyymmdd)) return yyyymmdd;
  return yyyymmdd.substr(0, 4) + KO("년 ") + yyyymmdd.substr(4, 2) + KO("월 ") +
         yyyymmdd.substr(6, 2) + KO("일");
}

}  // namespace ordovan
