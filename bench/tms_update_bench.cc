// The TMS update's three figures, each against the raw path it sits on, in one run:
//  - a 4 MB release downloaded block by block from the simulated TMS, against raw loopback
//    TCP with the same round trips (one request out, one block-sized answer back);
//  - unpacking a release with its checks, against raw minizip reading of the same archive;
//  - the start-up with the companion deployment (and the other start-up steps), against the
//    start-up without them.
#include <fcntl.h>
#include <unistd.h>
#include <unzip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "bench/bench_util.h"
#include "link/tms_wire.h"
#include "platform/clock.h"
#include "platform/net/tcp.h"
#include "platform/paths.h"
#include "sim/devices/device_sim.h"
#include "sim/tms/tms_sim.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/app/terminal.h"
#include "terminal/setup/deploy.h"
#include "terminal/tms/release_unpack.h"
#include "terminal/tms/tms_client.h"
#include "tests/support/temp_home.h"

namespace {

namespace net = platform::net;
constexpr size_t kRelease = 4u << 20;
constexpr size_t kBlock = 9000;

std::string Random(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// The raw baseline server: greets, then answers every request of `request` bytes with
// `answer` bytes, until the client closes.
class RawServer {
 public:
  RawServer(size_t request, size_t answer) : request_(request), answer_(answer, 'x') {
    net::ListenTcp("127.0.0.1", 0, &listener_);
    port_ = net::LocalPort(listener_.get());
    thread_ = std::thread([this] {
      while (!stop_) {
        net::Fd conn;
        if (net::AcceptWithTimeout(listener_.get(), 50, &conn) != 1) continue;
        net::SetNoDelay(conn.get());
        net::SendAll(conn.get(), "\x05\x05\x05", 3);
        std::string buf(request_, '\0');
        while (net::RecvExact(conn.get(), buf.data(), request_, 2000, 1000, 10) ==
               net::RecvStatus::kOk)
          net::SendAll(conn.get(), answer_.data(), answer_.size());
      }
    });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return port_; }

 private:
  size_t request_;
  std::string answer_;
  net::Fd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// With `file`, every answer is also written to it as it comes and the file is synced at the
// end, as the client writes its temporary file.
void RawDownload(int port, int blocks, size_t request, size_t answer,
                 const std::string& file = "") {
  net::Fd out;
  if (!file.empty()) out.reset(open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  net::Fd fd;
  net::ConnectTcp("127.0.0.1", port, 1000, net::ConnectUntil::kConnected, &fd);
  net::SetNoDelay(fd.get());
  char enq[3];
  net::RecvExact(fd.get(), enq, 3, 1000, 100, 10);
  std::string req(request, 'r'), buf(answer, '\0');
  for (int i = 0; i < blocks; ++i) {
    net::SendAll(fd.get(), req.data(), req.size());
    net::RecvExact(fd.get(), buf.data(), answer, 2000, 1000, 10);
    if (out.valid() && write(out.get(), buf.data(), buf.size()) < 0) return;
  }
  if (out.valid()) fsync(out.get());
}

void RawUnzip(const std::string& archive, const std::string& dest) {
  platform::MakeDirs(dest);
  unzFile z = unzOpen64(archive.c_str());
  char name[512];
  std::string buf(64 * 1024, '\0');
  for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
    unz_file_info64 info;
    unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    unzOpenCurrentFile(z);
    FILE* f = std::fopen((dest + "/" + name).c_str(), "wb");
    int n;
    while ((n = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
      std::fwrite(buf.data(), 1, static_cast<size_t>(n), f);
    std::fflush(f);
    fsync(fileno(f));
    std::fclose(f);
    unzCloseCurrentFile(z);
  }
  unzClose(z);
}

int FreePort() {
  net::Fd s;
  net::ListenTcp("127.0.0.1", 0, &s);
  return net::LocalPort(s.get());
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

int Run() {
  testing_support::TempHome home;
  ordovan::ActivityLog log(home.path(), platform::DefaultClock());

  // 1. The download.
  sim::TmsSimOptions options;
  options.archive = Random(kRelease, 1);
  options.block_size = kBlock;
  sim::TmsSim tms;
  tms.Start(options);
  // The server's answers are made before the timing, as the raw server's answer is: the
  // figure is the client's work against the bare round trips.
  tms.Prepare();
  const int blocks = static_cast<int>((kRelease + kBlock - 1) / kBlock);
  const size_t answer =
      tms::wire::DownloadAnswer(blocks, 1, true, "00", std::string(kBlock + 20, 'x')).size();
  const size_t request = tms::wire::DownloadRequest(blocks, 2).size();
  RawServer raw(request, answer);
  ordovan::TmsClient client({.host = "127.0.0.1", .port = tms.port()}, nullptr);
  const std::string temp = home.File(".tmpvc");
  bench::Timing ours, base, base_file;
  bench::MeasureInTurns(
      {{[&] { client.Download(temp, nullptr); }, &ours},
       {[&] { RawDownload(raw.port(), blocks, request, answer); }, &base},
       {[&] { RawDownload(raw.port(), blocks, request, answer, home.File("raw.bin")); },
        &base_file}},
      2, 21,
      // The update removes its temporary file once the release is staged: every download
      // begins without one (and the raw writer likewise without its file).
      [&] {
        platform::DefaultFileSystem()->RemoveFile(temp);
        platform::DefaultFileSystem()->RemoveFile(home.File("raw.bin"));
      });
  bench::PrintRatio("4 MB release download vs raw loopback TCP", ours.Median(), base.Median(),
                    "<= 1.5");
  // The same with the raw side writing what it receives to a file and syncing it, as the
  // client must before anything unpacks it: the client's own work against the bare I/O.
  bench::PrintRatio("  the same vs raw TCP and the same file writes", ours.Median(),
                    base_file.Median(), "<= 1.5");

  // 2. Unpacking: a release of a few program-sized files.
  std::vector<sim::ArchiveEntry> files;
  for (int i = 0; i < 6; ++i)
    files.push_back({.name = "file" + std::to_string(i), .data = Random(700000, 10 + i)});
  testing_support::WriteFile(home.File("release.zip"), sim::BuildZip(files));
  bench::Timing unpack, raw_unzip;
  bench::MeasureInTurns({{[&] {
                            std::vector<std::string> names;
                            std::string why;
                            ordovan::UnpackRelease(home.File("release.zip"), home.File("ours"),
                                                   &names, &why);
                            RemoveTree(home.File("ours"));
                          },
                          &unpack},
                         {[&] {
                            RawUnzip(home.File("release.zip"), home.File("raw"));
                            RemoveTree(home.File("raw"));
                          },
                          &raw_unzip}},
                        2, 15);
  bench::PrintRatio("release unpacking vs raw minizip", unpack.Median(), raw_unzip.Median(),
                    "<= 1.2");

  // 3. Start-up as the program goes through it, to a serving local server (the start-up
  // the whole-process bench times): the terminal put together with its reader checks on the
  // simulated reader, the server begun and its first connection greeted, then finished.
  // With all the start-up steps (companion deployment, client library refresh, TMS step,
  // watchdog) against none of them, on a home that already holds the companion files, as
  // every start after the first.
  sim::DeviceSim devices;
  if (!devices.Start()) {
    std::printf("device simulator did not start\n");
    return 1;
  }
  testing_support::WriteFile(home.Config(), "[CONFIG]\nTYPE=TEST\nLOG=Y\nREADER_BAUDRATE=115200\n");
  devices.WriteConfig(home.Config(), 11, 0, 0, true);
  ordovan::HeadlessOperatorUi ui{ordovan::HeadlessOperatorUi::Sink()};
  bench::Timing with, without;
  // Nanoseconds from nothing to the first greeted connection; the end that follows is not
  // part of the start-up.
  auto start = [&](bool steps) {
    const int port = FreePort();
    const auto begun = std::chrono::steady_clock::now();
    ordovan::Terminal terminal(ui, {.port_override = port,
                                    .say = nullptr,
                                    .warn = nullptr,
                                    .reader_checks = true,
                                    .settings_question = false});
    if (steps) terminal.RunStartupSteps(true, {});
    terminal.Begin(true);
    for (int i = 0; i < 2000; ++i) {
      net::Fd c;
      // Readable once the server took the connection and sent its ENQ run; closed before the
      // end, so the server is not left waiting for a request.
      if (net::ConnectTcp("127.0.0.1", port, 200, net::ConnectUntil::kReadable, &c) ==
          net::ConnectError::kNone)
        break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begun).count();
    terminal.Finish();
    return ns;
  };
  start(true);  // the companion files in place
  start(false);
  for (int i = 0; i < 9; ++i) {
    // In turns, each first in every other turn.
    if (i % 2 == 0) with.ns.push_back(start(true));
    without.ns.push_back(start(false));
    if (i % 2 == 1) with.ns.push_back(start(true));
  }
  bench::PrintRatio("start-up with the deployment vs without", with.Median(), without.Median(),
                    "<= 1.1");
  // What the deployment itself costs: with its stamp (every start after the first), and
  // without it (every byte compared, the stamp written again).
  const std::vector<ordovan::CompanionFile> companions =
      ordovan::DefaultCompanionFiles(platform::ExecutableDir());
  bench::Timing stamped, compared;
  bench::MeasureInTurns(
      {{[&] { ordovan::CompanionDeploy(home.path(), nullptr).DeployAll(companions); }, &stamped},
       {[&] {
          platform::DefaultFileSystem()->RemoveFile(home.File(ordovan::kDeployStampName));
          ordovan::CompanionDeploy(home.path(), nullptr).DeployAll(companions);
        },
        &compared}},
      3, 31);
  std::printf("companion deployment, files in place: %.1f us with its stamp, %.1f us without\n",
              stamped.Median() / 1000.0, compared.Median() / 1000.0);
  return 0;
}

int main() { return bench::RunPinnedAndSpread(Run); }
