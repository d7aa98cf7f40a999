// Message security against the raw OpenSSL calls it sits on, in one run:
//  1. SEED-CBC throughput of our wrapper (1024-byte slices, error texts, wiping) against one
//     raw EVP encryption of the same data;
//  2. preparing a 1 KB request for the wire (checks, exchange key, RSA wrap, SEED) against
//     one raw RSA public operation plus one raw SEED encryption of the same bytes.
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"

namespace {

struct RawSeed {
  OSSL_LIB_CTX* libctx = OSSL_LIB_CTX_new();
  EVP_CIPHER* cipher = nullptr;
  RawSeed() {
    OSSL_PROVIDER_load(libctx, "default");
    OSSL_PROVIDER_load(libctx, "legacy");
    cipher = EVP_CIPHER_fetch(libctx, "SEED-CBC", nullptr);
  }
  void Encrypt(const std::string& key, const std::string& in, std::string* out) const {
    static const unsigned char iv[16] = {};
    out->resize(in.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()), iv,
                        nullptr);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out->data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()),
                      static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out->data()) + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out->resize(static_cast<size_t>(n + m));
  }
};

std::string Request(size_t size) {
  std::string body = "\x02NA1234567890VI_KALO 000001";
  body.resize(size - 6, '7');
  body += "\x03\r";
  char d[8];
  std::snprintf(d, sizeof d, "%04zu", body.size());
  return d + body;
}

}  // namespace

int main() {
  RawSeed raw;
  const std::string key = "3141592653589793";

  std::string data(64 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 + 7);
  std::string out;
  bench::Timing base = bench::Measure([&] { raw.Encrypt(key, data, &out); }, 60, 10);
  bench::Timing ours = bench::Measure([&] { cardelm::SeedEncrypt(key, data, &out); }, 60, 10);
  double mb = static_cast<double>(data.size()) / (1024.0 * 1024.0);
  std::printf("%-48s ours %8.1f MB/s  raw EVP %8.1f MB/s  throughput ratio %5.2f  (goal >= 0.9)\n",
              "SEED-CBC encryption, 64 KB", mb / (ours.Median() * 1e-9),
              mb / (base.Median() * 1e-9), base.Median() / ours.Median());

  // One 1 KB request for the wire.
  const std::string request = Request(1024);
  cardelm::PkeyPtr van_key = cardelm::VanPublicKeyFor("TEST", "");
  EVP_PKEY_CTX* rsa_ctx = EVP_PKEY_CTX_new(van_key.get(), nullptr);
  EVP_PKEY_encrypt_init(rsa_ctx);
  EVP_PKEY_CTX_set_rsa_padding(rsa_ctx, RSA_PKCS1_PADDING);
  unsigned char rsa_out[256];
  auto raw_rsa = [&] {
    size_t len = sizeof rsa_out;
    EVP_PKEY_encrypt(rsa_ctx, rsa_out, &len, reinterpret_cast<const unsigned char*>(key.data()),
                     key.size());
  };
  const std::string prefixed = "2" + request;
  auto raw_seed = [&] { raw.Encrypt(key, prefixed, &out); };
  auto prepare = [&] {
    cardelm::RequestLayout layout;
    cardelm::CheckRequest(request, &layout);
    cardelm::PrepareOptions options;
    options.secured = layout.secured;
    options.code = layout.code;
    // The whole preparation measured here, not a key and block made ahead.
    options.prepared_key = false;
    cardelm::WireRequest wire;
    cardelm::PrepareRequest(request, options, cardelm::VanPublicKeyFor("TEST", "").get(), &wire);
  };
  bench::Timing rsa_t = bench::Measure(raw_rsa, 60, 50);
  bench::Timing seed_t = bench::Measure(raw_seed, 60, 50);
  bench::Timing prep_t = bench::Measure(prepare, 60, 50);
  bench::PrintRatio("prepare 1 KB request vs raw RSA + raw SEED", prep_t.Median(),
                    rsa_t.Median() + seed_t.Median(), "<= 1.5");
  std::printf("  (raw RSA public op %.1f us, raw SEED 1 KB %.1f us)\n", rsa_t.Median() / 1000.0,
              seed_t.Median() / 1000.0);
  EVP_PKEY_CTX_free(rsa_ctx);
  return 0;
}
