#include "link/tms_wire.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(__x86_64__)
// Thirty-two lanes at once, for long runs (a block's frame) on processors with AVX2. Lane j
// takes the bytes at j, j + 32, j + 64, ...: the check value is linear, so over 32q bytes it
// is the XOR over the lanes of A^(31 - j)(S_j), where A is the step over one zero byte and
// S_j is lane j's own value, kept by S_j <- A^32(S_j) ^ T[b] for each of its bytes (T the
// table: the step from zero over b). A^32 and T are linear as well, so each is the XOR of
// lookups by the nibbles of its argument, in tables of sixteen entries, which one byte
// shuffle looks up in every lane together. The lanes keep their values as two vectors, low
// bytes and high bytes.
constexpr size_t kLanes = 32;

struct NibbleTables {
  uint8_t step[4][2][16];  // [nibble k][low, high byte]: A^32 of a nibble at bits 4k..4k+3
  uint8_t byte[2][2][16];  // [nibble k][low, high byte]: T of a nibble at bits 4k..4k+3
};

constexpr NibbleTables MakeNibbleTables() {
  NibbleTables t{};
  for (unsigned x = 0; x < 16; ++x) {
    for (unsigned k = 0; k < 4; ++k) {
      unsigned v = x << (4 * k);
      for (size_t i = 0; i < kLanes; ++i) v = ByteStep(v, 0);
      t.step[k][0][x] = static_cast<uint8_t>(v & 0xFF);
      t.step[k][1][x] = static_cast<uint8_t>(v >> 8);
    }
    for (unsigned k = 0; k < 2; ++k) {
      const unsigned v = kTable[x << (4 * k)];
      t.byte[k][0][x] = static_cast<uint8_t>(v & 0xFF);
      t.byte[k][1][x] = static_cast<uint8_t>(v >> 8);
    }
  }
  return t;
}
constexpr NibbleTables kNibbles = MakeNibbleTables();

#define ORDO_LANES __attribute__((target("avx2")))

ORDO_LANES inline __m256i Table(const uint8_t* sixteen) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen)));
}

// Looks up the low and the high nibble of every byte of `v` in `first` and `second`.
ORDO_LANES inline __m256i ByNibbles(__m256i v, __m256i first, __m256i second) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  return _mm256_xor_si256(
      _mm256_shuffle_epi8(first, _mm256_and_si256(v, low_nibble)),
      _mm256_shuffle_epi8(second, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble)));
}

// The check value, from zero, of rows * 32 bytes. Written out, not in loops over the
// tables, so that every table stays in a register.
ORDO_LANES unsigned CrcLanes(const unsigned char* p, size_t rows) {
  const __m256i step0_lo = Table(kNibbles.step[0][0]), step0_hi = Table(kNibbles.step[0][1]);
  const __m256i step1_lo = Table(kNibbles.step[1][0]), step1_hi = Table(kNibbles.step[1][1]);
  const __m256i step2_lo = Table(kNibbles.step[2][0]), step2_hi = Table(kNibbles.step[2][1]);
  const __m256i step3_lo = Table(kNibbles.step[3][0]), step3_hi = Table(kNibbles.step[3][1]);
  const __m256i byte0_lo = Table(kNibbles.byte[0][0]), byte0_hi = Table(kNibbles.byte[0][1]);
  const __m256i byte1_lo = Table(kNibbles.byte[1][0]), byte1_hi = Table(kNibbles.byte[1][1]);
  __m256i lo = _mm256_setzero_si256(), hi = _mm256_setzero_si256();
  for (size_t r = 0; r < rows; ++r, p += kLanes) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i next_lo = _mm256_xor_si256(
        _mm256_xor_si256(ByNibbles(lo, step0_lo, step1_lo), ByNibbles(hi, step2_lo, step3_lo)),
        ByNibbles(b, byte0_lo, byte1_lo));
    const __m256i next_hi = _mm256_xor_si256(
        _mm256_xor_si256(ByNibbles(lo, step0_hi, step1_hi), ByNibbles(hi, step2_hi, step3_hi)),
        ByNibbles(b, byte0_hi, byte1_hi));
    lo = next_lo;
    hi = next_hi;
  }
  alignas(32) uint8_t low[kLanes], high[kLanes];
  _mm256_store_si256(reinterpret_cast<__m256i*>(low), lo);
  _mm256_store_si256(reinterpret_cast<__m256i*>(high), hi);
  unsigned crc = 0;
  for (size_t j = 0; j < kLanes; ++j) crc = ByteStep(crc, 0) ^ low[j] ^ (unsigned{high[j]} << 8);
  return crc;
}
#undef ORDO_LANES

bool HasLanes() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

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
#if defined(__x86_64__)
  if (n >= 4 * kLanes && HasLanes()) {
    const size_t rows = n / kLanes;
    crc = CrcLanes(p, rows);
    p += rows * kLanes;
    n -= rows * kLanes;
  }
#endif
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
