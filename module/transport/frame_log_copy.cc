#include "module/transport/frame_log_copy.h"

#include <cstdint>
#include <cstdio>

#include "module/core/module_log.h"
#include "module/core/module_state.h"
#include "platform/ascii.h"
#include "platform/digit_runs.h"
#include "platform/wipe.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;

constexpr int kAll = -1;  // the whole frame may be shown
constexpr uint8_t kReaderCommand = 0xEF;

// A row: frames of `device` going `direction` with a command byte from `first` to `last`
// (and, for the reader's 0xEF frames, the code at bytes 4-5; empty for none) show their
// first `keep` bytes.
struct FrameMaskRow {
  FrameLog device;
  FrameDirection direction;
  uint8_t first, last;
  std::string_view code;
  int keep;
};

using D = FrameDirection;
constexpr FrameLog kIc = FrameLog::kIc;
constexpr FrameLog kPad = FrameLog::kSignPad;

// clang-format off
constexpr FrameMaskRow kFrameMasks[] = {
    // IC reader requests (0xEF, code at 4-5, header of 12 bytes). Status, time, settings,
    // selection and start commands carry nothing secret; U4 its PIN block from 16, U7 the
    // card text, L2 and L3 the mutual authentication blocks, S8 the cash card's PIN block
    // after its stamp, S9 the account PIN block.
    {kIc, D::kSent, 0xEF, 0xEF, "T1", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "T2", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "T3", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "T5", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "T6", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "T7", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "P1", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "S2", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "S5", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "S7", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "U3", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "U6", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "U8", kAll}, {kIc, D::kSent, 0xEF, 0xEF, "L1", kAll},
    {kIc, D::kSent, 0xEF, 0xEF, "U4", 16},   {kIc, D::kSent, 0xEF, 0xEF, "U7", 13},
    {kIc, D::kSent, 0xEF, 0xEF, "L2", 13},   {kIc, D::kSent, 0xEF, 0xEF, "L3", 13},
    {kIc, D::kSent, 0xEF, 0xEF, "S8", 31},   {kIc, D::kSent, 0xEF, 0xEF, "S9", 13},
    // IC reader answers. Card reads (U1, U2, S2) from 18, their chip answers (U5, S5) from
    // 16, the cash card's answers (S7-S9) from 18, the encrypted card text (U7) from 16, the
    // authentication answer (L2) from 19; selection lists, PIN requests and the card event
    // answers may carry part of a card number: from 13. Status, time and settings answers
    // as they are.
    {kIc, D::kReceived, 0xEF, 0xEF, "T1", kAll}, {kIc, D::kReceived, 0xEF, 0xEF, "T2", kAll},
    {kIc, D::kReceived, 0xEF, 0xEF, "T3", kAll}, {kIc, D::kReceived, 0xEF, 0xEF, "T5", kAll},
    {kIc, D::kReceived, 0xEF, 0xEF, "T6", kAll}, {kIc, D::kReceived, 0xEF, 0xEF, "T7", kAll},
    {kIc, D::kReceived, 0xEF, 0xEF, "P1", kAll}, {kIc, D::kReceived, 0xEF, 0xEF, "L1", kAll},
    {kIc, D::kReceived, 0xEF, 0xEF, "U6", kAll}, {kIc, D::kReceived, 0xEF, 0xEF, "U8", kAll},
    {kIc, D::kReceived, 0xEF, 0xEF, "U1", 18},   {kIc, D::kReceived, 0xEF, 0xEF, "U2", 18},
    {kIc, D::kReceived, 0xEF, 0xEF, "S2", 18},   {kIc, D::kReceived, 0xEF, 0xEF, "U5", 16},
    {kIc, D::kReceived, 0xEF, 0xEF, "S5", 16},   {kIc, D::kReceived, 0xEF, 0xEF, "S7", 18},
    {kIc, D::kReceived, 0xEF, 0xEF, "S8", 18},   {kIc, D::kReceived, 0xEF, 0xEF, "S9", 18},
    {kIc, D::kReceived, 0xEF, 0xEF, "U7", 16},   {kIc, D::kReceived, 0xEF, 0xEF, "L2", 19},
    {kIc, D::kReceived, 0xEF, 0xEF, "L3", 13},   {kIc, D::kReceived, 0xEF, 0xEF, "U3", 13},
    {kIc, D::kReceived, 0xEF, 0xEF, "U4", 13},   {kIc, D::kReceived, 0xEF, 0xEF, "IA", 13},
    {kIc, D::kReceived, 0xEF, 0xEF, "IB", 13},   {kIc, D::kReceived, 0xEF, 0xEF, "IC", 13},
    {kIc, D::kReceived, 0xEF, 0xEF, "ID", 13},   {kIc, D::kReceived, 0xEF, 0xEF, "IY", 13},
    {kIc, D::kReceived, 0xEF, 0xEF, "YO", 13},   {kIc, D::kReceived, 0xEF, 0xEF, "CD", 13},
    {kIc, D::kReceived, 0xEF, 0xEF, "ED", 13},
    // A reader's acknowledgement and refusals.
    {kIc, D::kReceived, 0x06, 0x06, {}, kAll},   {kIc, D::kReceived, 0x15, 0x15, {}, kAll},
    {kIc, D::kReceived, 0x1B, 0x1B, {}, kAll},   {kIc, D::kReceived, 0xBC, 0xBC, {}, kAll},
    // Sign pad commands: presence, signature start and finish, number entry, message,
    // currency and identity questions, control text as they are; the PIN entry (its card
    // number) and the reader log-on (its keys) header only. The contactless reader's and
    // the transit SAM's commands on the same port carry amounts, card identities (the
    // prepaid payments' and refunds' extended forms) and SAM data: header only.
    {kPad, D::kSent, 0xA0, 0xA3, {}, kAll},     {kPad, D::kSent, 0xA4, 0xA4, {}, 4},
    {kPad, D::kSent, 0xA5, 0xA5, {}, kAll},     {kPad, D::kSent, 0xA8, 0xA8, {}, kAll},
    {kPad, D::kSent, 0xAA, 0xAA, {}, kAll},     {kPad, D::kSent, 0xE1, 0xE1, {}, kAll},
    {kPad, D::kSent, 0xE2, 0xE2, {}, 4},        {kPad, D::kSent, 0x20, 0x3F, {}, 4},
    {kPad, D::kSent, 0x80, 0x8F, {}, 4},
    // Sign pad answers: acknowledgements, refusals, status, signature points and image,
    // the currency choice as they are; the number and the done answer their count only, the
    // PIN block not at all, the identity and log-on answers header only. Contactless and SAM
    // answers keep their header and first byte.
    {kPad, D::kReceived, 0x06, 0x06, {}, kAll}, {kPad, D::kReceived, 0x10, 0x10, {}, kAll},
    {kPad, D::kReceived, 0x15, 0x15, {}, kAll}, {kPad, D::kReceived, 0x1B, 0x1B, {}, kAll},
    {kPad, D::kReceived, 0xB1, 0xB2, {}, kAll}, {kPad, D::kReceived, 0xB8, 0xB8, {}, kAll},
    {kPad, D::kReceived, 0xBC, 0xBC, {}, kAll}, {kPad, D::kReceived, 0xEE, 0xEE, {}, kAll},
    {kPad, D::kReceived, 0xB3, 0xB3, {}, 6},    {kPad, D::kReceived, 0xF1, 0xF1, {}, 6},
    {kPad, D::kReceived, 0xB4, 0xB4, {}, 8},    {kPad, D::kReceived, 0xBB, 0xBB, {}, 4},
    {kPad, D::kReceived, 0xF2, 0xF2, {}, 4},    {kPad, D::kReceived, 0x30, 0x41, {}, 5},
    {kPad, D::kReceived, 0x90, 0x9F, {}, 5},
};
// clang-format on

