/*
 * Runs SEED in CBC mode through OpenSSL's EVP interface. SeedEncrypt and SeedDecrypt each size the
 * output, call the shared Run routine, then trim the buffer to what was written. Every failing
 * step prints its line to stderr, unless reporting was switched off, and yields -1.
 */
#include "module/core/seed_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include "module/core/crypto_context.h"

namespace cardelm {
namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }  // cleanses the schedule
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

std::atomic<bool> g_report{true};

// Always returns -1, so a failing step can report and return in one statement.
int Fail(const char* what) {
  if (g_report.load(std::memory_order_relaxed)) std::fprintf(stderr, "ERROR : %s error!!\n", what);
  return -1;
}

const unsigned char kZeroIv[kSeedBlock] = {};

// Runs the cipher over `in` slice by slice into `out`, which has room for in.size() + 16.
// Returns the bytes written or -1.
int Run(bool encrypt, std::string_view key, std::string_view in, unsigned char* out) {
  const CryptoContext& c = Crypto();
  if (!c.ok()) return Fail("SetSeedAlgInfo");
  if (key.size() != kSeedKeySize) return Fail("SEED_KeySchedule()");
  CtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Fail("SEED_KeySchedule()");
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  int ok = encrypt ? EVP_EncryptInit_ex2(ctx.get(), c.seed_cbc, k, kZeroIv, nullptr)
                   : EVP_DecryptInit_ex2(ctx.get(), c.seed_cbc, k, kZeroIv, nullptr);
  if (ok != 1) return Fail(encrypt ? "SEED_EncInit()" : "SEED_DecInit()");
  int total = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  // CBC state carries across update calls, so slicing gives the same bytes as one call; 2500 bytes
  // run as 1024, 1024 and 452.
  for (size_t done = 0; done < in.size();) {
    int slice = static_cast<int>(std::min(kSeedSlice, in.size() - done));
    int n = 0;
    ok = encrypt ? EVP_EncryptUpdate(ctx.get(), out + total, &n, p + done, slice)
                 : EVP_DecryptUpdate(ctx.get(), out + total, &n, p + done, slice);
    if (ok != 1) return Fail(encrypt ? "SEED_EncUpdate()" : "SEED_DecUpdate()");
    total += n;
    done += static_cast<size_t>(slice);
  }
  int n = 0;
  ok = encrypt ? EVP_EncryptFinal_ex(ctx.get(), out + total, &n)
               : EVP_DecryptFinal_ex(ctx.get(), out + total, &n);
  if (ok != 1) return Fail(encrypt ? "SEED_EncFinal()" : "SEED_DecFinal()");
  return total + n;
}

}  // namespace

void SetSeedErrorReport(bool on) { g_report.store(on); }

int SeedEncrypt(std::string_view key, std::string_view plain, std::string* out) {
  // Padding adds 1 to 16 bytes, so plaintext plus one block always fits: 20 bytes encrypt to 32,
  // an empty input to 16.
  out->resize(plain.size() + kSeedBlock);
  int n = Run(true, key, plain, reinterpret_cast<unsigned char*>(out->data()));
  out->resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n > 0 ? n : -1;
}

int SeedDecrypt(std::string_view key, std::string_view cipher, SecureBytes* out) {
  // Sized to the input plus one block, the room Run expects; decryption never writes more than the
  // input size.
  out->assign(cipher.size() + kSeedBlock, 0);
  int n = -1;
  // Anything but whole blocks cannot be ours; OpenSSL would say the same at the final step.
  if (!cipher.empty() && cipher.size() % kSeedBlock == 0) {
    n = Run(false, key, cipher, reinterpret_cast<unsigned char*>(out->data()));
  } else {
    Fail("SEED_DecFinal()");
  }
  if (n < 0) {
    Wipe(out->data(), out->size());
    out->clear();
    return -1;
  }
  // Shrinking keeps the block; the allocator wipes all of it on release.
  Wipe(out->data() + n, out->size() - static_cast<size_t>(n));
  out->resize(static_cast<size_t>(n));
  return n;
}

}  // namespace cardelm
