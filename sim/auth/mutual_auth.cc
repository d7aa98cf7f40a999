/*
 * Simulates the reader–host mutual authentication with HMAC-SHA256 over length-tagged parts, keyed
 * with a reader model's loading key. The host runs IssueChallenge and then IssueKey; the reader
 * runs CheckChallenge, ReaderBlock and AcceptKey in between and after. The host's A and the
 * reader's nonce are carried from step to step, so each proof and the wrapped key belong to one
 * exchange. Binary values travel as upper-case hex, and the long blocks are padded with zero bytes
 * to 256 bytes, which is 512 hex characters.
 */
#include "sim/auth/mutual_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <initializer_list>

namespace sim::auth {
namespace {

// The simulator's master secret; every simulated reader model's loading key comes from it.
constexpr std::string_view kMaster = "ordovan-sim-reader-loading-master-2026";
// The HMAC-SHA256 output length. The offsets of the proof inside the reader block and inside D
// depend on it.
constexpr size_t kMac = 32;
constexpr size_t kBlock = 256;  // bytes behind the 512 hexadecimal characters
// The length of the issued key. It is wrapped with the first 16 bytes of a MAC.
constexpr size_t kKey = 16;

// Each part is preceded by one byte holding the low 8 bits of its length, so {"ab","c"} hashes 02
// 'a' 'b' 01 'c' while {"a","bc"} hashes 01 'a' 02 'b' 'c'. The result is the 32 raw MAC bytes.
std::string Mac(std::string_view key, std::initializer_list<std::string_view> parts) {
  std::string data;
  for (std::string_view p : parts) {
    data += static_cast<char>(p.size() & 0xFF);  // lengths keep the parts apart
    data.append(p);
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Random(size_t n) {
  std::string out(n, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n));
  return out;
}

// `n` bytes of keyed filler (the host's certificate block).
std::string Expand(std::string_view key, std::string_view info, size_t n) {
  std::string out;
  // Counter-mode filler with a one-byte counter starting at 1. For n = 256 it takes eight 32-byte
  // MACs, exactly 256 bytes, so the resize cuts nothing.
  for (char i = 1; out.size() < n; ++i) out += Mac(key, {info, std::string_view(&i, 1)});
  out.resize(n);
  return out;
}

// Different lengths give false without any comparison. Equal lengths are compared in constant
// time.
bool Same(std::string_view x, std::string_view y) {
  return x.size() == y.size() && CRYPTO_memcmp(x.data(), y.data(), x.size()) == 0;
}

// Zero-fills up to 256 bytes (or cuts longer input), so the result is always 512 hex characters.
std::string Padded(std::string bytes) {
  bytes.resize(kBlock, '\0');
  return Hex(bytes);
}

}  // namespace

// Always 16 characters, because the name is cut to 12 and the version to 4. For example,
// "KSIM-RF200" (10) and "0107" (4) get two '#' in front: "##KSIM-RF2000107".
std::string ReaderHalf(std::string_view name, std::string_view version) {
  name = name.substr(0, 12);
  version = version.substr(0, 4);
  return std::string(16 - name.size() - version.size(), '#') + std::string(name) +
         std::string(version);
}

// The key is the master's MAC over the reader half, so every reader that builds the same half gets
// the same 32-byte key.
std::string LoadingKey(std::string_view reader_half) { return Mac(kMaster, {reader_half}); }

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Accepts both letter cases. An empty text gives true and empty bytes. A bad digit returns false
// and leaves the bytes decoded so far in `bytes`.
bool Unhex(std::string_view hex, std::string* bytes) {
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// A is 32 random bytes in hex (64 characters). B ties A to the reader's L1 data under the key. C
// is 256 bytes of filler derived from the key and A (512 characters).
HostChallenge IssueChallenge(std::string_view loading_key, std::string_view l1_data) {
  HostChallenge c;
  c.a = Hex(Random(32));
  c.b = Hex(Mac(loading_key, {"K2", c.a, l1_data}));
  c.c = Hex(Expand(loading_key, "C" + c.a, kBlock));
  return c;
}

// Both values are recomputed and compared as upper-case hex, so a lower-case B or C fails. C is
// only computed when B matches.
bool CheckChallenge(std::string_view loading_key, std::string_view l1_data, std::string_view a,
                    std::string_view b, std::string_view c) {
  return Same(b, Hex(Mac(loading_key, {"K2", a, l1_data}))) &&
         Same(c, Hex(Expand(loading_key, "C" + std::string(a), kBlock)));
}

// The nonce is 64 hex characters, decoded back to 32 raw bytes. The block is the nonce (bytes
// 0..31), then the MAC over A, the L2 data and the hex nonce (bytes 32..63), then zeros up to 256
// bytes.
std::string ReaderBlock(std::string_view loading_key, std::string_view a, std::string_view l2_data,
                        std::string* nonce) {
  *nonce = Hex(Random(32));
  std::string raw;
  Unhex(*nonce, &raw);
  return Padded(raw + Mac(loading_key, {"L2", a, l2_data, *nonce}));
}

// Reads the layout ReaderBlock writes. The nonce is re-encoded as hex because the reader's MAC was
// taken over its hex form. Each successful call issues a fresh random key.
bool IssueKey(std::string_view loading_key, std::string_view a, std::string_view l2_data,
              std::string_view block, std::string* d, std::string* check_value) {
  std::string raw;
  if (block.size() != kBlock * 2 || !Unhex(block, &raw)) return false;
  const std::string nonce = Hex(raw.substr(0, 32));
  if (!Same(raw.substr(32, kMac), Mac(loading_key, {"L2", a, l2_data, nonce}))) return false;
  const std::string key = Random(kKey);
  // The key is XORed with the first 16 bytes of a MAC over A and the nonce. D is then the wrapped
  // key (bytes 0..15), its MAC (bytes 16..47) and zero padding.
  std::string wrapped = Mac(loading_key, {"KEK", a, nonce}).substr(0, kKey);
  for (size_t i = 0; i < kKey; ++i) wrapped[i] ^= key[i];
  *d = Padded(wrapped + Mac(loading_key, {"K4", a, nonce, wrapped}));
  *check_value = KeyCheckValue(key);
  return true;
}

// `nonce` must be the hex string ReaderBlock returned. Recomputing the same KEK MAC and XORing
// again undoes the wrap.
bool AcceptKey(std::string_view loading_key, std::string_view a, std::string_view nonce,
               std::string_view d, std::string* key) {
  std::string raw;
  if (d.size() != kBlock * 2 || !Unhex(d, &raw)) return false;
  const std::string wrapped = raw.substr(0, kKey);
  if (!Same(raw.substr(kKey, kMac), Mac(loading_key, {"K4", a, nonce, wrapped}))) return false;
  *key = Mac(loading_key, {"KEK", a, nonce}).substr(0, kKey);
  for (size_t i = 0; i < kKey; ++i) (*key)[i] ^= wrapped[i];
  return true;
}

// The first 3 bytes of the key's MAC over "KCV", which gives 6 hex digits.
std::string KeyCheckValue(std::string_view key) { return Hex(Mac(key, {"KCV"}).substr(0, 3)); }

}  // namespace sim::auth
