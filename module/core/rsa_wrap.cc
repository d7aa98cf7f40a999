/*
 * Turns RSA public keys into OpenSSL key objects in the module's library context, from either the
 * VAN's fixed-size layout or PEM files. Picks the key that wraps exchange keys and runs PKCS #1
 * v1.5 on 128-byte blocks. Keys from files are cached per path under a mutex and reloaded when the
 * file's modification time or size changes. Every key is returned as a shared pointer that frees
 * through PkeyFree when its last holder lets go.
 */
#include "module/core/rsa_wrap.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "module/core/crypto_context.h"

namespace cardelm {
namespace {

constexpr unsigned char kTestModulus[kRsaBlock] = {
    0xC3, 0xD2, 0x0C, 0x01, 0xDF, 0x84, 0x4E, 0xDF, 0x73, 0x19, 0xD9, 0xDD, 0x8F, 0x52, 0x36, 0x59,
    0xB4, 0xD8, 0x8B, 0x67, 0x17, 0x9C, 0x75, 0xBB, 0x30, 0xEC, 0x92, 0xBD, 0x81, 0x58, 0x80, 0x16,
    0xC8, 0xF2, 0x50, 0x02, 0xC5, 0x49, 0xC0, 0x25, 0x76, 0xE3, 0x0B, 0xCC, 0x2C, 0x41, 0xFA, 0x8E,
    0xCE, 0xEC, 0xBD, 0xF2, 0x7A, 0xA6, 0x70, 0xCE, 0xD1, 0x3A, 0xBA, 0x6C, 0x34, 0x8F, 0xB3, 0xE3,
    0x5F, 0x6F, 0x95, 0x9A, 0x8B, 0x59, 0x5B, 0xCD, 0xD1, 0x6D, 0x1A, 0xB7, 0x1C, 0xBA, 0xE8, 0x27,
    0x6A, 0x55, 0x32, 0x6A, 0xC2, 0x4B, 0x40, 0xE0, 0x16, 0xBD, 0x7E, 0x00, 0xAF, 0xDA, 0x3F, 0xE6,
    0x97, 0x85, 0x5E, 0x07, 0xCA, 0x02, 0x5E, 0xB5, 0x20, 0xB6, 0x79, 0x2C, 0x74, 0xE5, 0x06, 0x98,
    0xBF, 0x2D, 0x41, 0xC3, 0xFC, 0xB4, 0x51, 0x8C, 0x3A, 0x06, 0x28, 0x7C, 0x5C, 0x17, 0xE0, 0x03};

RsaRefPublicKey MakeTestKey() {
  RsaRefPublicKey k{};
  k.bits = 1024;
  std::memcpy(k.modulus, kTestModulus, kRsaBlock);
  // 65537, right-aligned.
  k.exponent[kRsaBlock - 3] = 0x01;
  k.exponent[kRsaBlock - 1] = 0x01;
  return k;
}

PkeyPtr Wrap(EVP_PKEY* k) { return PkeyPtr(k, PkeyFree()); }

// `selection` limits what the decoder accepts: only the public part, or the full key pair. Failing
// to open, set up or decode returns null and frees any partly built key.
PkeyPtr FromPemFile(const std::string& path, int selection) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return nullptr;
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", selection,
                                                         Crypto().libctx, nullptr);
  bool ok = dctx != nullptr && OSSL_DECODER_from_fp(dctx, f) == 1;
  OSSL_DECODER_CTX_free(dctx);
  std::fclose(f);
  if (!ok) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return Wrap(key);
}

// The key loaded from a file, with the file's modification time in nanoseconds and its size at
// load time.
struct CachedFile {
  long long mtime_ns = 0;
  long long size = 0;
  PkeyPtr key;
};

}  // namespace

void PkeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

const RsaRefPublicKey& BuiltInTestVanKey() {
  static const RsaRefPublicKey key = MakeTestKey();
  return key;
}

