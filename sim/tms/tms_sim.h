#ifndef SIM_TMS_TMS_SIM_H_
#define SIM_TMS_TMS_SIM_H_

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp.h"
#include "sim/tms/release_archive.h"

namespace sim {

// What the simulated TMS spoils on purpose.
enum class TmsFault {
  kNone,
  // Per answer:
  kNak,          // the answer is NAK NAK NAK
  kBadCheck,     // the check value is off by one
  kBadLength,    // the length field announces one character less than the body has
  kRepeatBlock,  // asked for block n > 1, answers block n - 1 again
  kOtherBlock,   // asked for block n, answers block n + 1 (or n - 1 for the last)
  // Per connection:
  kNoEot,     // reads the ACK and closes without EOT
  kCut,       // closes the connection after answering block 2
  kOneBlock,  // the whole release as a single block
  // Per connection, on the release archive:
  kDotDotEntry,    // an extra entry "../escaped"
  kAbsoluteEntry,  // an extra entry "/tmp/…"
  kBadEntryCrc,    // the last file entry's bytes changed inside the archive
};
// Names as the program and its control take them ("nak", "bad-crc", …); kNone for "none".
bool TmsFaultFromName(const std::string& name, TmsFault* out);
std::string TmsFaultName(TmsFault fault);

struct TmsSimOptions {
  std::string bind = "127.0.0.1";
  int port = 0;  // 0: any free port
  // The release the check answers with; with no files the server has nothing newer and
  // answers this program's own release.
  std::string release = "122D";
  std::vector<ArchiveEntry> files;
  // An archive to hand out as it is (instead of zipping `files`).
  std::string archive;
  size_t block_size = 4096;
  // A pause before every block's answer, to watch a download's progress.
  int block_delay_ms = 0;
  bool echo_log = false;
};

// The TMS server side on loopback: greets with ENQ, answers P0 and P1 (block download of
// the release archive), takes ACK with EOT, ends at DLE. One connection at a time.
class TmsSim {
 public:
  TmsSim() = default;
  ~TmsSim();
  TmsSim(const TmsSim&) = delete;
  TmsSim& operator=(const TmsSim&) = delete;

  bool Start(const TmsSimOptions& options);
  void Stop();
  int port() const { return port_.load(); }
  const std::string& error() const { return error_; }

  // Plays `fault` on the next `count` answers or connections (count <= 0: until cleared).
  void InjectFault(TmsFault fault, int count = 1);
  void ClearFaults();

  // The archive a good download hands out (after the archive faults of the next connection,
  // see Archive()).
  std::string Archive() const;
  // Makes the release archive and its block answers now (otherwise the first download makes
  // them), so that a timed download measures the client, not the server's frame building.
  void Prepare();
  // What the clients sent, one line each: "P0", "P1 3", "ACK", "NAK", "DLE", "bad frame".
  std::vector<std::string> Requests() const;
  int connections() const { return connections_.load(); }

 private:
  struct Fault {
    TmsFault fault;
    int left;  // <= 0: until cleared
  };
  void Serve();
  void HandleConnection(platform::net::Fd conn);
  bool TakeFault(TmsFault fault);
  std::string BuildArchive(TmsFault archive_fault) const;
  // The plain release and its block answers, made once; call with mu_ held.
  void MakePlainLocked();
  void Note(const std::string& line);

  TmsSimOptions options_;
  std::string error_;
  platform::net::Fd listener_;
  std::atomic<int> port_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Fault> faults_;
  std::vector<std::string> requests_;
  std::string plain_archive_;  // the release without archive faults, made once
  // Its answer to every block of `options_.block_size` (index block - 1), made with it.
  std::vector<std::string> plain_frames_;
};

}  // namespace sim

#endif  // SIM_TMS_TMS_SIM_H_
