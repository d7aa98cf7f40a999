// The termios port on a pseudo-terminal.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/serial/serial_port.h"
#include "tests/support/pty_pair.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Opened on the pseudo-terminal and set to 115200 8N1.
::testing::AssertionResult OpenRaw(SerialPort& port, const testing_support::PtyPair& dev) {
  std::string error;
  if (!port.Open(dev.path(), &error)) return ::testing::AssertionFailure() << "open: " << error;
  if (!port.Configure(115200, 8, 'N', 1, &error)) {
    return ::testing::AssertionFailure() << "configure: " << error;
  }
  return ::testing::AssertionSuccess();
}

TEST(SerialPortTest, SpeedNames) {
  EXPECT_EQ(SpeedForName("33600"), static_cast<speed_t>(B38400));
  EXPECT_EQ(SpeedForName("28800"), static_cast<speed_t>(B38400));
  EXPECT_EQ(SpeedForName("PCI_500K"), static_cast<speed_t>(B500000));
  EXPECT_EQ(SpeedForName("115200 "), 0u);
  EXPECT_EQ(SpeedForName(""), 0u);
  EXPECT_EQ(SpeedToRate(B38400), 38400);
}

TEST(SerialPortTest, ReadTimeouts) {
  testing_support::PtyPair dev;
  SerialPort port;
  ASSERT_TRUE(OpenRaw(port, dev));
  char buf[16];

  // Nothing arrives: the overall timeout (plus 1 ms per byte asked for).
  port.SetTimeouts(200, 100);
  auto t = Clock::now();
  EXPECT_EQ(port.Read(buf, 10), 0);
  EXPECT_GE(MsSince(t), 200);
  EXPECT_LT(MsSince(t), 600);

  // A few bytes and then silence: the inter-byte timeout ends the read early.
  port.SetTimeouts(3000, 100);
  dev.Send("abc");
  t = Clock::now();
  EXPECT_EQ(port.Read(buf, 10), 3);
  EXPECT_LT(MsSince(t), 1000);

  // Everything asked for is there: no waiting at all.
  dev.Send("0123456789");
  t = Clock::now();
  EXPECT_EQ(port.Read(buf, 10), 10);
  EXPECT_LT(MsSince(t), 100);
}

TEST(SerialPortTest, LineSettingsAreAppliedWhateverTheLineHadBefore) {
  // An open that finds the settings in place leaves them; one that finds them changed (by
  // another program, or an open at another speed) sets them again.
  testing_support::PtyPair dev;
  auto line = [&] {
    int fd = ::open(dev.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    tcgetattr(fd, &tio);
    ::close(fd);
    return tio;
  };
  // (A pseudo-terminal keeps no parity or character size, so the speed tells the opens apart.)
  struct Step {
    int baud;
    speed_t speed;
  } steps[] = {{115200, B115200}, {115200, B115200}, {9600, B9600}, {115200, B115200}};
  for (const Step& step : steps) {
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.Open(dev.path(), &error)) << error;
    ASSERT_TRUE(port.Configure(step.baud, 8, 'N', 1, &error)) << error;
    port.Close();
    termios tio = line();
    EXPECT_EQ(cfgetospeed(&tio), step.speed) << step.baud;
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u) << step.baud;
  }
  // Another program puts the line back into cooked mode: the next open makes it raw again.
  {
    int fd = ::open(dev.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    tcgetattr(fd, &tio);
    tio.c_lflag |= ICANON | ECHO;
    cfsetospeed(&tio, B9600);
    tcsetattr(fd, TCSANOW, &tio);
    ::close(fd);
  }
  SerialPort port;
  ASSERT_TRUE(OpenRaw(port, dev));
  port.Close();
  termios tio = line();
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
}