PkeyPtr PublicKeyFromRsaRef(const RsaRefPublicKey& ref) {
  // Only the low (bits+7)/8 bytes of the right-aligned modulus are used. 1024 or 1020 bits take
  // all 128 bytes; 1000 bits take 125 and skip the first 3. Zero bits, or more than 1024, are
  // refused.
  size_t bytes = (ref.bits + 7) / 8;
  if (bytes == 0 || bytes > kRsaBlock) return nullptr;
  BIGNUM* n = BN_bin2bn(ref.modulus + (kRsaBlock - bytes), static_cast<int>(bytes), nullptr);
  BIGNUM* e = BN_bin2bn(ref.exponent, kRsaBlock, nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(Crypto().libctx, "RSA", nullptr);
  if (n != nullptr && e != nullptr && bld != nullptr && ctx != nullptr &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n) == 1 &&
      OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) == 1 &&
      (params = OSSL_PARAM_BLD_to_param(bld)) != nullptr && EVP_PKEY_fromdata_init(ctx) == 1) {
    if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) != 1) key = nullptr;
  }
  // Every intermediate object is freed on each path; these OpenSSL free functions accept null, so
  // an early failure needs no special case.
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(n);
  BN_free(e);
  return key != nullptr ? Wrap(key) : nullptr;
}

PkeyPtr PublicKeyFromPemFile(const std::string& path) {
  return FromPemFile(path, EVP_PKEY_PUBLIC_KEY);
}

PkeyPtr PrivateKeyFromPemFile(const std::string& path) {
  return FromPemFile(path, EVP_PKEY_KEYPAIR);
}

PkeyPtr VanPublicKeyFor(const std::string& type, const std::string& key_file) {
  if (key_file.empty()) {
    // With no key file, only TYPE "TEST" gets a key: the built-in one, parsed once on first use.
    if (type != "TEST") return nullptr;
    static const PkeyPtr built_in = PublicKeyFromRsaRef(BuiltInTestVanKey());
    return built_in;
  }
  struct stat st {};
  // A file that cannot be stat'ed gives null without touching the cache.
  if (stat(key_file.c_str(), &st) != 0) return nullptr;
  long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  static std::mutex mu;
  static std::map<std::string, CachedFile> cache;
  std::lock_guard<std::mutex> lock(mu);
  CachedFile& c = cache[key_file];
  // Reloads when the earlier load failed or the file's time or size changed. A failed reload
  // stores null, so the next call tries again. Callers still holding the old key keep it alive.
  if (!c.key || c.mtime_ns != mtime || c.size != static_cast<long long>(st.st_size)) {
    c.key = PublicKeyFromPemFile(key_file);
    c.mtime_ns = mtime;
    c.size = static_cast<long long>(st.st_size);
  }
  return c.key;
}

PkeyPtr VanPublicKeyFor(const Settings& settings) {
  return VanPublicKeyFor(settings.type,
                         settings.ini.GetString("CONFIG", kVanPublicKeyKey, "", 1025));
}

bool RsaEncryptPkcs1(EVP_PKEY* key, std::string_view data, std::string* out) {
  if (key == nullptr) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(Crypto().libctx, key, nullptr);
  size_t len = 0;
  // Encryption runs twice: first with a null output to learn the length, then into `out` sized to
  // it.
  bool ok = ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_encrypt(ctx, nullptr, &len,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
  if (ok) {
    out->resize(len);
    ok = EVP_PKEY_encrypt(ctx, reinterpret_cast<unsigned char*>(out->data()), &len,
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    out->resize(ok ? len : 0);
  }
  EVP_PKEY_CTX_free(ctx);
  // Only a 128-byte result counts, so a key whose modulus is not 1024 bits gives false.
  return ok && len == kRsaBlock;
}

bool RsaDecryptPkcs1(EVP_PKEY* key, std::string_view block, SecureBytes* out) {
  out->clear();
  if (key == nullptr || block.size() != kRsaBlock) return false;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(Crypto().libctx, key, nullptr);
  size_t len = kRsaBlock;
  // Output starts as a full 128-byte block, the most a 1024-bit block can yield, and is wiped and
  // emptied if decryption or the padding check fails.
  out->assign(kRsaBlock, 0);
  bool ok =
      ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out->data()), &len,
                       reinterpret_cast<const unsigned char*>(block.data()), block.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) {
    Wipe(out->data(), out->size());
    out->clear();
    return false;
  }
  out->resize(len);
  return true;
}

}  // namespace cardelm
