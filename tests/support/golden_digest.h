#ifndef TESTS_SUPPORT_GOLDEN_DIGEST_H_
#define TESTS_SUPPORT_GOLDEN_DIGEST_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// Fixed texts pinned byte for byte without keeping kilobytes of expected output in the
// tree: each case's bytes are reduced to a 64-bit FNV-1a digest and compared with the
// digest recorded when the layout was known to be right.
struct DigestCase {
  std::string name;
  std::string out;
};
struct GoldenDigest {
  const char* name;
  uint64_t digest;
};

uint64_t Fnv1a64(std::string_view bytes);

// Expects every golden digest to have a case of its name with those bytes (a golden entry
// without its case fails too, so a renamed case cannot silently stop being checked). With
// GOLDEN_DIGEST_CAPTURE set in the environment, prints the table rows of the current
// output instead, for a deliberate change of layout.
void ExpectGoldenDigests(const std::vector<DigestCase>& cases,
                         std::span<const GoldenDigest> golden);

}  // namespace testing_support

#endif  // TESTS_SUPPORT_GOLDEN_DIGEST_H_
