/*
 * Reduces each named output to a 64-bit FNV-1a digest and checks it against a recorded table, or
 * prints a fresh table when capture is asked for.
 */
#include "tests/support/golden_digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testing_support {

uint64_t Fnv1a64(std::string_view bytes) {
  // The standard FNV-1a 64-bit offset basis and prime; each byte is XORed in before the multiply.
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

void ExpectGoldenDigests(const std::vector<DigestCase>& cases,
                         std::span<const GoldenDigest> golden) {
  // Capture mode only prints and returns, so no expectation runs and the test passes whatever the
  // output is.
  if (std::getenv("GOLDEN_DIGEST_CAPTURE") != nullptr) {
    for (const DigestCase& c : cases) {
      std::printf("    {\"%s\", 0x%016llxULL},\n", c.name.c_str(),
                  static_cast<unsigned long long>(Fnv1a64(c.out)));
    }
    return;
  }
  for (const GoldenDigest& g : golden) {
    const DigestCase* found = nullptr;
    for (const DigestCase& c : cases) {
      // Cases without a golden entry go unchecked; with duplicate names, the last case is the one
      // compared.
      if (c.name == g.name) found = &c;
    }
    if (found == nullptr) {
      ADD_FAILURE() << "no case named " << g.name;
      continue;
    }
    EXPECT_EQ(Fnv1a64(found->out), g.digest) << g.name;
  }
}

}  // namespace testing_support
