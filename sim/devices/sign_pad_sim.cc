/*
 * Simulates the sign pad on a pty device: each incoming frame is dispatched by its command byte
 * through a handler table filled in the constructor, and each handler records what the module
 * asked and queues answers on the device, which may be delayed and tagged. Signature and entry
 * answers carry tags, so a new start, a finish or the presence command cancels whatever is still
 * queued. A signature start schedules point reports from the configured script, draws the same
 * points into a 1024-byte image, and later encodes that image with a working key derived from the
 * start frame's key string. PIN entry derives a key the same way and answers with a PIN block. The
 * steering setters and getters take the device's recursive lock.
 */
#include "sim/devices/sign_pad_sim.h"

#include <cstdio>
#include <cstdlib>

#include "module/core/codecs.h"
#include "module/core/des_cipher.h"
#include "module/input/pin_block.h"
#include "module/input/sign_codec.h"
#include "platform/wipe.h"

namespace sim {
namespace {

// Command bytes the module sends to the pad; the block after these holds the command bytes of the
// pad's answers.
constexpr uint8_t kPresence = 0xA0;
constexpr uint8_t kSignStart = 0xA1;
constexpr uint8_t kSignFinish = 0xA2;
constexpr uint8_t kNumberEntry = 0xA3;
constexpr uint8_t kPinEntry = 0xA4;
constexpr uint8_t kShowMessage = 0xA5;
constexpr uint8_t kCurrency = 0xA8;
constexpr uint8_t kIdentity = 0xAA;
constexpr uint8_t kControlText = 0xE1;
constexpr uint8_t kLogon = 0xE2;

constexpr uint8_t kPointReport = 0xB1;
constexpr uint8_t kSignatureFrame = 0xB2;
constexpr uint8_t kNumberDone = 0xB3;
constexpr uint8_t kPinDone = 0xB4;
constexpr uint8_t kCurrencyAnswer = 0xB8;
constexpr uint8_t kIdentityAnswer = 0xBB;
constexpr uint8_t kGiveUpStatus = 0xBC;
constexpr uint8_t kQuestionDone = 0xF1;
constexpr uint8_t kLogonAnswer = 0xF2;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEsc = 0x1B;
// A point report with both coordinates set to this value tells the module the pad was cleared; its
// check byte is 0, since x ^ x is 0.
constexpr uint8_t kClearMark = 0xEE;

// The identity answer is always exactly this long: PadRight cuts or pads with spaces to reach it.
constexpr size_t kIdentitySize = 121;
constexpr size_t kKeyStringSize = 16;

// Answers that belong to one signature or one entry carry these tags, so a new command
// or the presence handshake (the module putting the pad back to idle) drops what is left.
constexpr char kSignTag[] = "sign";
constexpr char kEntryTag[] = "entry";

// Cuts to n characters first, then pads with spaces, so "AB" with n = 4 gives "AB  " and "ABCDEF"
// gives "ABCD".
std::string PadRight(const std::string& s, size_t n) {
  std::string r = s.substr(0, n);
  r.resize(n, ' ');
  return r;
}

// A missing field reads as empty, so short frames never index past the split result.
std::string Field(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? f[i] : std::string();
}

// A point report: STX, 0xB1, x, y, then the pen state and the exclusive-or of x and y.
std::string PointReport(int x, int y) {
  // The pen state is always 1. For x = 20, y = 40 the check byte is 20 ^ 40 = 60; coordinates are
  // masked to one byte.
  std::string r;
  r += kStx;
  r += static_cast<char>(kPointReport);
  r += static_cast<char>(x & 0xFF);
  r += static_cast<char>(y & 0xFF);
  r += static_cast<char>(0x01);
  r += static_cast<char>((x ^ y) & 0xFF);
  return r;
}

// Only pixels inside this box are drawn, so row 0 and columns 125 to 127 always stay blank.
bool Drawn(int x, int y) { return x >= 0 && x <= 124 && y >= 1 && y <= 59; }

// The image is 8 bands of 128 columns, and each byte holds 8 vertical pixels at bit y % 8. For
// example, (5, 10) sets bit 2 of byte 128 * 1 + 5 = 133.
void SetPixel(std::array<uint8_t, 1024>* image, int x, int y) {
  if (!Drawn(x, y)) return;
  (*image)[static_cast<size_t>(128 * (y / 8) + x)] |= static_cast<uint8_t>(1u << (y % 8));
}

// An integer Bresenham line: err tracks the combined x and negative y error, and both endpoints
// are plotted.
void DrawLine(std::array<uint8_t, 1024>* image, int x0, int y0, int x1, int y1) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (true) {
    SetPixel(image, x0, y0);
    if (x0 == x1 && y0 == y1) return;
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

// Maps the refusal ends to status-only frames; any other end gives an empty string.
std::string StatusFrame(EntryEnd end) {
  switch (end) {
    case EntryEnd::kRefuseNak:
      return SimFrame(kNak, "");
    case EntryEnd::kRefuseEsc:
      return SimFrame(kEsc, "");
    case EntryEnd::kGiveUp:
      return SimFrame(kGiveUpStatus, "");
    default:
      return std::string();
  }
}

}  // namespace

// 14 loop points form one stroke, then 12 underline points at y = 52 (x = 16 to 104 in steps of 8)
// start a second stroke, giving 26 points in all.
std::vector<PadPoint> TestSignaturePoints() {
  std::vector<PadPoint> p;
  // A loop like a capital letter, then an underline.
  const int loop[][2] = {{20, 40}, {24, 30}, {30, 20}, {38, 14}, {46, 16}, {50, 24}, {46, 32},
                         {38, 36}, {44, 42}, {52, 48}, {60, 44}, {66, 36}, {72, 30}, {80, 28}};
  bool first = true;
  for (const auto& xy : loop) {
    p.push_back({xy[0], xy[1], first});
    first = false;
  }
  for (int x = 16; x <= 104; x += 8) p.push_back({x, 52, x == 16});
  return p;
}

SignPadSim::SignPadSim(PtyDevice* device) : device_(device) {
  // Installs the masking copy below so traces never show card digits or PIN blocks in full.
  device_->SetTraceFilter(&SignPadSim::TraceCopy);
  // The identity fields are separated by 0x1C and padded to 121 bytes.
  identity_ = PadRight(
      "KSIM-SP300"
      "\x1C"
      "0107"
      "\x1C"
      "KSIMSP2026000001",
      kIdentitySize);
  // Seven answer fields; the empty fourth field makes LogonAnswer echo the module's terminal ID.
  logon_fields_ = {"00",      "KSIMDONGLE2026000001", "KSIMLOGON0000001", "", "123456", "01",
                   "LOGON OK"};
  handlers_[kPresence] = [this](const SimFrameIn&) {
    // The presence command puts the pad back to idle: whatever it was doing ends.
    device_->CancelTagged(kSignTag);
    device_->CancelTagged(kEntryTag);
    signing_ = false;
    // Answers ACK (0x06) while the pad is marked present, otherwise NAK.
    device_->Answer(SimFrame(present_ ? 0x06 : kNak, ""));
  };
  handlers_[kSignStart] = [this](const SimFrameIn& f) { StartSignature(f); };
  handlers_[kSignFinish] = [this](const SimFrameIn&) {
    // Counted even when no signature is running; in that case nothing is sent.
    ++finishes_;
    if (!signing_) return;
    // The customer's remaining strokes are cut short: the pad sends what it holds.
    device_->CancelTagged(kSignTag);
    // The signature frame follows 20 ms after the finish, built from whatever was drawn so far.
    SendSignatureFrame(20);
  };
  handlers_[kNumberEntry] = [this](const SimFrameIn& f) { StartEntry(f); };
  handlers_[kPinEntry] = [this](const SimFrameIn& f) { StartEntry(f); };
  handlers_[kControlText] = [this](const SimFrameIn& f) { StartEntry(f); };
  // Shown messages get no answer: fields 0 to 3 are the lines and field 4 is the time.
  handlers_[kShowMessage] = [this](const SimFrameIn& f) {
    std::vector<std::string> v = SplitFields(f.payload());
    PadShown s;
    for (size_t i = 0; i < 4; ++i) s.lines[i] = Field(v, i);
    s.time = Field(v, 4);
    shown_.push_back(std::move(s));
  };
  handlers_[kCurrency] = [this](const SimFrameIn& f) {
    dcc_request_ = f.payload();
    // Tagged as an entry so that a presence command or a new entry cancels a currency answer still
    // waiting.
    device_->Answer(SimFrame(kCurrencyAnswer, std::string(1, dcc_choice_)), entry_delay_ms_,
                    kEntryTag);
  };
  handlers_[kIdentity] = [this](const SimFrameIn&) {
    device_->Answer(SimFrame(kIdentityAnswer, identity_));
  };
  handlers_[kLogon] = [this](const SimFrameIn& f) { device_->Answer(LogonAnswer(f)); };
}

SignPadSim::~SignPadSim() {
  // The PIN and the signature key are wiped when the pad goes away.
  platform::SecureWipe(&pin_);
  platform::SecureWipe(key_.data(), key_.size());
}

void SignPadSim::OnFrame(const SimFrameIn& frame) {
  auto it = handlers_.find(frame.command());
  // Commands without a handler are ignored and get no answer.
  if (it != handlers_.end()) it->second(frame);
}

void SignPadSim::SetHandler(uint8_t command, CommandHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  handlers_[command] = std::move(handler);
}

void SignPadSim::SetPresent(bool present) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  present_ = present;
}

std::string SignPadSim::TraceCopy(char dir, const std::string& bytes) {
  // Frames under 6 bytes are passed through unchanged; otherwise the command sits at offset 3 and
  // its payload starts at offset 4.
  if (bytes.size() < 6) return bytes;
  std::string shown = bytes;
  const uint8_t command = static_cast<uint8_t>(bytes[3]);
  if (dir == '<' && command == kPinEntry) {
    // The input text is a card number: its first six characters only.
    size_t end = shown.find(kFs, 4);
    // Without an FS the mask runs up to the last two bytes, leaving the frame's trailer intact.
    if (end == std::string::npos) end = shown.size() - 2;
    for (size_t i = 4 + 6; i < end; ++i) shown[i] = '*';
  }
  if (dir == '>' && command == kPinDone) {
    // Masks offsets 8 to 23, the 16 PIN block characters after the "0016" count, and never touches
    // the last two bytes.
    for (size_t i = 8; i < 24 && i + 2 < shown.size(); ++i) shown[i] = '*';
  }
  return shown;
}

// ---- signature ----

void SignPadSim::SetSignature(SignatureScript script) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  script_ = std::move(script);
}

