// The simulated sign pad on its pseudo-terminal, spoken to byte by byte as the module would.
#include "sim/devices/sign_pad_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "module/core/codecs.h"
#include "module/core/des_cipher.h"
#include "module/input/pin_block.h"
#include "module/input/sign_codec.h"
#include "sim/devices/device_sim.h"

namespace sim {
namespace {

// The same key string goes into the start and entry requests and is turned into the working key
// that decodes the signature.
const std::string kKey(cardelm::kSignKeyString);

// The module's end of a simulated device: raw, non-blocking reads with a deadline.
class Line {
 public:
  // If open fails fd_ stays -1 and the terminal calls fail, which ok() then reports; non-blocking
  // matters because Read waits through poll with its own deadline.
  explicit Line(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t;
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Line() { close(fd_); }
  bool ok() const { return fd_ >= 0; }
  void Send(uint8_t command, const std::string& payload) {
    std::string f = SimFrame(command, payload);
    ASSERT_EQ(write(fd_, f.data(), f.size()), static_cast<ssize_t>(f.size()));
  }
  // Reads exactly n bytes, or what came within `ms`.
  std::string Read(size_t n, int ms = 2000) {
    std::string out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      char buf[512];
      // Never more than the missing count is read, so bytes of a following frame stay in the
      // terminal for the next call.
      ssize_t r = read(fd_, buf, std::min(sizeof buf, n - out.size()));
      if (r > 0) out.append(buf, static_cast<size_t>(r));
    }
    return out;
  }
  // One device frame (header, then the length it announces).
  std::string ReadFrame(int ms = 2000) {
    std::string head = Read(3, ms);
    if (head.size() < 3) return head;
    // Bytes 1 and 2 of the header hold a big-endian length and one more byte follows the data, so
    // a header ending 0x00 0x05 means six more bytes and a nine-byte frame.
    size_t len = static_cast<uint8_t>(head[1]) * 256u + static_cast<uint8_t>(head[2]);
    return head + Read(len + 1, ms);
  }

 private:
  int fd_ = -1;
};

std::string SignStart(const std::string& l1, const std::string& l2 = "") {
  // The payload is "00", the key, the first line, kFs, the second line, kFs and one more kFs; with
  // one line the second is empty.
  return "00" + kKey + l1 + kFs + l2 + kFs + kFs;
}

class SignPadSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim_.Start());
    line_ = std::make_unique<Line>(sim_.SignPadPath());
    ASSERT_TRUE(line_->ok());
  }
  // Reads the point reports of a signature up to the next non-point bytes.
  int ReadPoints(std::string* rest) {
    int points = 0;
    while (true) {
      // Each point report is exactly six bytes starting with kStx and 0xB1; the first read that is
      // not one ends the loop and is handed back, holding whatever came within a second.
      std::string r = line_->Read(6, 1000);
      if (r.size() == 6 && r[0] == kStx && static_cast<uint8_t>(r[1]) == 0xB1) {
        ++points;
        continue;
      }
      *rest = r;
      return points;
    }
  }
  // The sign data of a signature frame whose length sits at `at`, decoded with the key.
  cardelm::SignImage Decode(const std::string& frame, size_t at) {
    // A two-byte big-endian length at `at` is followed by that many bytes of sign data and two
    // more bytes that must end the frame, so at 8 with length 256 the frame is 268 bytes.
    size_t n = static_cast<uint8_t>(frame[at]) * 256u + static_cast<uint8_t>(frame[at + 1]);
    EXPECT_EQ(at + 2 + n + 2, frame.size());
    uint8_t key[8];
    EXPECT_TRUE(cardelm::SignWorkingKeyFromKeyString(kKey, key));
    // The raw sign data is Base64-encoded first because the decoder takes the text form, and it
    // must return 1.
    cardelm::SignImage image{};
    EXPECT_EQ(cardelm::DecodeSignDataWithKey(
                  cardelm::Base64Encode(std::string_view(frame).substr(at + 2, n)), key, &image),
              1);
    return image;
  }

  DeviceSim sim_;
  std::unique_ptr<Line> line_;
};

