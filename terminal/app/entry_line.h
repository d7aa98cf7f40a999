#ifndef TERMINAL_APP_ENTRY_LINE_H_
#define TERMINAL_APP_ENTRY_LINE_H_

#include <string>

namespace ordovan {

// What an on-screen entry window holds: the text as typed and the text as shown, which
// differ by the display mode. The typed text may be a card or identity number; it is wiped
// on every removal and when the line goes.
class EntryLine {
 public:
  EntryLine(int max_length, int display_mode);
  ~EntryLine();
  EntryLine(const EntryLine&) = delete;
  EntryLine& operator=(const EntryLine&) = delete;

  // Appends one character unless the line is full. `from_keyboard` marks keys (as opposed
  // to the window's own buttons): only those can set the separator mark. False when full.
  bool Append(char c, bool from_keyboard);
  void DeleteOne();
  void Clear();
  // A scanned code takes the place of whatever was typed; what is shown stays.
  void ReplaceValue(const std::string& value);
  // Hands the typed text over and empties the line.
  std::string TakeValue();

  const std::string& value() const { return value_; }
  const std::string& display() const { return display_; }
  bool separator() const { return separator_; }
  int max_length() const { return max_length_; }

  // The position at which a keyboard entry may carry the point card's separator.
  static constexpr size_t kSeparatorPosition = 17;

 private:
  char Shown(char c, size_t index) const;

  int max_length_;
  int display_mode_;
  std::string value_;
  std::string display_;
  bool separator_ = false;
};

}  // namespace ordovan

#endif  // TERMINAL_APP_ENTRY_LINE_H_
