// The TMS client against the simulated TMS over real loopback TCP: the check, the block
// download and every fault the server can play.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "platform/clock.h"
#include "platform/paths.h"
#include "sim/tms/tms_sim.h"
#include "terminal/tms/tms_client.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/ordovan_child.h"
#include "tests/support/temp_home.h"

namespace ordovan {
namespace {

using testing_support::ReadFile;
using testing_support::TempHome;

// Short waits: a fault that makes the client wait shows in a second, not in ten.
TmsTimeouts FastTimeouts() {
  return {.connect_ms = 1000, .enq_ms = 1000, .answer_ms = 1000, .eot_ms = 500, .pause_ms = 10};
}

// Bytes that do not compress, so the archive keeps their size.
std::string Bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

class TmsClientTest : public ::testing::Test {
 protected:
  void StartSim(size_t archive_bytes = 10000, size_t block_size = 4096) {
    sim::TmsSimOptions options;
    options.release = "122D";
    options.files = {{.name = "ordovan", .data = Bytes(archive_bytes, 1)},
                     {.name = "libcardelm.so.0", .data = Bytes(3000, 2)}};
    options.block_size = block_size;
    ASSERT_TRUE(sim_.Start(options)) << sim_.error();
  }
  TmsClient Client() {
    return TmsClient({.host = "127.0.0.1", .port = sim_.port()}, &log_, FastTimeouts());
  }
  std::string Temp() const { return home_.File(".tmpvc"); }
  std::string Log() const {
    return testing_support::ReadDailyFiles(home_.File("KaloLog"), "/kalo_vp_LOG.%Y%m%d");
  }