constexpr size_t kHeader = 4;  // STX, two length bytes, command

const FrameMaskRow* FindFrameRow(FrameLog device, FrameDirection direction, uint8_t command,
                                 std::string_view code) {
  for (const FrameMaskRow& row : kFrameMasks) {
    if (row.device != device || row.direction != direction) continue;
    if (command < row.first || command > row.last) continue;
    if (!row.code.empty() && row.code != code) continue;
    return &row;
  }
  return nullptr;
}

bool CodeCharacter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string LengthAndCommand(size_t length, std::string_view frame) {
  char text[80];
  if (frame.size() < kHeader || static_cast<uint8_t>(frame[0]) != ascii::kStx) {
    std::snprintf(text, sizeof text, "[%zu bytes, command ??]", length);
  } else if (static_cast<uint8_t>(frame[3]) == kReaderCommand && frame.size() >= 6 &&
             CodeCharacter(frame[4]) && CodeCharacter(frame[5])) {
    std::snprintf(text, sizeof text, "[%zu bytes, command %02X %c%c]", length,
                  static_cast<uint8_t>(frame[3]), frame[4], frame[5]);
  } else {
    std::snprintf(text, sizeof text, "[%zu bytes, command %02X]", length,
                  static_cast<uint8_t>(frame[3]));
  }
  return text;
}

int LogKindOf(FrameLog device, FrameDirection direction) {
  if (device == FrameLog::kIc) return direction == D::kSent ? kLogIcSend : kLogIcRecv;
  return direction == D::kSent ? kLogSignPadSend : kLogSignPadRecv;
}

}  // namespace

std::string DeviceFrameLogCopy(FrameLog device, FrameDirection direction, std::string_view frame) {
  if (frame.size() < kHeader || static_cast<uint8_t>(frame[0]) != ascii::kStx) {
    return LengthAndCommand(frame.size(), frame);
  }
  const uint8_t command = static_cast<uint8_t>(frame[3]);
  const std::string_view code = frame.size() >= 6 ? frame.substr(4, 2) : std::string_view{};
  const FrameMaskRow* row = FindFrameRow(device, direction, command, code);
  if (row == nullptr) return LengthAndCommand(frame.size(), frame);

  // The frame as long as it says it is (STX, two length bytes, then that many, then the
  // check byte); whole when it ends in ETX and its check byte right there.
  const size_t declared =
      (static_cast<size_t>(static_cast<uint8_t>(frame[1])) << 8 | static_cast<uint8_t>(frame[2])) +
      4;
  const size_t size = std::min(frame.size(), declared);
  const bool whole =
      size == declared && size >= 6 && static_cast<uint8_t>(frame[size - 2]) == ascii::kEtx;
  std::string copy(frame.substr(0, size));
  const size_t keep = row->keep == kAll ? size : std::min(size, static_cast<size_t>(row->keep));
  const size_t end = whole ? size - 2 : size;
  for (size_t i = keep; i < end; ++i) {
    if (copy[i] != ascii::kFs) copy[i] = '*';
  }
  platform::StarCheckDigitRuns(&copy, kHeader, end);
  if (frame.size() > size) copy += "[+" + std::to_string(frame.size() - size) + " bytes]";
  return copy;
}

void LogDeviceFrame(FrameLog device, FrameDirection direction, int first, std::string_view frame) {
  std::string copy = DeviceFrameLogCopy(device, direction, frame);
  Log().Write(LogKindOf(device, direction), first, copy, static_cast<int>(copy.size()));
  platform::SecureWipe(&copy);
}

}  // namespace cardelm
