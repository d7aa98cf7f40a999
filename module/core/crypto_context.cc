/*
 * Builds the module's OpenSSL context once, on first use. It loads the default and legacy
 * providers and fetches SEED-CBC and DES-ECB from that context; any step that fails leaves its
 * pointer null.
 */
#include "module/core/crypto_context.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace cardelm {
namespace {

CryptoContext Make() {
  CryptoContext c;
  OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
  if (ctx == nullptr) return c;
  // Providers stay loaded for the life of the process, like the context itself.
  if (OSSL_PROVIDER_load(ctx, "default") == nullptr ||
      OSSL_PROVIDER_load(ctx, "legacy") == nullptr) {
    OSSL_LIB_CTX_free(ctx);
    return c;
  }
  c.libctx = ctx;
  // ok() checks only seed_cbc, so DES callers test des_ecb themselves.
  c.seed_cbc = EVP_CIPHER_fetch(ctx, "SEED-CBC", nullptr);
  c.des_ecb = EVP_CIPHER_fetch(ctx, "DES-ECB", nullptr);
  return c;
}

}  // namespace

const CryptoContext& Crypto() {
  static const CryptoContext context = Make();
  return context;
}

bool RandomBytes(unsigned char* out, size_t size) {
  const CryptoContext& c = Crypto();
  return RAND_bytes_ex(c.libctx, out, size, 0) == 1;
}

}  // namespace cardelm