TEST_F(SignPadSimTest, SignatureWithPointsThenFrameOnFinish) {
  line_->Send(0xA0, "27");
  std::string ack = line_->ReadFrame();
  ASSERT_GE(ack.size(), 4u);
  EXPECT_EQ(ack[3], 0x06);

  line_->Send(0xA1, SignStart("1004 KRW"));
  std::string rest;
  EXPECT_EQ(ReadPoints(&rest), static_cast<int>(TestSignaturePoints().size()));
  // A read that timed out comes back empty, so no signature frame was sent before the request.
  EXPECT_EQ(rest, "");  // nothing until the module asks for the signature
  line_->Send(0xA2, "");
  std::string frame = line_->ReadFrame();
  ASSERT_GT(frame.size(), 12u);
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 0xB2);
  // One line on the pad: the one-line layout, length at offset 8.
  cardelm::SignImage image = Decode(frame, 8);
  std::array<uint8_t, 1024> sent = sim_.pad().last_image();
  // The decoded 1024-byte image must match the one the simulator drew, byte for byte.
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), image.begin()));
  EXPECT_NE(std::count(image.begin(), image.end(), 0), 1024);  // something is drawn
  EXPECT_EQ(sim_.pad().last_sign_lines()[0], "1004 KRW");
  EXPECT_EQ(sim_.pad().last_key_string(), kKey);
}

TEST_F(SignPadSimTest, FourLineStartPutsTheLengthAtTwenty) {
  SignatureScript s;
  s.end = SignEnd::kSendByItself;
  s.clear_midway = true;
  sim_.pad().SetSignature(s);
  line_->Send(0xA1, SignStart("first", "second"));
  std::string rest;
  int points = ReadPoints(&rest);
  // Half the points, the clear report (counted here as a point report), all points again.
  EXPECT_EQ(points, static_cast<int>(s.points.size() / 2 + 1 + s.points.size()));
  ASSERT_EQ(rest.size(), 6u);
  size_t len = static_cast<uint8_t>(rest[1]) * 256u + static_cast<uint8_t>(rest[2]);
  // rest holds the first six bytes of the signature frame: 3 header bytes plus the length plus the
  // final byte make the whole frame, minus the six already read.
  std::string frame = rest + line_->Read(len + 4 - 6);
  ASSERT_GT(frame.size(), 24u);
  Decode(frame, 20);
}

TEST_F(SignPadSimTest, SignatureEndings) {
  struct Case {
    SignEnd end;
    uint8_t status;  // 0: nothing at all
  } cases[] = {{SignEnd::kRefuseNak, 0x15},
               {SignEnd::kRefuseEsc, 0x1B},
               {SignEnd::kGiveUp, 0xBC},
               {SignEnd::kSilent, 0}};
  for (const Case& c : cases) {
    SignatureScript s;
    s.end = c.end;
    s.points.resize(3);
    sim_.pad().SetSignature(s);
    line_->Send(0xA1, SignStart("x"));
    std::string rest;
    // Refusals and give-up send their points, then a six-byte frame whose byte 3 is the status;
    // the silent ending sends neither.
    EXPECT_EQ(ReadPoints(&rest), c.status == 0 ? 0 : 3);
    if (c.status == 0) {
      EXPECT_EQ(rest, "");
    } else {
      ASSERT_EQ(rest.size(), 6u);
      EXPECT_EQ(static_cast<uint8_t>(rest[3]), c.status);
    }
  }
}

TEST_F(SignPadSimTest, PinEntryAnswersARealPinBlockAndTheTraceHidesIt) {
  const std::string card = "9411111111111111";
  sim_.pad().SetPin("4321");
  // The "0106" part is taken as a minimum of 1 and a maximum of 6 digits, as last_entry shows
  // below.
  line_->Send(0xA4, card + kFs + "83" + kKey + "0106" + "PIN" + kFs + kFs + kFs + kFs + "00");
  std::string frame = line_->ReadFrame();
  // 26 bytes: the 3-byte header, status 0xB4 at 3, the 16-character PIN block from offset 8, then
  // the trailing bytes.
  ASSERT_EQ(frame.size(), 26u);
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 0xB4);
  std::string block = frame.substr(8, 16);
  std::string pin;
  // Decoding the block against the card number gives back the four-digit PIN.
  ASSERT_EQ(cardelm::DecodePinBlock(block, card, &pin), 4);
  EXPECT_EQ(pin, "4321");
  PadEntryRequest r = sim_.pad().last_entry();
  EXPECT_EQ(r.min_length, 1);
  EXPECT_EQ(r.max_length, 6);
  EXPECT_EQ(r.lines[0], "PIN");
  std::string trace = sim_.trace().Dump();
  EXPECT_EQ(trace.find(card), std::string::npos);
  EXPECT_EQ(trace.find(block), std::string::npos);
  // The trace keeps the first six digits of the card and stars the other ten.
  EXPECT_NE(trace.find("941111**********"), std::string::npos);
}

