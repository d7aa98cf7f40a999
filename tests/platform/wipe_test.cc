// Wiping buffers that held secrets: every byte ends as zero, a string's whole capacity too.
#include "platform/wipe.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace platform {
namespace {

TEST(WipeTest, EveryByteOfBuffersAndStringCapacitiesEndsAsZero) {
  for (size_t size : {1u, 7u, 15u, 16u, 4096u, 12345u}) {
    std::vector<char> buf(size + 2, '9');
    SecureWipe(buf.data() + 1, size);
    EXPECT_EQ(buf.front(), '9') << size;
    EXPECT_EQ(buf.back(), '9') << size;
    for (size_t i = 1; i <= size; ++i) ASSERT_EQ(buf[i], 0) << size << " at " << i;
  }
  // A string shortened after holding a card number still has it past its end.
  std::string s = "4111111111111111=2912";
  s.resize(4);
  const char* data = s.data();
  const size_t capacity = s.capacity();
  SecureWipe(&s);
  EXPECT_TRUE(s.empty());
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(data[i], 0) << i;
  SecureWipe(nullptr, 10);  // nothing to do, no crash
  SecureWipe(static_cast<std::string*>(nullptr));
}

}  // namespace
}  // namespace platform
