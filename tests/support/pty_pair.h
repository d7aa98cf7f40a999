#ifndef TESTS_SUPPORT_PTY_PAIR_H_
#define TESTS_SUPPORT_PTY_PAIR_H_

#include <string>

namespace testing_support {

// A raw pseudo-terminal for tests that play the device end themselves. The slave stays
// open here too, so the module may open and close its end freely.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& path() const { return path_; }
  int master() const { return master_; }
  int slave() const { return slave_; }
  // Writes all bytes to the device end.
  void Send(const std::string& bytes);
  // Reads what arrives within `ms` (stops early once `want` bytes are there, if given).
  std::string Receive(int ms, size_t want = 0);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_PTY_PAIR_H_
