#ifndef MODULE_INPUT_PIN_BLOCK_H_
#define MODULE_INPUT_PIN_BLOCK_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace cardelm {

// PIN blocks in ISO 9564-1 format 0, encrypted with single DES under the working key of the
// sign pad (the pad makes the same blocks itself).
//
// PIN field: the length as two decimal digits (more than 14 digits are cut to 14), the
// digits, 'F' fill. Account field: "0000" and the 12 digits of the input text before its last
// character, right-aligned with '0' when the text is shorter.

inline constexpr int kPinBlockHexLength = 16;
inline constexpr std::size_t kPinMaxDigits = 14;

inline constexpr int kPinBlockDigits = -1;  // PIN empty or not all decimal digits
inline constexpr int kPinBlockCrypto = -2;  // the cipher failed
inline constexpr int kPinBlockHex = -3;     // block not 16 hexadecimal digits
inline constexpr int kPinBlockFormat = -4;  // decrypted block is not a format 0 PIN field

// Writes the 16 upper-case hexadecimal characters and a NUL to `out_hex`. Returns 16, or a
// code above with `out_hex` an empty string. Every work buffer is wiped.
int MakePinBlock(std::string_view pin_digits, std::string_view input_text, char out_hex[17]);
int MakePinBlockWithKey(std::string_view pin_digits, std::string_view input_text,
                        const std::uint8_t key[8], char out_hex[17]);

// The clear format 0 block (PIN field exclusive-or account field), for tests and the pad
// simulator. Returns 8 or kPinBlockDigits.
int ClearPinBlock(std::string_view pin_digits, std::string_view input_text, std::uint8_t out[8]);

// Decrypts a block and takes the PIN back: the length nibble pair (at most 14) and that many
// digits. Returns the digit count (`digits` replaced) or a code above. The caller wipes
// `digits`.
int DecodePinBlock(std::string_view hex16, std::string_view input_text, std::string* digits);
int DecodePinBlockWithKey(std::string_view hex16, std::string_view input_text,
                          const std::uint8_t key[8], std::string* digits);

}  // namespace cardelm

#endif  // MODULE_INPUT_PIN_BLOCK_H_
