#ifndef MODULE_CORE_RSA_WRAP_H_
#define MODULE_CORE_RSA_WRAP_H_

#include <openssl/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "module/core/secure_buffer.h"
#include "module/core/settings.h"

namespace cardelm {

inline constexpr size_t kRsaBlock = 128;  // 1024-bit modulus

// A public key in the layout the VAN hands out: modulus length in bits, then modulus and
// exponent as 128-byte big-endian numbers.
struct RsaRefPublicKey {
  unsigned int bits;
  unsigned char modulus[kRsaBlock];
  unsigned char exponent[kRsaBlock];
};

// The VAN host's public key for TYPE "TEST" (its private half is sim/van/keys/).
const RsaRefPublicKey& BuiltInTestVanKey();

struct PkeyFree {
  void operator()(EVP_PKEY* k) const;
};
using PkeyPtr = std::shared_ptr<EVP_PKEY>;

// Keys as OpenSSL objects in the module's own library context. Loading a key parses and
// checks it, so callers keep the result (see VanPublicKeyFor).
PkeyPtr PublicKeyFromRsaRef(const RsaRefPublicKey& key);
// A PEM file holding a public key ("PUBLIC KEY" or "RSA PUBLIC KEY"). Null when unreadable.
PkeyPtr PublicKeyFromPemFile(const std::string& path);
// A PEM file holding a private key (the VAN host simulator's side). Null when unreadable.
PkeyPtr PrivateKeyFromPemFile(const std::string& path);

// The key to wrap exchange keys with: the file named by CONFIG VAN_PUBLIC_KEY when set (a live
// deployment must set it), otherwise the built-in test key for TYPE "TEST" and none for
// "REAL". Loaded keys are cached by path and file time, so a request does not parse PEM.
PkeyPtr VanPublicKeyFor(const std::string& type, const std::string& key_file);
// The same for loaded settings (TYPE and CONFIG VAN_PUBLIC_KEY).
PkeyPtr VanPublicKeyFor(const Settings& settings);
inline constexpr char kVanPublicKeyKey[] = "VAN_PUBLIC_KEY";

// PKCS #1 v1.5 encryption (block type 2, random non-zero padding from OpenSSL's CSPRNG).
// Returns the 128 output bytes in `out`, or false.
bool RsaEncryptPkcs1(EVP_PKEY* key, std::string_view data, std::string* out);
// The inverse with the private key. False on any padding or size error.
bool RsaDecryptPkcs1(EVP_PKEY* key, std::string_view block, SecureBytes* out);

}  // namespace cardelm

#endif  // MODULE_CORE_RSA_WRAP_H_