TEST_F(SignPadSimTest, EntriesMessagesCurrencyIdentityAndLogon) {
  sim_.pad().SetNumber("0105551234");
  line_->Send(0xA3, std::string("008") + "number" + kFs + kFs + kFs + kFs + "00");
  std::string frame = line_->ReadFrame();
  // The "008" request caps the answer: it carries "08" and only the first eight of the ten preset
  // digits.
  EXPECT_EQ(frame.substr(3, 11),
            "\xB3"
            "0801055512");

  sim_.pad().SetNextEntryEnd(EntryEnd::kGiveUp);
  line_->Send(0xA3, std::string("016") + "n" + kFs + kFs + kFs + kFs + "00");
  frame = line_->ReadFrame();
  // A given-up entry answers with 0xBC, the same status as a given-up signature.
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 0xBC);

  sim_.pad().SetQuestionButton(3);
  line_->Send(0xE1, std::string("2") + kFs + "1" + kFs + "title");
  frame = line_->ReadFrame();
  ASSERT_EQ(frame.size(), 11u);
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 0xF1);
  EXPECT_EQ(frame[8], '3');
  line_->Send(0xE1, std::string("0") + kFs + "1");  // no buttons: nothing comes back
  EXPECT_EQ(line_->Read(1, 300), "");

  line_->Send(0xA5, std::string("a") + kFs + "b" + kFs + "c" + kFs + "d" + kFs + "07");
  sim_.pad().SetDccChoice('2');
  line_->Send(
      0xA8, std::string("l1") + kFs + "l2" + kFs + "l3" + kFs + "USD " + kFs + "KRW " + kFs + "10");
  // The 0xA5 message got no answer, since the next frame read is already the 0xB8 choice.
  frame = line_->ReadFrame();
  EXPECT_EQ(frame.substr(3, 2),
            "\xB8"
            "2");
  // shown() kept the 0xA5 message with its four lines and the time field "07".
  ASSERT_EQ(sim_.pad().shown().size(), 1u);
  EXPECT_EQ(sim_.pad().shown()[0].lines[3], "d");
  EXPECT_EQ(sim_.pad().shown()[0].time, "07");

  line_->Send(0xAA, "");
  frame = line_->ReadFrame();
  // The identity answer is a fixed 4 + 121 + 2 = 127 bytes, with the model name right after the
  // status.
  EXPECT_EQ(frame.size(), 4u + 121u + 2u);
  EXPECT_EQ(frame.substr(3, 11),
            "\xBB"
            "KSIM-SP300");

  // The log-on is answered on a reader's port as well.
  Line reader(sim_.ReaderPath(1));
  reader.Send(0xE2, std::string("01") + kFs + "1234567890" + kFs + "T000000001" + kFs + "F");
  frame = reader.ReadFrame();
  ASSERT_GT(frame.size(), 6u);
  EXPECT_EQ(static_cast<uint8_t>(frame[3]), 0xF2);
  // Dropping five leading and two trailing bytes leaves the fields, seven of them, the fourth
  // echoing the terminal id sent.
  std::vector<std::string> f = SplitFields(frame.substr(5, frame.size() - 7));
  ASSERT_EQ(f.size(), 7u);
  EXPECT_EQ(f[3], "T000000001");
}

TEST(SignPadSimControlTest, PadControlLines) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  struct Case {
    const char* line;
    const char* reply_starts;
  } cases[] = {
      {"sign auto", "ok"},
      {"sign sideways", "error"},
      {"sign-points 2", "ok"},
      {"sign-points 99", "error"},
      {"sign-clear on", "ok"},
      {"sign-more", "ok"},
      {"pin 4321", "ok"},
      {"pin 12a4", "error"},
      {"number 0101234", "ok"},
      {"button 2", "ok"},
      {"button 7", "error"},
      {"entry nak", "ok"},
      {"entry later", "error"},
      {"dcc 1", "ok"},
      {"dcc", "error"},
      {"padinfo PAD-X", "ok"},
      {"shown", ""},
  };
  for (const Case& c : cases) {
    // The "shown" case has an empty prefix, which rfind at 0 always matches, so it only checks
    // that the line is answered.
    EXPECT_EQ(sim.Control(c.line).rfind(c.reply_starts, 0), 0u) << c.line;
  }
}

}  // namespace
}  // namespace sim