void SignPadSim::StartSignature(const SimFrameIn& frame) {
  ++starts_;
  device_->CancelTagged(kSignTag);
  std::vector<std::string> v = SplitFields(frame.payload());
  std::string head = Field(v, 0);
  key_string_ = head.substr(std::min<size_t>(2, head.size()), kKeyStringSize);
  sign_lines_[0] = head.size() > 2 + kKeyStringSize ? head.substr(2 + kKeyStringSize) : "";
  for (size_t i = 1; i < 4; ++i) sign_lines_[i] = Field(v, i);
  // If no key can be derived, key_ok_ stays false and the signature frame later carries no data.
  key_ok_ = cardelm::SignWorkingKeyFromKeyString(key_string_, key_.data());
  switch (script_.layout) {
    case SignLayout::kOneLine:
      one_line_ = true;
      break;
    case SignLayout::kFourLine:
      one_line_ = false;
      break;
    case SignLayout::kByLines:
      one_line_ = sign_lines_[1].empty() && sign_lines_[2].empty() && sign_lines_[3].empty();
      break;
  }
  image_.fill(0);
  signing_ = true;
  // A silent script schedules nothing: the image stays blank until AddPoints, and only a finish
  // produces a frame.
  if (script_.end == SignEnd::kSilent) return;

  std::vector<PadPoint> points = script_.points;
  // Sends the first half, then a clear mark, then all points again. With 26 points: 13 points, the
  // clear at first_ms + 13 intervals, and the full set starting one interval later.
  if (script_.clear_midway) {
    std::vector<PadPoint> first(points.begin(), points.begin() + points.size() / 2);
    SendPoints(first, script_.first_point_ms, script_.point_interval_ms);
    int at = script_.first_point_ms + static_cast<int>(first.size()) * script_.point_interval_ms;
    device_->Answer(PointReport(kClearMark, kClearMark), at, kSignTag);
    SendPoints(points, at + script_.point_interval_ms, script_.point_interval_ms);
  } else {
    SendPoints(points, script_.first_point_ms, script_.point_interval_ms);
  }
  // The image holds what the customer left on the pad: the full drawing (a clear midway
  // is followed by all the points again).
  image_.fill(0);
  const PadPoint* prev = nullptr;
  for (const PadPoint& p : points) {
    // Consecutive points are joined by a line unless the later one starts a new stroke.
    if (prev != nullptr && !p.stroke_start) {
      DrawLine(&image_, prev->x, prev->y, p.x, p.y);
    } else {
      SetPixel(&image_, p.x, p.y);
    }
    prev = &p;
  }
  // With a clear midway the points are counted twice, so the end always falls after the final
  // point. Without one, it falls one interval after the last point, plus end_delay_ms.
  const int last =
      script_.first_point_ms +
      static_cast<int>(points.size() * (script_.clear_midway ? 2 : 1)) * script_.point_interval_ms;
  const int end_at = last + script_.end_delay_ms;
  switch (script_.end) {
    case SignEnd::kSendByItself:
      SendSignatureFrame(end_at);
      break;
    case SignEnd::kRefuseNak:
      device_->Answer(SimFrame(kNak, ""), end_at, kSignTag);
      break;
    case SignEnd::kRefuseEsc:
      device_->Answer(SimFrame(kEsc, ""), end_at, kSignTag);
      break;
    case SignEnd::kGiveUp:
      device_->Answer(SimFrame(kGiveUpStatus, ""), end_at, kSignTag);
      break;
    default:
      break;
  }
}

