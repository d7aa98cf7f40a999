// The sign data codec and the PIN block against the raw OpenSSL calls they sit on, in one run:
//  1. decoding sign data (Base64, DES, decompression, bounds) against one raw DES-ECB
//     decryption of the same byte count plus a copy of the image (the floor of any
//     decompression);
//  2. encoding, the same way round;
//  3. one PIN block (fields, working key, DES, hexadecimal) against one raw DES block.
// The raw calls make their cipher context per call, as a one-shot caller must.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/bench_util.h"
#include "module/core/codecs.h"
#include "module/input/pin_block.h"
#include "module/input/sign_codec.h"

namespace {

struct RawDes {
  OSSL_LIB_CTX* libctx = OSSL_LIB_CTX_new();
  EVP_CIPHER* cipher = nullptr;
  RawDes() {
    OSSL_PROVIDER_load(libctx, "default");
    OSSL_PROVIDER_load(libctx, "legacy");
    cipher = EVP_CIPHER_fetch(libctx, "DES-ECB", nullptr);
  }
  void Run(bool encrypt, const unsigned char* key, const unsigned char* in, int len,
           unsigned char* out) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_CipherInit_ex2(ctx, cipher, key, nullptr, encrypt ? 1 : 0, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out, &n, in, len);
    EVP_CipherFinal_ex(ctx, out + n, &m);
    EVP_CIPHER_CTX_free(ctx);
  }
};

// A signature as a customer leaves it: a few strokes over an empty pad.
cardelm::SignImage Signature() {
  cardelm::SignImage img{};
  for (std::size_t c = 6; c < 122; ++c) {
    const std::size_t row = 20 + (c * 7 % 30);
    img[(row / 8) * 128 + c] |= static_cast<std::uint8_t>(1u << (row % 8));
    img[((row + 1) / 8) * 128 + c] |= static_cast<std::uint8_t>(1u << ((row + 1) % 8));
  }
  return img;
}

}  // namespace

int main() {
  RawDes raw;
  const unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  const cardelm::SignImage image = Signature();
  std::string text;
  cardelm::EncodeSignData(image, &text);
  cardelm::SecureBytes cipher_bytes;
  cardelm::Base64DecodeLenient(text, &cipher_bytes);
  const int len = static_cast<int>(cipher_bytes.size());
  std::printf("signature: %zu bytes of sign data text, %d bytes under DES\n", text.size(), len);

  unsigned char in[cardelm::kSignCipherMax] = {}, out[cardelm::kSignCipherMax];
  std::memcpy(in, cipher_bytes.data(), static_cast<size_t>(len));
  cardelm::SignImage copy;
  auto baseline = [&](bool encrypt) {
    raw.Run(encrypt, key, in, len, out);
    std::memcpy(copy.data(), out, copy.size());
  };
  cardelm::SignImage decoded;
  std::string encoded;
  bench::Timing base_dec, ours_dec, base_enc, ours_enc;
  bench::MeasureInTurns({{[&] { baseline(false); }, &base_dec},
                         {[&] { cardelm::DecodeSignData(text, &decoded); }, &ours_dec},
                         {[&] { baseline(true); }, &base_enc},
                         {[&] { cardelm::EncodeSignData(image, &encoded); }, &ours_enc}},
                        200, 3000);
  bench::PrintRatio("sign data decode vs raw DES + image copy", ours_dec.Median(),
                    base_dec.Median(), "<= 3");
  bench::PrintRatio("sign data encode vs raw DES + image copy", ours_enc.Median(),
                    base_enc.Median(), "report");

  char hex[17];
  unsigned char block[8] = {0x04, 0x12, 0xAC, 0x89, 0xAB, 0xCD, 0xEF, 0x67}, enc[8];
  bench::Timing base_pin, ours_pin;
  bench::MeasureInTurns(
      {{[&] { raw.Run(true, key, block, 8, enc); }, &base_pin},
       {[&] { cardelm::MakePinBlock("1234", "43219876543210987", hex); }, &ours_pin}},
      200, 5000);
  bench::PrintRatio("PIN block vs one raw DES block", ours_pin.Median(), base_pin.Median(), "<= 2");
  return 0;
}