  TempHome home_;
  ActivityLog log_{home_.path(), platform::DefaultClock()};
  sim::TmsSim sim_;
};

TEST_F(TmsClientTest, CheckComparesTheServersReleaseWithOursAndTheAppliedOne) {
  StartSim();
  TmsClient client = Client();
  TmsCheck check = client.Check();
  EXPECT_GT(check.result, 0);
  EXPECT_EQ(check.release, "122D");
  EXPECT_TRUE(check.update_available);
  // Once 122D is in place, the same answer is no update.
  EXPECT_FALSE(client.Check({"122D"}).update_available);
  EXPECT_EQ(sim_.Requests(), (std::vector<std::string>{"P0", "ACK", "DLE", "P0", "ACK", "DLE"}));
  EXPECT_NE(Log().find("TMS release check [122D]"), std::string::npos);

  // A server with nothing newer answers our own release.
  sim::TmsSim same;
  ASSERT_TRUE(same.Start({}));
  TmsClient plain({.host = "127.0.0.1", .port = same.port()}, &log_, FastTimeouts());
  TmsCheck none = plain.Check();
  EXPECT_GT(none.result, 0);
  EXPECT_EQ(none.release, "122C");
  EXPECT_FALSE(none.update_available);
}

TEST_F(TmsClientTest, WithoutAHostNothingConnectsAndTheLogSaysSo) {
  TmsClient client({}, &log_, FastTimeouts());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Check().update_available);
  TmsDownload d = client.Download(Temp(), nullptr);
  EXPECT_EQ(d.state, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_NE(Log().find("TMS host not configured"), std::string::npos);
  EXPECT_FALSE(platform::FileExists(Temp()));
}

TEST_F(TmsClientTest, NobodyListeningIsAConnectError) {
  TmsClient client({.host = "127.0.0.1", .port = testing_support::FreeTcpPort()}, &log_,
                   FastTimeouts());
  EXPECT_EQ(client.Check().result, tms_result::kConnectError);
  EXPECT_NE(Log().find("Proc_TmsOpen Connect Error"), std::string::npos);
}

TEST_F(TmsClientTest, ABlockDownloadWritesTheArchiveWholeAndShowsEveryBlock) {
  StartSim(10000, 4096);
  const std::string archive = sim_.Archive();
  const int blocks = static_cast<int>((archive.size() + 4095) / 4096);
  ASSERT_GE(blocks, 3);
  std::vector<std::pair<int, int>> shown;
  TmsDownload d = Client().Download(
      Temp(), nullptr, [&](int block, int total) { shown.emplace_back(block, total); });
  EXPECT_EQ(d.state, 1);
  EXPECT_GT(d.result, 0);
  EXPECT_EQ(d.blocks, blocks);
  EXPECT_EQ(ReadFile(Temp()), archive);
  ASSERT_EQ(shown.size(), static_cast<size_t>(blocks));
  for (int i = 0; i < blocks; ++i) EXPECT_EQ(shown[i], std::make_pair(i + 1, blocks));
  std::vector<std::string> want;
  for (int i = 1; i <= blocks; ++i) want.push_back("P1 " + std::to_string(i));
  want.insert(want.end(), {"ACK", "DLE"});
  EXPECT_EQ(sim_.Requests(), want);
  const std::string log = Log();
  EXPECT_NE(log.find("[m_bFileDownType : 1]"), std::string::npos);
  EXPECT_NE(log.find("[2/" + std::to_string(blocks) + "]"), std::string::npos);
}

TEST_F(TmsClientTest, AOneBlockReleaseIsWrittenNotDropped) {
  StartSim(2000, 4096);
  sim_.InjectFault(sim::TmsFault::kOneBlock);
  TmsDownload d = Client().Download(Temp(), nullptr);
  EXPECT_EQ(d.state, 1);
  EXPECT_EQ(d.blocks, 1);
  EXPECT_EQ(ReadFile(Temp()), sim_.Archive());
}

// Every fault the server can play: how the download ends, and whether the same request
// went out again. A failed download leaves no temporary file behind.
TEST_F(TmsClientTest, FaultsEndTheDownloadOrAreAskedForAgain) {
  StartSim(10000, 4096);
  const std::string archive = sim_.Archive();
  struct Case {
    sim::TmsFault fault;
    int count;
    int want_result;  // 1: success
    int want_state;
  } cases[] = {
      {sim::TmsFault::kNak, 1, tms_result::kRefused, 0},
      {sim::TmsFault::kBadCheck, 1, tms_result::kBadCheck, 0},
      // A wrong length is asked for again: once heals, always spends the resends.
      {sim::TmsFault::kBadLength, 1, 1, 1},
      {sim::TmsFault::kBadLength, 0, tms_result::kResendsSpent, 0},
      {sim::TmsFault::kNoEot, 1, tms_result::kNoEot, 0},
      // A repeated or another block is never appended: asked again, or refused.
      {sim::TmsFault::kRepeatBlock, 1, 1, 1},
      {sim::TmsFault::kRepeatBlock, 0, tms_result::kWrongBlock, 0},
      {sim::TmsFault::kOtherBlock, 1, 1, 1},
      {sim::TmsFault::kOtherBlock, 0, tms_result::kWrongBlock, 0},
      {sim::TmsFault::kCut, 1, tms_result::kReadFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(sim::TmsFaultName(c.fault) + " x" + std::to_string(c.count));
    sim_.ClearFaults();
    sim_.InjectFault(c.fault, c.count);
    testing_support::WriteFile(Temp(), "an earlier download");
    TmsDownload d = Client().Download(Temp(), nullptr);
    if (c.want_result == 1) {
      EXPECT_GT(d.result, 0);
      EXPECT_EQ(ReadFile(Temp()), archive);
    } else {
      EXPECT_EQ(d.result, c.want_result);
      EXPECT_FALSE(platform::FileExists(Temp()));
    }
    EXPECT_EQ(d.state, c.want_state);
  }
  sim_.ClearFaults();
  // The check meets the answer faults the same way.
  sim_.InjectFault(sim::TmsFault::kNak);
  EXPECT_EQ(Client().Check().result, tms_result::kRefused);
  sim_.InjectFault(sim::TmsFault::kBadCheck);
  EXPECT_EQ(Client().Check().result, tms_result::kBadCheck);
  EXPECT_EQ(sim_.Requests().back(), "DLE");
}

TEST_F(TmsClientTest, ABadCheckValueIsAnsweredWithNak) {
  StartSim();
  sim_.InjectFault(sim::TmsFault::kBadCheck);
  EXPECT_EQ(Client().Download(Temp(), nullptr).result, tms_result::kBadCheck);
  EXPECT_EQ(sim_.Requests(), (std::vector<std::string>{"P1 1", "NAK", "DLE"}));
}

// The blocks reach the file in pieces of several blocks: a piece that cannot be written (or a
// file that cannot be made or synced) ends the download there with a NAK, and no part of
// the release is left behind.
TEST_F(TmsClientTest, AFileThatCannotBeWrittenEndsTheDownloadAndLeavesNothing) {
  StartSim(200000, 4096);
  const int blocks = static_cast<int>((sim_.Archive().size() + 4095) / 4096);
  using Op = testing_support::FaultFileSystem::Op;
  struct Case {
    Op op;
    int nth;
    bool before_the_last_block;
  } cases[] = {
      {Op::kOpen, 1, true}, {Op::kWrite, 1, true}, {Op::kWrite, 2, true}, {Op::kSync, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op) * 10 + c.nth);
    const size_t earlier = sim_.Requests().size();
    testing_support::FaultFileSystem fs;
    fs.FailNth(c.op, c.nth);
    TmsClient client({.host = "127.0.0.1", .port = sim_.port()}, &log_, FastTimeouts(), &fs);
    TmsDownload d = client.Download(Temp(), nullptr);
    EXPECT_EQ(d.result, tms_result::kWriteFailed);
    EXPECT_EQ(d.state, 0);
    EXPECT_FALSE(platform::FileExists(Temp()));
    const std::vector<std::string> all = sim_.Requests();
    const std::vector<std::string> requests(all.begin() + static_cast<long>(earlier), all.end());
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2], "NAK");
    const std::string last_block = requests[requests.size() - 3];
    EXPECT_EQ(last_block == "P1 " + std::to_string(blocks), !c.before_the_last_block) << last_block;
  }
}

