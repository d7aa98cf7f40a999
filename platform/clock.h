#ifndef PLATFORM_CLOCK_H_
#define PLATFORM_CLOCK_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace platform {

// Broken-down local time, the form every log line, file name and message serial uses.
struct LocalTime {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
  int weekday = 4;  // 0 = Sunday

  std::string Date8() const;     // "YYYYMMDD"
  std::string Time6() const;     // "hhmmss"
  std::string LogStamp() const;  // "hh:mm:ss.mmm > "
};

// The clock seam. Production code takes a Clock& so tests can move time across midnight.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since the epoch.
  virtual int64_t NowMillis() const = 0;
  LocalTime Now() const { return ToLocal(NowMillis()); }
  static LocalTime ToLocal(int64_t epoch_millis);
};

class SystemClock : public Clock {
 public:
  int64_t NowMillis() const override;
};

// The process-wide system clock; code that has no clock injected uses this one.
Clock& DefaultClock();

// A clock that stands still until told to move.
class ManualClock : public Clock {
 public:
  explicit ManualClock(int64_t epoch_millis = 0) : now_(epoch_millis) {}
  int64_t NowMillis() const override { return now_.load(); }
  void Set(int64_t epoch_millis) { now_.store(epoch_millis); }
  // Local wall time; the date must be valid.
  void SetLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                int millisecond = 0);
  void Advance(int64_t millis) { now_.fetch_add(millis); }

 private:
  std::atomic<int64_t> now_;
};

// Epoch milliseconds of a local wall time.
int64_t LocalToEpochMillis(int year, int month, int day, int hour, int minute, int second,
                           int millisecond);

}  // namespace platform

#endif  // PLATFORM_CLOCK_H_
