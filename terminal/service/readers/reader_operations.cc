/*
 * Binds the reader operations to the card module's C functions. IC reader calls pass their module
 * index. Every RF reader call runs inside PortSwap::WithRfReader, so a refused swap returns
 * kRfSwapRefused without calling the module. Status fills a ReaderStatus only on a result of at
 * least 1. Output buffers for card data are wiped when destroyed and before a caller's string is
 * overwritten. CardelmReaders maps a ReaderKind to one of its three readers and forwards device
 * settings, exhaust time and second-reader card reads.
 */
#include "terminal/service/readers/reader_operations.h"

#include <cstring>
#include <vector>

#include "include/cardelm.h"
#include "platform/wipe.h"

namespace ordovan {
namespace {

// A status output of at most 16 bytes; the module does not promise a terminator.
std::string StatusField(const char (&buf)[17]) { return std::string(buf, strnlen(buf, 16)); }

struct StatusBuffers {
  // Each zero-initialized buffer is one byte longer than the 16 that StatusField reads, so a field
  // the module leaves untouched comes out empty.
  char hw[17] = {}, s1[17] = {}, s2[17] = {}, name[17] = {}, version[17] = {}, id[17] = {};
  void Fill(ReaderStatus* status) const {
    status->hw = StatusField(hw);
    status->status1 = StatusField(s1);
    status->status2 = StatusField(s2);
    status->name = StatusField(name);
    status->version = StatusField(version);
    status->module_id = StatusField(id);
  }
};

// The reader's answer to an integrity test can be up to 512 bytes; nothing of it is used.
constexpr size_t kIntegrityAnswer = 513;
constexpr size_t kAnswerBuffer = 8192;

// A module output buffer that is wiped whatever happens.
class OutBuffer {
 public:
  // One extra zero byte beyond size keeps the strlen in CopyTo inside the vector even when the
  // module fills all size bytes.
  explicit OutBuffer(size_t size) : buf_(size + 1, '\0') {}
  ~OutBuffer() { platform::SecureWipe(&buf_); }
  char* data() { return buf_.data(); }
  // The first `n` bytes (cut to the buffer), or up to the first NUL when n < 0.
  void CopyTo(std::string* out, int n) {
    // A negative n copies up to the first NUL. Otherwise n is capped at the usable size: n = 9000
    // on an 8192-byte buffer copies 8192 bytes.
    size_t len = n < 0 ? std::strlen(buf_.data())
                       : std::min<size_t>(static_cast<size_t>(n), buf_.size() - 1);
    platform::SecureWipe(out);
    out->assign(buf_.data(), len);
  }

 private:
  std::vector<char> buf_;
};

}  // namespace

int CardelmIcReader::Status(ReaderStatus* status) {
  StatusBuffers b;
  int rc = ::KaloIcReaderStatusIdx(index_, b.hw, b.s1, b.s2, b.name, b.version, b.id);
  // On failure the caller's status is left as it was passed in.
  if (rc >= 1) b.Fill(status);
  return rc;
}

int CardelmIcReader::SetTime() { return ::KaloIcReaderSetTimeIdx(index_); }

int CardelmIcReader::Integrity() {
  // Only the return code is used, and the answer buffer is discarded.
  std::vector<char> out(kIntegrityAnswer, '\0');
  return ::KaloIcReaderIntegrityIdx(index_, out.data());
}

// This call does not use index_.
int CardelmIcReader::Init() { return ::KaloIcReaderInitEx("0"); }

int CardelmRfReader::Status(ReaderStatus* status) {
  StatusBuffers b;
  int rc = swap_.WithRfReader(
      [&] { return ::KaloRfReaderStatus(b.hw, b.s1, b.s2, b.name, b.version, b.id); });
  if (rc >= 1) b.Fill(status);
  return rc;
}

int CardelmRfReader::SetTime() {
  return swap_.WithRfReader([] { return ::KaloRfReaderSetTime(); });
}

int CardelmRfReader::Integrity() {
  std::vector<char> out(kIntegrityAnswer, '\0');
  return swap_.WithRfReader([&] { return ::KaloRfReaderIntegrity(out.data()); });
}

int CardelmRfReader::Init() {
  return swap_.WithRfReader([] { return ::KaloRfReaderInit(); });
}

ReaderOperations& CardelmReaders::Of(ReaderKind kind) {
  switch (kind) {
    case ReaderKind::kMain:
      return main_;
    case ReaderKind::kSecond:
      return second_;
    case ReaderKind::kRf:
      break;
  }
  // Any value outside the three kinds returns the RF reader.
  return rf_;
}

int CardelmReaders::SettingDevice(const std::string& type, const std::string& value) {
  return ::KaloIcReaderSettingDevice(type.c_str(), value.c_str());
}

int CardelmReaders::CardExhaustSetTime(int tran_type, int media_type, int msec,
                                       const std::string& value, const std::string& extra,
                                       std::string* out) {
  OutBuffer buf(64);
  int rc = ::KaloIcReaderCardExhaustSetTime(tran_type, media_type, msec, value.c_str(),
                                            extra.c_str(), buf.data());
  // Output is copied only on a positive result, up to its first NUL. Otherwise out is left
  // untouched.
  if (rc > 0) buf.CopyTo(out, -1);
  return rc;
}

int CardelmReaders::SecondReaderCard(const std::string& terminal_id, int amount,
                                     std::string* answer) {
  OutBuffer out(kAnswerBuffer);
  // A positive rc is taken as the answer's length, so CopyTo copies rc bytes, capped at the buffer
  // size.
  int rc = ::KaloIcReaderIcInfo_2nd(1, 0, 0, terminal_id.c_str(), amount, out.data());
  if (rc > 0) out.CopyTo(answer, rc);
  return rc;
}

}  // namespace ordovan
