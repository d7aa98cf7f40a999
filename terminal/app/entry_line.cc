/*
 * Keeps a typed value and its masked display in step. Append adds to both, and DeleteOne and Clear
 * zero the bytes before removing them. ReplaceValue and TakeValue change only the value, so
 * afterwards the two may differ in length, and fullness is judged by the display alone.
 */
#include "terminal/app/entry_line.h"

#include "terminal/service/wipe.h"

namespace ordovan {
namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// A negative maximum becomes 0, and a line of 0 accepts no character.
EntryLine::EntryLine(int max_length, int display_mode)
    : max_length_(max_length < 0 ? 0 : max_length), display_mode_(display_mode) {
  // Room for the whole entry up front, so growing never leaves a copy behind unwiped.
  value_.reserve(static_cast<size_t>(max_length_) + 1);
  display_.reserve(static_cast<size_t>(max_length_) + 1);
}

EntryLine::~EntryLine() {
  Wipe(&value_);
  Wipe(&display_);
}

char EntryLine::Shown(char c, size_t index) const {
  // Non-digits are always masked.
  if (!IsDigit(c)) return '*';
  switch (display_mode_) {
    case 0:
      // Mode 0 shows the first four digits: "12345" shows as "1234*". Mode 1 masks all, and any
      // other mode shows all.
      return index < 4 ? c : '*';
    case 1:
      return '*';
    default:
      return c;
  }
}

bool EntryLine::Append(char c, bool from_keyboard) {
  if (display_.size() >= static_cast<size_t>(max_length_)) return false;
  display_.push_back(Shown(c, display_.size()));
  value_.push_back(c);
  // The mark is judged only when the 17th character comes from the keyboard. Any character other
  // than a digit or '=' sets it, and nothing here clears it again.
  if (from_keyboard && value_.size() == kSeparatorPosition) {
    char last = value_.back();
    if (!IsDigit(last) && last != '=') separator_ = true;
  }
  return true;
}

void EntryLine::DeleteOne() {
  if (display_.empty()) return;
  display_.back() = '\0';
  display_.pop_back();
  // The value can be shorter than the display after ReplaceValue or TakeValue, hence the check.
  if (!value_.empty()) {
    value_.back() = '\0';
    value_.pop_back();
  }
}

void EntryLine::Clear() {
  for (char& c : value_) c = '\0';
  for (char& c : display_) c = '\0';
  value_.clear();
  display_.clear();
}

void EntryLine::ReplaceValue(const std::string& value) {
  for (char& c : value_) c = '\0';
  value_.assign(value);
}

std::string EntryLine::TakeValue() {
  std::string out;
  // Reserving first means the copy is made once, into a buffer already large enough.
  out.reserve(value_.capacity());
  out.assign(value_);
  for (char& c : value_) c = '\0';
  value_.clear();
  return out;
}

}  // namespace ordovan
