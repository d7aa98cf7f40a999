/*
 * Checks the framing of a POS request, then seals it for the VAN host. A decimal-digit exchange
 * key, taken from the shared key pool or made here, is wrapped with the host's RSA key, and the
 * message is SEED-encrypted under that key. Both parts go out behind six-character length
 * prefixes. The host side opens a key block with the private key and then decrypts or seals
 * messages under the recovered exchange key.
 */
#include "module/core/message_security.h"

#include <cstdio>

#include "module/core/crypto_context.h"
#include "module/core/key_block_pool.h"
#include "module/core/module_state.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"
#include "module/core/sign_data.h"
#include "platform/ascii.h"
#include "platform/layout.h"

namespace cardelm {
namespace {

int Fail(const char* text, int code) {
  Log().Error(text, code);
  return code;
}

std::string Framed(size_t length, std::string_view tail, std::string_view bytes) {
  std::string out = platform::layout::LengthPrefix(length, 6);
  out.reserve(6 + tail.size() + bytes.size());
  out.append(tail);
  out.append(bytes);
  return out;
}

}  // namespace

// The checks run in order. A leading '2' followed by STX is refused. The first four characters
// must be a positive decimal length equal to the remaining size. At least 35 characters are needed
// for positions 31-32. Example: "0031" followed by 31 characters gives a length of 31 and a size
// of 35.
int CheckRequest(std::string_view r, RequestLayout* layout) {
  if (r.size() >= 2 && r[0] == '2' && r[1] == platform::ascii::kStx)
    return Fail("MsgPreCheck Error", kErrPrefixed);
  int length = 0;
  if (r.size() >= 4) {
    bool digits = true;
    for (int i = 0; i < 4; ++i) digits = digits && r[i] >= '0' && r[i] <= '9';
    if (digits)
      length = (r[0] - '0') * 1000 + (r[1] - '0') * 100 + (r[2] - '0') * 10 + (r[3] - '0');
  }
  if (length <= 0) return Fail("MsgPreCheck Error", kErrNoLength);
  if (r.size() != static_cast<size_t>(length) + 4)
    return Fail("MsgPreCheck Error", kErrLengthMismatch);
  if (r.size() < 35) return Fail("ChkDocSecu Error", kErrShortRequest);
  // 'S' at 31 and 'P' at 32 mark a secured request; the code is the two characters at positions 5
  // and 6.
  layout->secured = r[31] == 'S' && r[32] == 'P';
  layout->code = std::string(r.substr(5, 2));
  return 1;
}

bool MakeExchangeKey(SecureBytes* key) {
  key->clear();
  key->reserve(kExchangeKeySize);
  unsigned char pool[32];
  // Loops because rejected bytes may leave the key short after one draw of 32; a failing generator
  // leaves the key empty.
  while (key->size() < kExchangeKeySize) {
    if (!RandomBytes(pool, sizeof pool)) {
      Wipe(pool, sizeof pool);
      key->clear();
      return false;
    }
    // 250 is the largest multiple of 10 a byte holds: bytes above it would favour low digits.
    for (unsigned char b : pool) {
      if (b < 250 && key->size() < kExchangeKeySize)
        key->push_back(static_cast<char>('0' + b % 10));
    }
  }
  Wipe(pool, sizeof pool);
  return true;
}

int PrepareRequest(std::string_view request, const PrepareOptions& options, EVP_PKEY* van_key,
                   WireRequest* out) {
  // The conversion works on the message without the prefix, whose positions it knows.
  SecureBytes converted;
  std::string_view message = request;
  if (options.convert_sign) {
    converted = ToSecure(request);
    if (ConvertSignData(&converted, options.secured, options.code) != 1) {
      return Fail("RequestApproval Error", kErrSignConvert);
    }
    message = View(converted);
  }
  SecureBytes plain;
  plain.reserve(message.size() + 1);
  if (options.prefix) plain.push_back('2');
  Append(plain, message);

  // A key that will never be used goes at once, not when the caller drops the result.
  auto drop_key = [out](const char* text, int code) {
    Wipe(out->exchange_key.data(), out->exchange_key.size());
    out->exchange_key.clear();
    return Fail(text, code);
  };
  // A pair made ahead for this key object in this process, or the key and its block here.
  std::string wrapped;
  // Without prepared_key, or when the pool has no pair for this key object, the key and its block
  // are made inline; a taken pair arms out->refill instead.
  if (!options.prepared_key ||
      !KeyBlockPool::Shared().Take(van_key, &out->exchange_key, &wrapped, &out->refill)) {
    if (!MakeExchangeKey(&out->exchange_key)) return drop_key("makeSeedKey Error", kErrKeyMake);
    if (!RsaEncryptPkcs1(van_key, View(out->exchange_key), &wrapped)) {
      return drop_key("makeSeedKey Error", kErrKeyWrap);
    }
  }
  // Seven covers the six-character prefix and the '2' marker of the key frame.
  if (wrapped.size() + 7 > kWorkBufferSize) {
    Log().Error("makeSendServerData Error[1]", kErrKeyFrame);
    return drop_key("makeSeedKey Error", kErrKeyFrame);
  }
  // The length counts the '2' marker with the block: a 256-byte block gives a length of 257.
  out->key_block = Framed(wrapped.size() + 1, "2", wrapped);

  std::string cipher;
  if (SeedEncrypt(View(out->exchange_key), View(plain), &cipher) < 0) {
    return drop_key("makeEncMsg Error", kErrEncrypt);
  }
  if (cipher.size() + 6 > kWorkBufferSize) {
    Log().Error("makeSendServerData Error[2]", kErrEncFrame);
    return drop_key("makeEncMsg Error", kErrEncFrame);
  }
  out->message = Framed(cipher.size(), "", cipher);
  return 1;
}

int DecryptResponse(std::string_view exchange_key, std::string_view cipher, SecureBytes* plain) {
  return SeedDecrypt(exchange_key, cipher, plain);
}

int OpenKeyBlock(EVP_PKEY* private_key, std::string_view body, SecureBytes* exchange_key) {
  // The body must be the '2' marker plus exactly one RSA block; anything else is refused before
  // decryption.
  if (body.size() != kRsaBlock + 1 || body[0] != '2') return -1;
  if (!RsaDecryptPkcs1(private_key, body.substr(1), exchange_key)) return -1;
  // A decrypted key of the wrong length is cleared so that it cannot be used.
  if (exchange_key->size() != kExchangeKeySize) {
    exchange_key->clear();
    return -1;
  }
  return 1;
}

int OpenMessage(std::string_view exchange_key, std::string_view body, SecureBytes* plain) {
  return SeedDecrypt(exchange_key, body, plain);
}

int SealResponse(std::string_view exchange_key, std::string_view plain, std::string* wire) {
  std::string cipher;
  if (SeedEncrypt(exchange_key, plain, &cipher) < 0) return -1;
  *wire = Framed(cipher.size(), "", cipher);
  return 1;
}

}  // namespace cardelm
