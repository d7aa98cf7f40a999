#include "link/tms_wire.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>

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

// Sixteen bytes per step. Every table entry is an XOR of entries for single bits, so one
// byte step is linear in (check value, byte), and so is M, the step over two zero bytes: two
// byte steps from `crc` over b1, b2 give M(crc ^ (b1 << 8 | b2)). Over eight such pairs
// w0..w7 the value becomes M^8(crc ^ w0) ^ M^7(w1) ^ ... ^ M(w7), and each M^k of a 16-bit
// value is a lookup for its high byte XOR one for its low byte. Only the first pair waits on
// the check value so far; the other fourteen lookups of a step do not wait on anything, and
// the sixteen small tables (8 KB) stay in the first-level cache. The bytes come in two
// eight-byte loads. A block's check is then a small part of its round trip.
constexpr int kPairs = 8;

struct SliceTables {
  uint16_t high[kPairs][256];  // [k - 1][x]: M^k(x << 8)
  uint16_t low[kPairs][256];   // [k - 1][y]: M^k(y)
};

constexpr unsigned ByteStep(unsigned crc, unsigned b) {
  return ((crc << 8) ^ kTable[((crc >> 8) ^ b) & 0xFF]) & 0xFFFF;
}

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  for (unsigned v = 0; v < 256; ++v) {
    unsigned h = v << 8, l = v;
    for (int k = 0; k < kPairs; ++k) {
      h = ByteStep(ByteStep(h, 0), 0);
      l = ByteStep(ByteStep(l, 0), 0);
      t.high[k][v] = static_cast<uint16_t>(h);
      t.low[k][v] = static_cast<uint16_t>(l);
    }
  }
  return t;
}
constexpr SliceTables kSlices = MakeSliceTables();

// Eight bytes, the first lowest.
uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// M^k of the pair (a, b) for the pair `k` places before the end of a step.
inline unsigned PairStep(int k, unsigned a, unsigned b) {
  return kSlices.high[k - 1][a] ^ kSlices.low[k - 1][b];
}

// The four pairs of an eight-byte load, the first `k` places before the end of the step.
inline unsigned FourPairs(int k, uint64_t v) {
  return PairStep(k, v & 0xFF, (v >> 8) & 0xFF) ^
         PairStep(k - 1, (v >> 16) & 0xFF, (v >> 24) & 0xFF) ^
         PairStep(k - 2, (v >> 32) & 0xFF, (v >> 40) & 0xFF) ^
         PairStep(k - 3, (v >> 48) & 0xFF, (v >> 56) & 0xFF);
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
  for (unsigned char b : bytes) crc = ByteStep(crc, b);
  return static_cast<uint16_t>(crc);
}

uint16_t Crc(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  unsigned crc = 0;
  for (; n >= 16; n -= 16, p += 16) {
    const uint64_t first = Load64(p) ^ (crc >> 8) ^ ((crc & 0xFF) << 8);
    crc = FourPairs(8, first) ^ FourPairs(4, Load64(p + 8));
  }
  for (; n > 0; --n, ++p) crc = ByteStep(crc, *p);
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
  // A frame received into out->frame itself is already in place.
  if (out->frame.data() != frame.data() || out->frame.size() != frame.size())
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