// Point k is scheduled at first_ms + k * interval_ms, each tagged so a presence or restart drops
// the rest.
void SignPadSim::SendPoints(const std::vector<PadPoint>& points, int first_ms, int interval_ms) {
  int at = first_ms;
  for (const PadPoint& p : points) {
    device_->Answer(PointReport(p.x, p.y), at, kSignTag);
    at += interval_ms;
  }
}

void SignPadSim::AddPoints(const std::vector<PadPoint>& points, int interval_ms) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  // Points are sent from now and drawn onto the existing image without clearing it; the first
  // point is always plotted alone.
  SendPoints(points, 0, interval_ms);
  const PadPoint* prev = nullptr;
  for (const PadPoint& p : points) {
    if (prev != nullptr && !p.stroke_start) {
      DrawLine(&image_, prev->x, prev->y, p.x, p.y);
    } else {
      SetPixel(&image_, p.x, p.y);
    }
    prev = &p;
  }
}

void SignPadSim::ClearNow() {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  // Clears the image and sends the clear mark at once, under the signature tag.
  image_.fill(0);
  device_->Answer(PointReport(kClearMark, kClearMark), 0, kSignTag);
}

void SignPadSim::SendSignatureFrame(int extra_ms) {
  // Cleared first, so a later finish command sends no second frame.
  signing_ = false;
  std::string data;
  if (key_ok_) {
    std::string text;
    cardelm::SignImage image;
    std::copy(image_.begin(), image_.end(), image.begin());
    cardelm::EncodeSignDataWithKey(image, key_.data(), &text);
    cardelm::SecureBytes raw;
    // The encoder yields Base64 text, which is decoded back to raw bytes for the frame.
    cardelm::Base64DecodeStrict(text, &raw);
    data.assign(raw.begin(), raw.end());
  }
  // Recorded even when the key failed and the data is empty.
  last_image_ = image_;
  // The bytes before the length are the pad's own; the module does not read them.
  std::string payload = one_line_ ? std::string("S001") : std::string("S004KSIMSP300   ");
  // The data length is two bytes, high byte first: 300 bytes gives 0x01 0x2C.
  payload += static_cast<char>((data.size() >> 8) & 0xFF);
  payload += static_cast<char>(data.size() & 0xFF);
  payload += data;
  device_->Answer(SimFrame(kSignatureFrame, payload), extra_ms, kSignTag);
}

