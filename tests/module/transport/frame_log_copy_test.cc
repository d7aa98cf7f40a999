// What the module log keeps of device frames that carry card data, whole, cut, padded or
// malformed: never a card number, track 2 or PIN block, whatever the device or command.
#include "module/transport/frame_log_copy.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "module/transport/ic_commands.h"
#include "platform/ascii.h"
#include "tests/support/clear_text_search.h"

namespace cardelm {
namespace {

namespace ascii = platform::ascii;
using D = FrameDirection;
using testing_support::kTestPinBlock;

// kTrack2 begins with kPan, so a copy that hides the track must also hide its card-number prefix.
const std::string kPan = "4111111111111111";
const std::string kTrack2 = "4111111111111111=29121011234567890";

// Every field is led by FS, as in device answers.
std::string Fs(const std::vector<std::string>& fields) {
  std::string s;
  for (const std::string& f : fields) s += ascii::kFs + f;
  return s;
}

// One frame per family that carries card data, as the module sends or receives it.
struct Family {
  const char* name;
  FrameLog device;
  D direction;
  std::string frame;
};
// Each entry puts a card number, track, PIN block or card text where its family carries it. The
// list includes an unknown reader code and an unknown pad command, which have no row of their own
// and must still hide the data.
std::vector<Family> Families() {
  return {
      {"U4 PIN block to the reader", FrameLog::kIc, D::kSent,
       BuildIcRequest("U4", '0', '2', Fs({"00", kPan, "83" + std::string(16, 'K'), kTestPinBlock}),
                      "0210")},
      {"U7 card text to the reader", FrameLog::kIc, D::kSent,
       BuildIcRequest("U7", '0', '0', Fs({kTrack2}))},
      {"S8 cash card PIN block", FrameLog::kIc, D::kSent,
       BuildIcRequest("S8", '4', '2',
                      Fs({"SO20261214093000", "83KKKKKKKKKKKKKKKK", kTestPinBlock}))},
      {"U1 card read answer", FrameLog::kIc, D::kReceived,
       BuildFrame(0xEF, "U1030000" + Fs({"00", kTrack2, kPan}))},
      {"S5 chip answer", FrameLog::kIc, D::kReceived,
       BuildFrame(0xEF, "S5030000" + Fs({"00", kTrack2}))},
      {"S7 cash card answer", FrameLog::kIc, D::kReceived,
       BuildFrame(0xEF, "S7030000" + Fs({"00", kPan, "HONG GILDONG"}))},
      {"T2 status answer with a card in it", FrameLog::kIc, D::kReceived,
       BuildFrame(0xEF, "T2030000" + Fs({"00", kTrack2}))},
      {"unknown reader code", FrameLog::kIc, D::kReceived,
       BuildFrame(0xEF, "Q9030000" + Fs({"00", kTrack2}))},
      {"PIN entry with its card number", FrameLog::kSignPad, D::kSent,
       BuildFrame(0xA4, "16" + kPan + Fs({"PIN"}))},
      {"prepaid payment with the card identity", FrameLog::kSignPad, D::kSent,
       BuildFrame(0x22, "000001000" + Fs({"0000050000" + kPan}))},
      {"prepaid refund with the card identity", FrameLog::kSignPad, D::kSent,
       BuildFrame(0x25, "000001000" + Fs({"0000050000" + kPan}))},
      {"PIN answer", FrameLog::kSignPad, D::kReceived,
       BuildFrame(0xB4, "0016" + std::string(kTestPinBlock))},
      {"number answer", FrameLog::kSignPad, D::kReceived, BuildFrame(0xB3, "16" + kPan)},
      {"done answer of a control entry", FrameLog::kSignPad, D::kReceived,
       BuildFrame(0xF1, "16" + kPan)},
      {"contactless card answer", FrameLog::kSignPad, D::kReceived,
       BuildFrame(0x90, std::string(1, '\0') + kTrack2)},
      {"identity answer", FrameLog::kSignPad, D::kReceived, BuildFrame(0xBB, "16" + kPan)},
      {"signature start with a card for an amount", FrameLog::kSignPad, D::kSent,
       BuildFrame(0xA1, kTrack2)},
      {"unknown pad command", FrameLog::kSignPad, D::kSent, BuildFrame(0x77, kTrack2)},
  };
}

// Each shape rewrites a good frame, so the masking is tested without relying on a correct length,
// ETX or check byte.
struct Shape {
  const char* name;
  std::string (*bytes)(const std::string& frame);
};
const Shape kShapes[] = {
    {"whole", [](const std::string& f) { return f; }},
    {"bytes after the frame", [](const std::string& f) { return f + kTrack2 + kTestPinBlock; }},
    {"cut in the middle", [](const std::string& f) { return f.substr(0, f.size() / 2 + 8); }},
    {"length promising more",
     [](const std::string& f) {
       std::string g = f;
       // The length is high byte first, as in the empty-frame bytes, so 0x20 in byte 1 claims at
       // least 8192 bytes.
       g[1] = '\x20';
       return g;
     }},
    {"length promising less",
     [](const std::string& f) {
       std::string g = f;
       // This declares a length of 6, far shorter than these bodies, so most of the card data lies
       // past the stated end.
       g[1] = '\0';
       g[2] = '\x06';
       return g;
     }},
    {"no STX", [](const std::string& f) { return f.substr(1); }},
    {"oversized", [](const std::string& f) { return f + std::string(9000, '7') + kTrack2; }},
};

// Every family is tried in every shape. Besides the shared secret list, a run of eight 1s taken
// from the test card number must not appear.
TEST(FrameLogCopyTest, NoCardDataFromAnyFamilyInAnyShape) {
  for (const Family& family : Families()) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(family.name) + ", " + shape.name);
      const std::string copy =
          DeviceFrameLogCopy(family.device, family.direction, shape.bytes(family.frame));
      for (const std::string& secret : testing_support::TestCardSecrets()) {
        EXPECT_EQ(copy.find(secret), std::string::npos) << secret << " in " << copy;
      }
      EXPECT_EQ(copy.find("11111111"), std::string::npos) << copy;
    }
  }
}

