/*
 * A test double for Readers in which each of the three reader kinds (main "1", second "2", RF
 * "rf") is a Reader whose answers are public fields a test sets. Every Status, SetTime, Integrity
 * and Init call appends "<operation> <name>" to the shared calls list through the reader's owner
 * pointer, so a test can check the order of calls across readers. The other Readers operations
 * answer -1 and record nothing.
 */
#ifndef TESTS_TERMINAL_SERVICE_READERS_FAKE_READERS_H_
#define TESTS_TERMINAL_SERVICE_READERS_FAKE_READERS_H_

#include <map>
#include <string>
#include <vector>

#include "terminal/service/readers/reader_operations.h"

namespace ordovan {

// Readers whose answers a test sets; every call is recorded ("status 1", "time 1", ...).
class FakeReaders : public Readers {
 public:
  struct Reader : ReaderOperations {
    int status = 1;
    int set_time = 1;
    std::vector<int> integrity{1};  // one answer per check; the last one repeats
    ReaderStatus answer{.hw = " ",
                        .status1 = " ",
                        .status2 = " ",
                        .name = "KSIM-IC100",
                        .version = "1203",
                        .module_id = "KSIMM00001"};
    FakeReaders* owner = nullptr;
    std::string name;

    int Status(ReaderStatus* out) override {
      owner->calls.push_back("status " + name);
      // The answer is copied out only on success (1 or more); on a failure code the caller's
      // ReaderStatus is left as it was.
      if (status >= 1) *out = answer;
      return status;
    }
    int SetTime() override {
      owner->calls.push_back("time " + name);
      return set_time;
    }
    int Integrity() override {
      owner->calls.push_back("integrity " + name);
      // Answers are consumed front first while more than one is left, so {-152, 1} gives -152,
      // then 1 on every later check.
      int result = integrity.front();
      if (integrity.size() > 1) integrity.erase(integrity.begin());
      return result;
    }
    int Init() override {
      owner->calls.push_back("init " + name);
      return 1;
    }
  };
  FakeReaders() {
    const std::pair<ReaderKind, const char*> names[] = {
        {ReaderKind::kMain, "1"}, {ReaderKind::kSecond, "2"}, {ReaderKind::kRf, "rf"}};
    for (const auto& [kind, name] : names) {
      // Each reader needs its owner and name before its first call, since every recorded operation
      // goes through owner.
      readers[kind].owner = this;
      readers[kind].name = name;
    }
  }
  ReaderOperations& Of(ReaderKind kind) override { return readers[kind]; }
  int SettingDevice(const std::string&, const std::string&) override { return -1; }
  int CardExhaustSetTime(int, int, int, const std::string&, const std::string&,
                         std::string*) override {
    return -1;
  }
  int SecondReaderCard(const std::string&, int, std::string*) override { return -1; }

  std::map<ReaderKind, Reader> readers;
  std::vector<std::string> calls;
};

}  // namespace ordovan

#endif  // TESTS_TERMINAL_SERVICE_READERS_FAKE_READERS_H_