std::array<uint8_t, 1024> SignPadSim::last_image() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return last_image_;
}
int SignPadSim::signature_starts() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return starts_;
}
int SignPadSim::finish_requests() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return finishes_;
}
std::array<std::string, 4> SignPadSim::last_sign_lines() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return sign_lines_;
}
std::string SignPadSim::last_key_string() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return key_string_;
}

// ---- entries ----

void SignPadSim::SetPin(const std::string& pin) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  platform::SecureWipe(&pin_);
  pin_ = pin;
}
void SignPadSim::SetNumber(const std::string& digits) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  number_ = digits;
}
void SignPadSim::SetQuestionButton(int button) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  question_button_ = button;
}
void SignPadSim::SetNextEntryEnd(EntryEnd end) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  next_end_ = end;
}
void SignPadSim::SetEntryDelay(int ms) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  entry_delay_ms_ = ms;
}
PadEntryRequest SignPadSim::last_entry() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return entry_;
}
std::string SignPadSim::last_control_text() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return control_text_;
}

void SignPadSim::EndEntry(const std::string& answer) {
  EntryEnd end = next_end_;
  // The configured end applies to one entry only and is reset before anything is sent; kSilent
  // sends nothing.
  next_end_ = EntryEnd::kAnswer;
  if (end == EntryEnd::kSilent) return;
  device_->Answer(end == EntryEnd::kAnswer ? answer : StatusFrame(end), entry_delay_ms_, kEntryTag);
}

