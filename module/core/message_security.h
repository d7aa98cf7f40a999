#ifndef MODULE_CORE_MESSAGE_SECURITY_H_
#define MODULE_CORE_MESSAGE_SECURITY_H_

#include <openssl/types.h>

#include <string>
#include <string_view>

#include "module/core/key_block_pool.h"
#include "module/core/secure_buffer.h"

namespace cardelm {

// Result codes of request preparation.
inline constexpr int kErrShortRequest = -1;  // shorter than 35 bytes ("ChkDocSecu Error")
inline constexpr int kErrEncrypt = -5;       // message encryption failed
inline constexpr int kErrEncFrame = -6;      // encrypted message does not fit
inline constexpr int kErrKeyMake = -7;       // exchange key not made
inline constexpr int kErrKeyWrap = -8;       // key block encryption failed (or no VAN key)
inline constexpr int kErrKeyFrame = -9;      // key block does not fit
inline constexpr int kErrPrefixed = -11;     // request already starts with "2" and STX
inline constexpr int kErrNoLength = -13;     // length digits missing or zero
inline constexpr int kErrLengthMismatch = -14;
inline constexpr int kErrSignConvert = -17;  // sign data conversion failed
inline constexpr int kErrLayout = -90;       // what the approval path reports for -1

// Every message and work area of an exchange is 8192 bytes; a framed piece must fit.
inline constexpr size_t kWorkBufferSize = 8192;
inline constexpr size_t kExchangeKeySize = 16;

// What the request checks learn about a message.
struct RequestLayout {
  bool secured = false;  // "SP" at positions 31 and 32
  std::string code;      // transaction code, positions 5 and 6
};

// The request checks, in order: "2" + STX at the start (-11), four length digits (-13), the
// length they give (-14), then the layout test (-1 below 35 bytes). Failures are logged
// ("MsgPreCheck Error" / "ChkDocSecu Error"). Returns 1 and fills `layout`.
int CheckRequest(std::string_view request, RequestLayout* layout);

// How the approval path wants a request prepared.
struct PrepareOptions {
  bool convert_sign = false;  // turn the Base64 sign field into raw bytes
  bool secured = false;
  std::string code;    // transaction code (selects the sign field position)
  bool prefix = true;  // put "2" in front of the message before encryption
  // Take the exchange key and its block from the ones made ahead (KeyBlockPool) when there
  // is one; false makes them here. Either way the key is fresh and used once.
  bool prepared_key = true;
};

// The two request pieces for the wire, and the key that opens the answer.
struct WireRequest {
  std::string key_block;     // "0001292" + 128 bytes of RSA output (135 bytes)
  std::string message;       // "%06d" + SEED ciphertext
  SecureBytes exchange_key;  // 16 ASCII digits
  // The key pool makes its next pair when this goes: keep it for as long as the exchange
  // under this key runs.
  KeyRefill refill;
};

// Turns a checked plain request into the wire pieces: optional sign data conversion (-17),
// optional "2" prefix, a fresh exchange key (-7), the RSA key block (-8, -9) and the SEED
// message (-5, -6). The key and its block are taken ready-made when the pool has them for
// `van_key`. Returns 1 or the code, logged with its text. `van_key` is the VAN host's
// public key (VanPublicKeyFor); null gives -8. Every plaintext copy is wiped on release.
int PrepareRequest(std::string_view request, const PrepareOptions& options, EVP_PKEY* van_key,
                   WireRequest* out);

// 16 decimal digits from the CSPRNG, uniformly (no modulo bias). False when the generator fails.
bool MakeExchangeKey(SecureBytes* key);

// Decrypts the host's answer (the N bytes after its six length digits) with the exchange key.
// Returns the plaintext length or -1 (not whole blocks, wrong padding); the VAN link answers a
// failure with NAK.
int DecryptResponse(std::string_view exchange_key, std::string_view cipher, SecureBytes* plain);

// The VAN host's side, for the simulator and tests: open a key block (the N bytes after its
// six digits: "2" + 128 bytes) with the private key, giving the exchange key; and seal an
// answer as "%06d" + ciphertext. Return 1 or -1.
int OpenKeyBlock(EVP_PKEY* private_key, std::string_view body, SecureBytes* exchange_key);
// The message piece's N bytes to the plain request (with its "2" prefix when the module put
// one). Returns the plaintext length or -1.
int OpenMessage(std::string_view exchange_key, std::string_view body, SecureBytes* plain);
int SealResponse(std::string_view exchange_key, std::string_view plain, std::string* wire);

}  // namespace cardelm

#endif  // MODULE_CORE_MESSAGE_SECURITY_H_
