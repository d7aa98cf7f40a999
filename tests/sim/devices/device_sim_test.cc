// The simulator's own parts: framing, control lines, configuration output.
#include "sim/devices/device_sim.h"

#include "gtest/gtest.h"
#include "platform/ini/ini_file.h"
#include "tests/support/temp_home.h"

namespace sim {
namespace {

// The fed stream is two noise bytes, the whole frame a, a copy of another frame with its last byte
// flipped, and only the first three bytes of b; Next must hand these out in that order and then
// wait for the rest of b.
TEST(SimFrameTest, SplitterFindsFramesInNoise) {
  FrameSplitter s;
  std::string a = SimFrame(0xEF, "T2030030");
  std::string b = SimFrame(0xA0, "27");
  std::string bad = SimFrame(0xA0, "10");
  bad.back() ^= 1;
  s.Feed("xx" + a + bad + b.substr(0, 3));
  SimFrameIn f;
  std::string noise;
  ASSERT_TRUE(s.Next(&f, &noise));
  // Bytes in front of a frame's start come back through the noise argument, not inside the frame.
  EXPECT_EQ(noise, "xx");
  EXPECT_EQ(f.bytes, a);
  EXPECT_TRUE(f.bcc_ok);
  EXPECT_EQ(f.payload(), "T2030030");
  ASSERT_TRUE(s.Next(&f, &noise));
  // The frame with the flipped byte is still returned, only marked by bcc_ok, so the caller sees
  // it instead of losing it.
  EXPECT_FALSE(f.bcc_ok);
  EXPECT_FALSE(s.Next(&f, &noise));  // b is not complete yet
  // The splitter kept b's first three bytes buffered, so the remainder completes it.
  s.Feed(b.substr(3));
  ASSERT_TRUE(s.Next(&f, &noise));
  EXPECT_EQ(f.command(), 0xA0);
  // A length past any frame the devices take is skipped byte by byte.
  s.Feed(std::string("\x02\xFF\xFF", 3) + a);
  // The three bytes in front of a are not taken as a frame; a is still found whole behind them.
  ASSERT_TRUE(s.Next(&f, &noise));
  EXPECT_EQ(f.bytes, a);
}

TEST(DeviceSimControlTest, ControlLines) {
  DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  struct Case {
    const char* line;
    const char* reply_starts;
  } cases[] = {
      {"insert visa", "ok"},
      {"insert nosuchcard", "error"},
      {"swipe visa-nochip reader2", "ok"},
      {"phone jcb", "ok"},
      {"qr", "error"},
      {"qrline reader2: a text with blanks", "ok"},
      {"qrline reader2", "error"},
      {"remove", "ok"},
      {"refuse 15 pad", "ok"},
      {"refuse 99", "error"},
      {"slow 100 reader2", "ok"},
      {"corrupt", "ok"},
      {"half pad", "ok"},
      {"silent off", "ok"},
      {"result X2", "ok"},
      {"integrity fail rf", "ok"},
      {"frobnicate", "error"},
      {"help", "commands"},
      {"cards", "visa 411111******1111"},
  };
  for (const Case& c : cases) {
    // rfind with position 0 matches only at the start, so each reply need only begin with the
    // expected word.
    EXPECT_EQ(sim.Control(c.line).rfind(c.reply_starts, 0), 0u) << c.line;
  }
  EXPECT_NE(sim.Control("paths").find(sim.ReaderPath(2)), std::string::npos);
}

TEST(DeviceSimControlTest, WritesTheConfiguration) {
  testing_support::TempDir dir;
  DeviceSim sim;
  ASSERT_TRUE(sim.Start());
  const std::string ini = dir.File("CardelmCfg.ini");
  testing_support::WriteFile(ini, "[CONFIG]\nTYPE=TEST\n");
  // Ports 5 and 7 become SERIAL COM5 and COM7 holding the device paths, the 0 leaves READER_PORT2
  // unset, and the TYPE already in the file survives the rewrite.
  ASSERT_TRUE(sim.WriteConfig(ini, 5, 0, 7, true));
  platform::IniSnapshot snap = platform::IniSnapshot::Load(ini);
  EXPECT_EQ(snap.GetString("SERIAL", "COM5", "", 256), sim.ReaderPath(1));
  EXPECT_EQ(snap.GetString("SERIAL", "COM7", "", 256), sim.SignPadPath());
  EXPECT_EQ(snap.GetString("CONFIG", "READER_PORT", "", 16), "5");
  EXPECT_EQ(snap.GetString("CONFIG", "READER_PORT2", "none", 16), "none");
  EXPECT_EQ(snap.GetString("CONFIG", "TYPE", "", 16), "TEST");
  // A new file gets TYPE so the module accepts it.
  const std::string fresh = dir.File("new.ini");
  // With the last argument false READER_PORT is left out, while the COM5 path is still written.
  ASSERT_TRUE(sim.WriteConfig(fresh, 5, 0, 0, false));
  snap = platform::IniSnapshot::Load(fresh);
  EXPECT_EQ(snap.GetString("CONFIG", "TYPE", "", 16), "TEST");
  EXPECT_EQ(snap.GetString("CONFIG", "READER_PORT", "none", 16), "none");
  EXPECT_EQ(snap.GetString("SERIAL", "COM5", "", 256), sim.ReaderPath(1));
}

}  // namespace
}  // namespace sim