void SignPadSim::StartEntry(const SimFrameIn& frame) {
  // A new entry drops any entry answer still queued.
  device_->CancelTagged(kEntryTag);
  std::vector<std::string> v = SplitFields(frame.payload());
  const uint8_t command = frame.command();
  if (command == kControlText) {
    control_text_ = frame.payload();
    // A question without buttons asks nothing: the pad just shows it.
    if (control_text_.empty() || control_text_[0] == '0') return;
    // Only the last digit of the button counts: button 12 answers "00002".
    char digit = static_cast<char>('0' + (question_button_ % 10));
    EndEntry(SimFrame(kQuestionDone, std::string("0000") + digit));
    return;
  }
  PadEntryRequest r;
  r.command = command;
  if (command == kNumberEntry) {
    std::string head = Field(v, 0);
    r.mode = head.empty() ? 0 : head[0] - '0';
    r.max_length = head.size() >= 3 ? std::atoi(head.substr(1, 2).c_str()) : 0;
    r.lines[0] = head.size() > 3 ? head.substr(3) : "";
    for (size_t i = 1; i < 4; ++i) r.lines[i] = Field(v, i);
    entry_ = r;
    // The preset number is cut to the maximum (a negative maximum counts as 0), so maximum 4 with
    // "123456" answers "041234".
    std::string digits = number_.substr(0, static_cast<size_t>(std::max(r.max_length, 0)));
    char count[3];
    std::snprintf(count, sizeof count, "%02d", static_cast<int>(digits.size() % 100));
    EndEntry(SimFrame(kNumberDone, std::string(count) + digits));
    return;
  }
  // PIN entry: input text, FS, "83", key string, minimum, maximum, line 1, FS, lines 2-4.
  r.input_text = Field(v, 0);
  std::string head = Field(v, 1);
  if (head.size() >= 2 + kKeyStringSize + 4) {
    r.key_string = head.substr(2, kKeyStringSize);
    r.min_length = std::atoi(head.substr(2 + kKeyStringSize, 2).c_str());
    r.max_length = std::atoi(head.substr(2 + kKeyStringSize + 2, 2).c_str());
    r.lines[0] = head.substr(2 + kKeyStringSize + 4);
  }
  for (size_t i = 1; i < 4; ++i) r.lines[i] = Field(v, i + 1);
  entry_ = r;
  uint8_t key[8] = {};
  char block[17] = {};
  if (!cardelm::SignWorkingKeyFromKeyString(r.key_string, key)) {
    // A pad given a key string it cannot use refuses the entry.
    platform::SecureWipe(key, sizeof key);
    // Only a plain answer is turned into a NAK; a configured refusal or silence is kept.
    if (next_end_ == EntryEnd::kAnswer) next_end_ = EntryEnd::kRefuseNak;
    EndEntry(std::string());
    return;
  }
  // The block is 16 characters plus a terminator, answered after the "0016" count.
  cardelm::MakePinBlockWithKey(pin_, r.input_text, key, block);
  platform::SecureWipe(key, sizeof key);
  std::string answer = SimFrame(kPinDone, std::string("0016") + std::string(block, 16));
  // Every copy of the block and the answer is wiped once it is queued.
  platform::SecureWipe(block, sizeof block);
  EndEntry(answer);
  platform::SecureWipe(&answer);
}

// ---- messages, currency, identity, log-on ----

void SignPadSim::SetDccChoice(char choice) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  dcc_choice_ = choice;
}
std::string SignPadSim::last_dcc_request() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return dcc_request_;
}
void SignPadSim::SetIdentity(const std::string& bytes) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  identity_ = PadRight(bytes, kIdentitySize);
}
std::vector<PadShown> SignPadSim::shown() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return shown_;
}
void SignPadSim::SetLogonAnswer(std::vector<std::string> fields) {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  logon_fields_ = std::move(fields);
}
std::string SignPadSim::last_logon_request() const {
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  return logon_request_;
}

std::string SignPadSim::LogonAnswer(const SimFrameIn& request) {
  // The recursive lock allows this call even when the caller already holds the device lock.
  std::lock_guard<std::recursive_mutex> lock(device_->mu());
  logon_request_ = request.payload();
  std::vector<std::string> in = SplitFields(logon_request_);
  std::vector<std::string> out = logon_fields_;
  // Extra configured fields are dropped and missing ones become empty, so there are always seven.
  out.resize(7);
  // An unset terminal field echoes the terminal ID the module sent.
  if (out[3].empty()) out[3] = Field(in, 2);
  // The byte after the command byte is the pad's own and not part of any field.
  std::string payload = "0";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) payload += kFs;
    payload += out[i];
  }
  return SimFrame(kLogonAnswer, payload);
}

}  // namespace sim
