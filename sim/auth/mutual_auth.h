#ifndef SIM_AUTH_MUTUAL_AUTH_H_
#define SIM_AUTH_MUTUAL_AUTH_H_

#include <string>
#include <string_view>

namespace sim::auth {

// The mutual authentication of a simulated reader with the simulated VAN host. Real readers
// and hosts keep their scheme to themselves; this one only has to behave like one: each side
// proves it knows the reader model's loading key, each contributes a fresh nonce, and only a
// reader that proved itself receives a key, which it can check and then holds.
//
//   reader  L1 -> reader data (2)                       -> host  K2: A nonce, B proof, C
//   certificate reader  L2 <- A, B, C: checks B and C, answers its data (2) and block (nonce +
//   proof) host    K4 <- the reader's block: checks the proof, answers D (the key under a key of
//                 both nonces, with a proof)
//   reader  L3 <- D: checks it, takes the key
//
// Texts are upper-case hexadecimal: A and B 64 characters, C, the reader block and D 512.

// The reader half of the authentication information, as the module builds it: the name (at
// most 12) and the version (at most 4) right-aligned in 16 with '#' in front.
std::string ReaderHalf(std::string_view name, std::string_view version);

// The loading key of a reader model (32 bytes), known to the host and the readers of that
// model. `reader_half` is the first 16 characters of the authentication information.
std::string LoadingKey(std::string_view reader_half);

std::string Hex(std::string_view bytes);
// False when `hex` is not an even number of hexadecimal digits.
bool Unhex(std::string_view hex, std::string* bytes);

// Host: the K2 answer data for the reader's L1 data. `a` is kept for K4.
struct HostChallenge {
  std::string a, b, c;
};
HostChallenge IssueChallenge(std::string_view loading_key, std::string_view l1_data);

// Reader: checks B and C of a challenge against its own L1 data.
bool CheckChallenge(std::string_view loading_key, std::string_view l1_data, std::string_view a,
                    std::string_view b, std::string_view c);
// Reader: its L2 block for the challenge A; `nonce` (hex) is kept for L3.
std::string ReaderBlock(std::string_view loading_key, std::string_view a, std::string_view l2_data,
                        std::string* nonce);

// Host: checks the reader's block for the challenge A it issued; on success the key block D
// and the key's check value. False when the reader did not prove itself.
bool IssueKey(std::string_view loading_key, std::string_view a, std::string_view l2_data,
              std::string_view block, std::string* d, std::string* check_value);

// Reader: checks D for its challenge and nonce and recovers the key (16 bytes).
bool AcceptKey(std::string_view loading_key, std::string_view a, std::string_view nonce,
               std::string_view d, std::string* key);

// Six hexadecimal digits naming a key without showing it.
std::string KeyCheckValue(std::string_view key);

}  // namespace sim::auth

#endif  // SIM_AUTH_MUTUAL_AUTH_H_
