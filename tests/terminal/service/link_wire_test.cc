/*
 * Checks the local link's wire helpers on their own: when five bytes count as a control run, what
 * ControlRun builds, how a length field reads, and how lengths and error codes are written.
 */
#include "gtest/gtest.h"
#include "link/local_link_wire.h"

namespace ordolink::wire {
namespace {

TEST(LinkWireTest, ControlRuns) {
  const std::pair<std::string, bool> cases[] = {
      {"\x04\x04\x04\x04\x04", true}, {"xx\x04\x04\x04", true}, {"\x04\x04\x04xy", true},
      {"\x04\x04x\x04\x04", false},   {"xxx\x04\x04", false},   {"xxxxx", false},
      {"\x04x\x04\x04\x04", false},  // only the first EOT counts
  };
  // The cases need three control bytes in a row, starting at the first one found.
  for (const auto& [bytes, ok] : cases) EXPECT_EQ(IsControlRun(bytes, kEot), ok);
  EXPECT_EQ(ControlRun(kAck), "\x06\x06\x06\x06\x06");
}

TEST(LinkWireTest, LengthFieldsAndErrorResponses) {
  const std::pair<const char*, int> lengths[] = {{"0017", 17},  {"0000", 0},  {"abcd", 0},
                                                 {"12ab", 12},  {"-001", -1}, {" 12 ", 12},
                                                 {"5000", 5000}};
  // Reading stops at the first non-digit, takes a sign and leading spaces, and letters alone give
  // 0.
  for (const auto& [text, value] : lengths) EXPECT_EQ(ParseLengthField(text), value) << text;
  EXPECT_EQ(LengthField(17), "0017");
  // Error codes lose their sign and are padded to four digits; longer codes stay whole.
  EXPECT_EQ(ErrorResponse(-13), "XX0013");
  EXPECT_EQ(ErrorResponse(0), "XX0000");
  EXPECT_EQ(ErrorResponse(5000), "XX5000");
  EXPECT_EQ(ErrorResponse(-12345), "XX12345");
}

}  // namespace
}  // namespace ordolink::wire
