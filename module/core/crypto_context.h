#ifndef MODULE_CORE_CRYPTO_CONTEXT_H_
#define MODULE_CORE_CRYPTO_CONTEXT_H_

#include <openssl/types.h>

#include <cstddef>

namespace cardelm {

// The module's own OpenSSL library context. SEED lives in OpenSSL's legacy provider; loading
// it into the default context would change the host program's OpenSSL state (a POS program
// may use OpenSSL itself), so the module keeps a context of its own with the default and
// legacy providers, made once and kept for the life of the process. Thread-safe.
struct CryptoContext {
  OSSL_LIB_CTX* libctx = nullptr;
  EVP_CIPHER* seed_cbc = nullptr;  // fetched once: per-call fetches cost more than the cipher
  EVP_CIPHER* des_ecb = nullptr;   // single DES of the sign pad and the PIN block (legacy)
  bool ok() const { return libctx != nullptr && seed_cbc != nullptr; }
};
const CryptoContext& Crypto();

// Fills `out` from the module context's CSPRNG. False when the generator fails.
bool RandomBytes(unsigned char* out, size_t size);

}  // namespace cardelm

#endif  // MODULE_CORE_CRYPTO_CONTEXT_H_
