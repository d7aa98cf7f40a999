#include "link/tms_wire.h"

#include <array>
#include <cstdio>

namespace tms::wire {
namespace {

constexpr std::array<uint16_t, 256> MakeTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
    t[i] = static_cast<uint16_t>(c);
  }
  return t;
}
constexpr std::array<uint16_t, 256> kTable = MakeTable();

// Two bytes per step: with x = (crc >> 8) ^ b1 and y = (crc & 0xFF) ^ b2, two byte steps
// give ((T[x] & 0xFF) << 8) ^ T[y ^ (T[x] >> 8)], a function of crc ^ (b1 << 8 | b2) alone.
// Half the steps on the dependency chain: a block's check costs half as much.
const uint16_t* PairTable() {
  static const std::array<uint16_t, 65536>* table = [] {
    auto* t = new std::array<uint16_t, 65536>;
    for (unsigned x = 0; x < 256; ++x)
      for (unsigned y = 0; y < 256; ++y)
        (*t)[(x << 8) | y] =
            static_cast<uint16_t>(((kTable[x] & 0xFF) << 8) ^ kTable[y ^ (kTable[x] >> 8)]);
    return t;
  }();
  return table->data();
}

// The part of every frame between the code and the number fields: the same in requests and
// answers (version, direction, terminal, blanks, terminal kind).
std::string Preamble() { return std::string("01") + kTerminalField + std::string(10, ' ') + "4"; }

std::string Number(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%07d", n);
  return buf;
}

}  // namespace

std::string Run(char c) { return std::string(kRunLength, c); }

uint16_t CrcBytewise(std::string_view bytes) {
  unsigned crc = 0;
  for (unsigned char b : bytes) crc = ((crc << 8) ^ kTable[((crc >> 8) ^ b) & 0xFF]) & 0xFFFF;
  return static_cast<uint16_t>(crc);
}

uint16_t Crc(std::string_view bytes) {
  const uint16_t* pair = PairTable();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  unsigned crc = 0;
  for (; n >= 2; n -= 2, p += 2) crc = pair[crc ^ ((unsigned{p[0]} << 8) | p[1])];
  if (n == 1) crc = ((crc << 8) ^ kTable[((crc >> 8) ^ p[0]) & 0xFF]) & 0xFFFF;
  return static_cast<uint16_t>(crc);
}

std::string Frame(std::string_view body) {
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", body.size() % 10000);
  std::string f;
  f.reserve(body.size() + kFrameOverhead);
  f += kStx;
  f += length;
  f += body;
  f += kEtx;
  uint16_t crc = Crc(std::string_view(f).substr(1));
  f += static_cast<char>(crc >> 8);
  f += static_cast<char>(crc & 0xFF);
  return f;
}

std::string CheckRequest() {
  std::string body = std::string("P0") + Preamble() + std::string(7, ' ') + std::string(7, ' ');
  body += kFs;
  body += kProgramCode;
  return Frame(body);
}

std::string DownloadRequest(int blocks, int block) {
  std::string body = std::string("P1") + Preamble();
  body += blocks > 0 ? Number(blocks) : std::string(7, ' ');
  body += Number(block);
  body += kFs;
  body += kProgramCode;
  body += kProgramKind;
  body += kRequestRelease;
  body += kFs;
  return Frame(body);
}

int LengthOf(std::string_view header) {
  if (header.size() < kHeaderSize) return -1;
  int n = 0;
  for (size_t i = 1; i < kHeaderSize; ++i) {
    char c = header[i];
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n > 0 ? n : -1;
}

ParseResult Parse(std::string_view frame, Parsed* out) {
  if (!frame.empty() && frame[0] == kNak) return ParseResult::kRefused;
  int length = LengthOf(frame);
  if (length < 0) return ParseResult::kBadLength;
  const size_t size = static_cast<size_t>(length) + kFrameOverhead;
  const size_t etx_at = kHeaderSize + length;
  if (frame.size() != size || frame[0] != kStx || frame[etx_at] != kEtx ||
      length < static_cast<int>(kCodeAt - kHeaderSize + 2))
    return ParseResult::kWrongSize;
  const uint16_t want = Crc(frame.substr(1, etx_at));
  const uint16_t got = static_cast<uint16_t>((static_cast<unsigned char>(frame[etx_at + 1]) << 8) |
                                             static_cast<unsigned char>(frame[etx_at + 2]));
  if (want != got) return ParseResult::kBadCheck;
  out->frame.assign(frame);
  out->code.assign(frame.substr(kCodeAt, 2));
  out->body_end = etx_at;
  return ParseResult::kOk;
}

std::string CheckAnswer(std::string_view result, std::string_view data) {
  std::string body = std::string("P0") + Preamble() + Number(0) + Number(0);
  body += kFs;
  body += std::string(result.substr(0, 2));
  body.resize(kCheckDataAt - kHeaderSize, ' ');
  body[kCheckDataAt - kHeaderSize - 1] = kFs;
  body += data;
  return Frame(body);
}

std::string DownloadAnswer(int blocks, int block, bool has_block, std::string_view result,
                           std::string_view data) {
  std::string body = std::string("P1") + Preamble() + Number(blocks) + Number(block);
  body += kFs;
  body += has_block ? 'Y' : 'N';
  body += kFs;
  body += std::string(result.substr(0, 2));
  body += kFs;
  body += data;
  return Frame(body);
}

CheckFields SplitCheckData(std::string_view data) {
  CheckFields out;
  std::string field;
  int group = 0, index = 0;
  auto close_field = [&](bool end_of_group) {
    if (group == 0 && index == 2) out.release = field;
    out.last_field_size = field.size();
    out.fields.push_back(field);
    field.clear();
    ++index;
    if (end_of_group) {
      ++group;
      index = 0;
    }
  };
  for (char c : data) {
    if (c == kFs) {
      close_field(false);
    } else if (c == kRs) {
      close_field(true);
    } else {
      field += c;
    }
  }
  close_field(false);
  return out;
}

bool SplitDownloadData(std::string_view data, std::vector<std::string>* headers,
                       std::string_view* file_part) {
  headers->clear();
  size_t start = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != kFs && data[i] != kRs) continue;
    headers->emplace_back(data.substr(start, i - start));
    start = i + 1;
    if (static_cast<int>(headers->size()) == kDownloadHeaderFields) {
      *file_part = data.substr(start);
      return true;
    }
  }
  return false;
}

int NumberAt(std::string_view frame, size_t at) {
  if (frame.size() < at + kNumberWidth) return -1;
  int n = 0;
  for (size_t i = at; i < at + kNumberWidth; ++i) {
    char c = frame[i];
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace tms::wire