// Whatever way the answer's bytes arrive: in pieces with pauses between them, or together
// with bytes that belong to what follows (here the EOT run, sent before the ACK came).
TEST_F(TmsClientTest, AnAnswerInPiecesOrFollowedByMoreBytesIsReadWhole) {
  const std::string content = Bytes(3000, 7);
  std::string data = "KALO";
  data += tms::wire::kFs;
  data += "1VT";
  data += tms::wire::kFs;
  data += "122D";
  data += tms::wire::kFs;
  const std::string answer = tms::wire::DownloadAnswer(1, 1, true, "00", data + content);
  for (const bool pieces : {true, false}) {
    SCOPED_TRACE(pieces ? "in pieces" : "with the EOT run behind it");
    platform::net::Fd listener;
    ASSERT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &listener));
    std::thread server([&] {
      namespace net = platform::net;
      net::Fd conn;
      if (net::AcceptWithTimeout(listener.get(), 5000, &conn) != 1) return;
      net::SetNoDelay(conn.get());
      net::SendAll(conn.get(), "\x05\x05\x05", 3);
      std::string request(tms::wire::DownloadRequest(0, 1).size(), '\0');
      if (net::RecvExact(conn.get(), request.data(), request.size(), 2000, 100, 10) !=
          net::RecvStatus::kOk)
        return;
      if (pieces) {
        // Cut inside the header, inside the body, and before the last check byte.
        const size_t cuts[] = {0, 2, 40, answer.size() - 1, answer.size()};
        for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
          net::SendAll(conn.get(), answer.data() + cuts[i], cuts[i + 1] - cuts[i]);
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        char ack[3];
        net::RecvExact(conn.get(), ack, 3, 2000, 100, 10);
        net::SendAll(conn.get(), "\x04\x04\x04", 3);
      } else {
        const std::string both = answer + "\x04\x04\x04";
        net::SendAll(conn.get(), both.data(), both.size());
      }
      net::WaitReadable(conn.get(), 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    TmsClient client({.host = "127.0.0.1", .port = platform::net::LocalPort(listener.get())}, &log_,
                     FastTimeouts());
    TmsDownload d = client.Download(Temp(), nullptr);
    server.join();
    EXPECT_EQ(d.state, 1);
    EXPECT_GT(d.result, 0);
    EXPECT_EQ(ReadFile(Temp()), content);
  }
}

TEST_F(TmsClientTest, AStopRequestEndsTheDownloadWithinAStep) {
  // A server that greets and then says nothing: the client would wait its whole answer time.
  platform::net::Fd listener;
  ASSERT_TRUE(platform::net::ListenTcp("127.0.0.1", 0, &listener));
  std::thread server([&] {
    platform::net::Fd conn;
    if (platform::net::AcceptWithTimeout(listener.get(), 5000, &conn) != 1) return;
    platform::net::SendAll(conn.get(), "\x05\x05\x05", 3);
    platform::net::WaitReadable(conn.get(), 100);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  });
  TmsTimeouts slow = FastTimeouts();
  slow.answer_ms = 10000;
  TmsClient client({.host = "127.0.0.1", .port = platform::net::LocalPort(listener.get())}, &log_,
                   slow);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  TmsDownload d = client.Download(Temp(), &stop);
  const auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  server.join();
  EXPECT_EQ(d.result, tms_result::kStopped);
  EXPECT_EQ(d.state, 0);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace ordovan