// After a reset the reader's old answers are dropped, the reset itself must still go out:
// the input purge keeps what was written, where the full purge may lose it.
TEST(SerialPortTest, InputPurgeDropsWhatCameInAndKeepsWhatWasWritten) {
  testing_support::PtyPair dev;
  SerialPort port;
  ASSERT_TRUE(OpenRaw(port, dev));
  port.SetTimeouts(100, 50);
  dev.Send("stale answer");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(port.Write("RESET", 5, 1000));
  port.PurgeInput();
  EXPECT_EQ(dev.Receive(1000, 5), "RESET");
  char buf[16];
  EXPECT_EQ(port.Read(buf, sizeof buf), 0);  // the stale answer is gone
  dev.Send("fresh");
  EXPECT_EQ(port.Read(buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "fresh");
}

// A device sends a frame's header and body at once and the reader reads them apart: the
// bytes one read takes past its count serve the next read, and purges and closes drop them.
TEST(SerialPortTest, BytesReadAheadServeTheNextReadUntilDropped) {
  testing_support::PtyPair dev;
  SerialPort port;
  ASSERT_TRUE(OpenRaw(port, dev));
  port.SetTimeouts(200, 50);
  dev.Send("HEADERbody of the frame");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char buf[64];
  ASSERT_EQ(port.Read(buf, 6), 6);
  EXPECT_EQ(std::string(buf, 6), "HEADER");
  ASSERT_EQ(port.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "body");
  // A read for more than what was read ahead takes the rest from the line.
  dev.Send(" and more");
  ASSERT_EQ(port.Read(buf, 22), 22);
  EXPECT_EQ(std::string(buf, 22), " of the frame and more");

  for (const char* drop : {"input purge", "full purge", "close"}) {
    SCOPED_TRACE(drop);
    dev.Send("stale answer");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(port.Read(buf, 2), 2);  // the rest of it is held
    if (std::string(drop) == "input purge") port.PurgeInput();
    if (std::string(drop) == "full purge") port.Purge();
    if (std::string(drop) == "close") {
      port.Close();
      ASSERT_TRUE(OpenRaw(port, dev));
      port.SetTimeouts(200, 50);
    }
    EXPECT_EQ(port.Read(buf, 5), 0);  // nothing of the stale answer
    dev.Send("fresh");
    ASSERT_EQ(port.Read(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "fresh");
  }
}

TEST(SerialPortTest, WriteGivesUpWhenTheLineDoesNotTakeIt) {
  testing_support::PtyPair dev;
  SerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(dev.path(), &error));
  port.Configure(115200, 8, 'N', 1, &error);
  // Nobody reads the device end: the queue fills and the write must stop after a second.
  std::string block(64 * 1024, 'x');
  auto t = Clock::now();
  EXPECT_FALSE(port.Write(block.data(), static_cast<int>(block.size()), 1000));
  EXPECT_GE(MsSince(t), 900);
  EXPECT_LT(MsSince(t), 2500);
}

TEST(SerialPortTest, ExclusiveAndCancellable) {
  testing_support::PtyPair dev;
  SerialPort a, b;
  std::string error;
  ASSERT_TRUE(a.Open(dev.path(), &error));
  EXPECT_FALSE(b.Open(dev.path(), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(b.Open("/nonexistent/tty", &error));

  a.SetTimeouts(10000, 5000);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    a.Cancel();
  });
  char buf[4];
  auto t = Clock::now();
  EXPECT_EQ(a.Read(buf, 4), 0);
  EXPECT_LT(MsSince(t), 2000);
  canceller.join();
  a.Close();
  a.Close();  // twice is fine
  EXPECT_TRUE(b.Open(dev.path(), &error)) << error;
}

TEST(SerialPortTest, CloseFromAnotherThreadEndsARead) {
  testing_support::PtyPair dev;
  SerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(dev.path(), &error));
  port.SetTimeouts(10000, 5000);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port.Close();
  });
  char buf[4];
  auto t = Clock::now();
  EXPECT_LE(port.Read(buf, 4), 0);
  closer.join();
  EXPECT_LT(MsSince(t), 2000);
  EXPECT_FALSE(port.is_open());
  EXPECT_EQ(port.Read(buf, 4), -1);
}

TEST(SerialPortTest, PauseRunsItsTimeUnlessCancelled) {
  testing_support::PtyPair dev;
  SerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(dev.path(), &error));
  auto t = Clock::now();
  EXPECT_TRUE(port.Pause(50));
  EXPECT_GE(MsSince(t), 50);
  // A retry pause on the port ends with the same cancel that ends a read.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port.Cancel();
  });
  t = Clock::now();
  EXPECT_FALSE(port.Pause(10000));
  stopper.join();
  EXPECT_LT(MsSince(t), 2000);
  EXPECT_FALSE(port.Pause(10000));  // stays cancelled until opened again
  ASSERT_TRUE(port.Open(dev.path(), &error));
  EXPECT_TRUE(port.Pause(1));
}

TEST(SerialPortTest, HangUpIsAPortError) {
  auto dev = std::make_unique<testing_support::PtyPair>();
  SerialPort port;
  std::string error;
  ASSERT_TRUE(port.Open(dev->path(), &error));
  port.SetTimeouts(1000, 500);
  dev.reset();  // the device end goes away
  char buf[4];
  EXPECT_EQ(port.Read(buf, 4), -1);
}

}  // namespace
}  // namespace platform
