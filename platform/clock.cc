/*
 * Converts epoch milliseconds to broken-down local time and back, prints that time as fixed-width
 * date, time and log-stamp texts, and supplies the process-wide system clock. Clock::Now passes
 * NowMillis through ToLocal, so a ManualClock set with SetLocal goes out and comes back through
 * the same local time zone as the system clock.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>

namespace platform {

std::string LocalTime::Date8() const {
  char buf[16];
  // Each modulo caps a field at its printed width so the text always fits the buffer; a year of
  // 12345 prints as "2345".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year % 10000, month % 100, day % 100);
  return buf;
}

std::string LocalTime::Time6() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", hour % 100, minute % 100, second % 100);
  return buf;
}

std::string LocalTime::LogStamp() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d > ", hour % 100, minute % 100, second % 100,
                millisecond % 1000);
  return buf;
}

LocalTime Clock::ToLocal(int64_t epoch_millis) {
  time_t secs = static_cast<time_t>(epoch_millis / 1000);
  int64_t ms = epoch_millis % 1000;
  // Integer division truncates toward zero, so -1500 gives secs -1 and ms -500; moving to secs -2
  // and ms 500 names the right second.
  if (ms < 0) {
    ms += 1000;
    --secs;
  }
  struct tm tmv {};
  localtime_r(&secs, &tmv);
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.millisecond = static_cast<int>(ms);
  t.weekday = tmv.tm_wday;
  return t;
}

int64_t SystemClock::NowMillis() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Clock& DefaultClock() {
  static SystemClock clock;
  return clock;
}

int64_t LocalToEpochMillis(int year, int month, int day, int hour, int minute, int second,
                           int millisecond) {
  struct tm tmv {};
  tmv.tm_year = year - 1900;
  tmv.tm_mon = month - 1;
  tmv.tm_mday = day;
  tmv.tm_hour = hour;
  tmv.tm_min = minute;
  tmv.tm_sec = second;
  // A value of -1 lets mktime decide whether daylight saving applies at that wall time, instead of
  // taking it as given.
  tmv.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tmv)) * 1000 + millisecond;
}

void ManualClock::SetLocal(int year, int month, int day, int hour, int minute, int second,
                           int millisecond) {
  Set(LocalToEpochMillis(year, month, day, hour, minute, second, millisecond));
}

}  // namespace platform