TEST(FrameLogCopyTest, WhatEachRowShows) {
  // Commands without card data as they are.
  const std::string status = BuildIcRequest("T2", '3', '0', "");
  // Frames that carry no card data are copied byte for byte.
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kIc, D::kSent, status), status);
  const std::string presence = BuildFrame(0xA0, "27");
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kSignPad, D::kSent, presence), presence);
  // A card read answer: its first 18 bytes (header, result), then stars up to ETX and the
  // check byte.
  const std::string u1 = BuildFrame(0xEF, "U1030000" + Fs({"00", kPan}));
  // u1 is 34 bytes. The copy keeps bytes 0 to 17, stars the 14 bytes from 18 to 31, and keeps ETX
  // and the check byte at 32 and 33, so the size is unchanged.
  std::string shown = DeviceFrameLogCopy(FrameLog::kIc, D::kReceived, u1);
  ASSERT_EQ(shown.size(), u1.size());
  EXPECT_EQ(shown.substr(0, 18), u1.substr(0, 18));
  EXPECT_EQ(shown.substr(18, 14), std::string(14, '*'));
  EXPECT_EQ(shown.substr(32), u1.substr(32));
  // The number the customer typed: its count, not its digits.
  shown = DeviceFrameLogCopy(FrameLog::kSignPad, D::kReceived,
                             BuildFrame(0xB3,
                                        "04"
                                        "1234"));
  // The bytes from offset 4, after STX, the length and the command, keep the count "04" and star
  // the four digits.
  EXPECT_EQ(shown.substr(4, 6), "04****");
  // No row: length and command only.
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kSignPad, D::kSent, BuildFrame(0x77, kTrack2)),
            "[40 bytes, command 77]");
  // This reader frame is 4 + 8 + 2 = 14 bytes. For reader frames the summary adds the
  // two-character code after the command.
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kIc, D::kReceived, BuildFrame(0xEF, "Q9030000")),
            "[14 bytes, command EF Q9]");
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kIc, D::kReceived, kTrack2), "[34 bytes, command ??]");
  // Bytes past the length the frame gives: counted.
  EXPECT_EQ(DeviceFrameLogCopy(FrameLog::kSignPad, D::kSent, presence + "xyz"),
            presence + "[+3 bytes]");
}

}  // namespace
}  // namespace cardelm
