/*
 * Makes and reads 8-byte PIN blocks. The clear block is a PIN field XORed with an account field
 * taken from the input text. The PIN field holds two decimal length nibbles, the digits, and F
 * padding. The clear block is DES-encrypted in ECB mode and written as 16 uppercase hex
 * characters, and decoding runs the same steps backwards. MakePinBlock and DecodePinBlock fetch
 * the sign working key and wipe it afterwards; the WithKey forms take a key from the caller.
 */
#include "module/input/pin_block.h"

#include "module/core/des_cipher.h"
#include "module/core/secure_buffer.h"

namespace cardelm {
namespace {

// Uppercase only, so every block made here is uppercase hex.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Accepts both cases, and returns -1 for any other character.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// "0000" and the 12 characters before the last one, right-aligned in zeros. Characters that
// are not digits count as 0, as the pads read them.
void AccountField(std::string_view input_text, std::uint8_t field[8]) {
  std::uint8_t nibbles[16] = {};
  // Drops the last character; empty input leaves the field all zeros.
  std::string_view body =
      input_text.empty() ? input_text : input_text.substr(0, input_text.size() - 1);
  if (body.size() > 12) body = body.substr(body.size() - 12);
  // Right-aligns the field: "1234567890123456" keeps "456789012345" and gives bytes 00 00 45 67 89
  // 01 23 45.
  const std::size_t start = 16 - body.size();
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char ch = body[i];
    nibbles[start + i] = static_cast<std::uint8_t>(ch >= '0' && ch <= '9' ? ch - '0' : 0);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    field[i] = static_cast<std::uint8_t>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
  }
  Wipe(nibbles, sizeof nibbles);
}

}  // namespace

int ClearPinBlock(std::string_view pin_digits, std::string_view input_text, std::uint8_t out[8]) {
  // Both empty and non-digit input give kPinBlockDigits.
  if (pin_digits.empty()) return kPinBlockDigits;
  for (char ch : pin_digits) {
    if (ch < '0' || ch > '9') return kPinBlockDigits;
  }
  // Longer PINs are cut to their first kPinMaxDigits digits without an error.
  if (pin_digits.size() > kPinMaxDigits) pin_digits = pin_digits.substr(0, kPinMaxDigits);
  std::uint8_t nibbles[16];
  for (auto& n : nibbles) n = 0x0F;
  // "1234" gives the PIN field 04 12 34 FF FF FF FF FF before the XOR.
  nibbles[0] = static_cast<std::uint8_t>(pin_digits.size() / 10);
  nibbles[1] = static_cast<std::uint8_t>(pin_digits.size() % 10);
  for (std::size_t i = 0; i < pin_digits.size(); ++i) {
    nibbles[2 + i] = static_cast<std::uint8_t>(pin_digits[i] - '0');
  }
  std::uint8_t account[8];
  AccountField(input_text, account);
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint8_t>((nibbles[2 * i] << 4 | nibbles[2 * i + 1]) ^ account[i]);
  }
  Wipe(nibbles, sizeof nibbles);
  Wipe(account, sizeof account);
  // 8 is the number of bytes written to out.
  return 8;
}

int MakePinBlockWithKey(std::string_view pin_digits, std::string_view input_text,
                        const std::uint8_t key[8], char out_hex[17]) {
  // On any failure out_hex stays an empty string.
  out_hex[0] = '\0';
  std::uint8_t block[8];
  int r = ClearPinBlock(pin_digits, input_text, block);
  // Encrypts in place; a cipher failure turns the result into kPinBlockCrypto.
  if (r == 8 && !DesEcbEncrypt(key, block, sizeof block, block)) r = kPinBlockCrypto;
  if (r == 8) {
    for (std::size_t i = 0; i < 8; ++i) {
      // High nibble first: byte 0x3A becomes "3A".
      out_hex[2 * i] = kHexDigits[block[i] >> 4];
      out_hex[2 * i + 1] = kHexDigits[block[i] & 0x0F];
    }
    out_hex[16] = '\0';
    // Success reports the hex length, 16, not the byte count.
    r = kPinBlockHexLength;
  }
  Wipe(block, sizeof block);
  return r;
}

int MakePinBlock(std::string_view pin_digits, std::string_view input_text, char out_hex[17]) {
  std::uint8_t key[kDesKeySize];
  SignWorkingKey(key);
  int r = MakePinBlockWithKey(pin_digits, input_text, key, out_hex);
  Wipe(key, sizeof key);
  return r;
}

int DecodePinBlockWithKey(std::string_view hex16, std::string_view input_text,
                          const std::uint8_t key[8], std::string* digits) {
  Wipe(digits);
  if (hex16.size() != 16) return kPinBlockHex;
  std::uint8_t block[8];
  for (std::size_t i = 0; i < 8; ++i) {
    int hi = HexValue(hex16[2 * i]), lo = HexValue(hex16[2 * i + 1]);
    // Any non-hex character, in either case, fails the whole block.
    if (hi < 0 || lo < 0) {
      Wipe(block, sizeof block);
      return kPinBlockHex;
    }
    block[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  if (!DesEcbDecrypt(key, block, sizeof block, block)) {
    Wipe(block, sizeof block);
    return kPinBlockCrypto;
  }
  std::uint8_t account[8];
  AccountField(input_text, account);
  // The XOR with the same account field removes the binding; a different input text gives
  // different nibbles, which the checks below may or may not reject.
  for (std::size_t i = 0; i < 8; ++i) block[i] ^= account[i];
  Wipe(account, sizeof account);

  int r = kPinBlockFormat;
  const int hi = block[0] >> 4, lo = block[0] & 0x0F;
  // Both length nibbles must be decimal, and the count must lie in 1..kPinMaxDigits.
  const int count = hi * 10 + lo;
  if (hi <= 9 && lo <= 9 && count >= 1 && count <= static_cast<int>(kPinMaxDigits)) {
    digits->reserve(kPinMaxDigits);
    r = count;
    for (int i = 0; i < count; ++i) {
      // The digits start at byte 1, with the even positions in the high nibble. Padding after the
      // count is not checked.
      const int nibble = i % 2 == 0 ? block[1 + i / 2] >> 4 : block[1 + i / 2] & 0x0F;
      if (nibble > 9) {
        r = kPinBlockFormat;
        break;
      }
      digits->push_back(static_cast<char>('0' + nibble));
    }
  }
  Wipe(block, sizeof block);
  // On failure *digits is emptied, so no partial PIN is ever returned.
  if (r < 0) Wipe(digits);
  return r;
}

int DecodePinBlock(std::string_view hex16, std::string_view input_text, std::string* digits) {
  std::uint8_t key[kDesKeySize];
  SignWorkingKey(key);
  int r = DecodePinBlockWithKey(hex16, input_text, key, digits);
  Wipe(key, sizeof key);
  return r;
}

}  // namespace cardelm
