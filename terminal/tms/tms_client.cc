/*
 * Holds the terminal's exchanges with the TMS: reading where the server is, asking for its
 * release, and fetching a release block by block into a temporary file. Each exchange opens its
 * own TmsLink, runs request, answer and acknowledgement, and ends with Finish whatever happened.
 * Download hands each accepted block to WriteBlock, which keeps one ReleaseFile open from block 1
 * to the last and batches its bytes.
 */
#include "terminal/tms/tms_client.h"

#include <cstdio>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/text.h"

namespace ordovan {
namespace {

namespace wire = tms::wire;

constexpr int kTmsIpMax = 16;

std::string BlockCounter(int block, int blocks) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%d/%d]", block, blocks);
  return buf;
}

}  // namespace

TmsSettings LoadTmsSettings(const std::string& config_path) {
  platform::IniSnapshot ini = platform::IniSnapshot::Load(config_path);
  TmsSettings s;
  s.host = ini.GetString("VIRTUAL_POS", "TMS_IP", "", kTmsIpMax + 1);
  while (!s.host.empty() && (s.host.back() == ' ' || s.host.back() == '\t')) s.host.pop_back();
  s.port = ini.GetInt("VIRTUAL_POS", "TMS_PORT", 6001);
  return s;
}

TmsCheck TmsClient::Check(const std::vector<std::string>& settled) {
  TmsCheck check;
  if (!settings_.configured()) {
    Log("TMS host not configured: no release check", 0);
    return check;
  }
  TmsLink link(log_, timeouts_);
  int r = link.Open(settings_.host, settings_.port);
  if (r < 0) {
    check.result = r;
    return check;
  }
  Log(KO("TMS 서버 접속 성공"), 0);
  Log(KO("TMS 요청"), 0);
  const std::string request = wire::CheckRequest();
  r = link.Send(request);
  wire::Parsed answer;
  // Each step runs only while the one before succeeded, so the first negative result is the one
  // reported.
  if (r > 0) r = link.ReceiveAnswer(request, "P0", &answer);
  if (r > 0) r = link.Acknowledge();
  if (r > 0) {
    std::string_view frame = answer.frame;
    // A body that ends at or before kCheckDataAt yields an empty data area rather than an
    // out-of-range length.
    std::string_view data = frame.substr(
        wire::kCheckDataAt,
        answer.body_end > wire::kCheckDataAt ? answer.body_end - wire::kCheckDataAt : 0);
    wire::CheckFields fields = wire::SplitCheckData(data);
    check.release = fields.release;
    // An answer whose last field is empty gives 0, and so no update.
    r = static_cast<int>(fields.last_field_size);
  }
  link.Finish();
  check.result = r;
  // substr copes with a release shorter than four characters or empty; a release equal in these
  // four to this program's own or to any settled one is no update.
  const std::string first4 = check.release.substr(0, 4);
  check.update_available = r > 0 && first4 != wire::kOwnRelease;
  for (const std::string& known : settled)
    if (first4 == known.substr(0, 4)) check.update_available = false;
  Log("TMS release check [" + check.release + "]", check.update_available ? 1 : 0);
  return check;
}

// The buffer is written once it reaches kWriteChunk or the block is the last: with 10 000-byte
// parts the first write comes at block 7 (70 000 ≥ 65 536). The last block is synced and closed; a
// failure closes the file too. The third header field, when present, names the release.
int TmsClient::WriteBlock(const std::string& temp_path, int block, std::string_view data_area,
                          bool last, std::string* release, ReleaseFile* out) {
  std::vector<std::string> headers;
  std::string_view file_part;
  if (!wire::SplitDownloadData(data_area, &headers, &file_part) || file_part.empty()) {
    Log(KO("응답전문 내 데이터 파싱 오류"), tms_result::kParseError);
    return tms_result::kParseError;
  }
  if (headers.size() > 2) *release = headers[2];
  ReleaseFile& f = *out;
  if (block == 1) {
    f.file = fs_->NewWritableFile(temp_path, 0600);
    f.unwritten.clear();
    f.unwritten.reserve(ReleaseFile::kWriteChunk + wire::kMaxFrame);
  }
  bool ok = f.file != nullptr;
  if (ok) {
    f.unwritten += file_part;
    if (last || f.unwritten.size() >= ReleaseFile::kWriteChunk) {
      ok = f.file->Append(f.unwritten);
      f.unwritten.clear();
    }
  }
  if (ok && last) ok = f.file->Sync();
  if (f.file != nullptr && (last || !ok)) {
    if (!f.file->Close()) ok = false;
    f.file.reset();
  }
  if (!ok) {
    Log(KO("파일 쓰기 오류"), tms_result::kFileError);
    return tms_result::kFileError;
  }
  return 1;
}

// No host gives state 2, as though the exchange ended without a file; an unreachable host gives
// state 0.
TmsDownload TmsClient::Download(const std::string& temp_path, const std::atomic<bool>* stop,
                                const std::function<void(int, int)>& progress) {
  TmsDownload out;
  if (!settings_.configured()) {
    Log("TMS host not configured: no download", 0);
    out.state = 2;
    return out;
  }
  TmsLink link(log_, timeouts_, stop);
  int r = link.Open(settings_.host, settings_.port);
  if (r < 0) {
    out.result = r;
    Log("[m_bFileDownType : 0]", r);
    return out;
  }
  Log(KO("TMS 서버 접속 성공"), 0);
  // blocks stays 0 until the first answer with a block announces the count; block is the one asked
  // for next.
  int blocks = 0, block = 1, written = 0;
  ReleaseFile file;
  for (;;) {
    if (link.stop_requested()) {
      r = tms_result::kStopped;
      break;
    }
    if (block == 1) {
      Log(KO("TMS 요청"), 0);
    } else {
      Log(KO("TMS 다운로드중 ") + BlockCounter(block, blocks), 0);
    }
    const std::string request = wire::DownloadRequest(blocks, block);
    r = link.Send(request);
    if (r < 0) break;
    wire::Parsed answer;
    int wrong_block = tms_result::kWrongBlock;
    // Only the block asked for is ever appended: an answer for another (a repeat, a skip)
    // or with another block count is asked for again, and refused after a few tries.
    r = link.ReceiveAnswer(
        request, "P1",
        [&](const wire::Parsed& a) {
          // Short answers and ones without a block pass here and are dealt with below, so a final
          // answer without a block ends the exchange instead of being asked for again.
          if (a.body_end < wire::kDownloadDataAt || a.frame[wire::kHasBlockAt] != 'Y') return true;
          const int n = wire::NumberAt(a.frame, wire::kBlockAt);
          const int total = wire::NumberAt(a.frame, wire::kBlocksAt);
          return n == block && total >= 1 && (blocks == 0 || total == blocks);
        },
        &answer, &wrong_block);
    if (r < 0) break;
    if (answer.body_end < wire::kDownloadDataAt) {
      Log(KO("응답전문 내 데이터 파싱 오류"), tms_result::kParseError);
      link.SendControl(wire::kNak);
      r = tms_result::kParseError;
      break;
    }
    const std::string_view frame = answer.frame;
    const std::string_view data =
        answer.body_end > wire::kDownloadDataAt
            ? frame.substr(wire::kDownloadDataAt, answer.body_end - wire::kDownloadDataAt)
            : std::string_view();
    // With blocks already written and a positive acknowledgement, state still reports a file.
    if (frame.substr(wire::kDownloadResultAt, 2) != "00") {
      // Nothing (more) to hand out.
      r = link.Acknowledge();
      std::vector<std::string> headers;
      std::string_view ignored;
      wire::SplitDownloadData(data, &headers, &ignored);
      break;
    }
    const bool has_block = frame[wire::kHasBlockAt] == 'Y';
    if (has_block && blocks == 0) {
      blocks = wire::NumberAt(frame, wire::kBlocksAt);
      // More than kTmsMaxBlocks ends the download before a byte is written.
      if (blocks > kTmsMaxBlocks) {
        link.SendControl(wire::kNak);
        link.Pause(timeouts_.pause_ms);
        r = tms_result::kTooLarge;
        break;
      }
    }
    if (has_block) {
      // A release of one block has blocks 1, so block 1 is at once the last: synced and closed.
      const bool last = block >= blocks;
      r = WriteBlock(temp_path, block, data, last, &out.release, &file);
      if (r < 0) {
        link.SendControl(wire::kNak);
        link.Pause(timeouts_.pause_ms);
        r = tms_result::kWriteFailed;
        break;
      }
      ++written;
      if (progress) progress(block, blocks);
      if (!last) {
        ++block;
        continue;
      }
    }
    // The last block (a release of one block included: it is written like any other), or
    // an answer without a block.
    r = link.Acknowledge();
    break;
  }
  link.Finish();
  // Closed without Sync; on a negative result the file is removed just below.
  if (file.file != nullptr) file.file->Close();  // a download that ended before its last block
  out.result = r;
  out.blocks = written;
  // Example: a result other than "00" on the first answer leaves written 0 and gives state 2.
  out.state = r < 0 ? 0 : (written > 0 ? 1 : 2);
  // Half a release is never unpacked; nor is an earlier run's file mistaken for this one.
  if (out.state == 0 && fs_->FileExists(temp_path)) fs_->RemoveFile(temp_path);
  char line[64];
  std::snprintf(line, sizeof line, "[m_bFileDownType : %d]", out.state);
  Log(line, r);
  return out;
}

}  // namespace ordovan
