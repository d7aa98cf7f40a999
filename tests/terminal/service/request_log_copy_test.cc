#include "link/request_log_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "link/local_link_wire.h"

namespace ordolink::wire {
namespace {

std::string At(size_t size, size_t at, const std::string& text) {
  std::string s(size, ' ');
  s.replace(at, text.size(), text);
  return s;
}

TEST(RequestLogCopyTest, StarsTheSecretFieldOfEachKindAndNothingElse) {
  struct Case {
    const char* name;
    std::string message;
    size_t at;
    std::string secret;
  };
  const std::string number = "6210000000000007";
  const Case cases[] = {
      {"point card number", "Y0" + At(676, 612, number), 614, number},
      {"credit card data and PIN block", "S0" + At(1205, 151, number + "0123456789ABCDEF"), 153,
       number + "0123456789ABCDEF"},
      {"cash receipt identity", "C0" + At(208, 190, "01012345678"), 192, "01012345678"},
      {"zero-pay code", "Z0" + At(287, 17, "BARCODE123456789012345"), 19, "BARCODE123456789012345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string copy = RequestMessageLogCopy(c.message);
    ASSERT_EQ(copy.size(), c.message.size());
    EXPECT_EQ(copy.substr(c.at, 6), c.secret.substr(0, 6));
    EXPECT_EQ(copy.substr(c.at + 6, c.secret.size() - 6), std::string(c.secret.size() - 6, '*'));
    // Everything outside the field as it was, blanks included.
    std::string outside = copy;
    outside.replace(c.at, c.secret.size(), c.secret);
    EXPECT_EQ(outside, c.message);

    // The same message inside a frame, with the ports in front of it.
    std::string frame = BuildFrame({"13", "38400", "11", "115200", c.message, "/pos", "1111"});
    std::string frame_copy = RequestFrameLogCopy(frame);
    EXPECT_EQ(frame_copy.find(c.secret), std::string::npos);
    EXPECT_NE(frame_copy.find(copy), std::string::npos);
  }
  // Short messages and other codes stay as they are.
  for (std::string plain : {std::string("Y"), std::string(""), std::string("STATUS"),
                            "DN" + At(40, 10, "1234567890")}) {
    EXPECT_EQ(RequestMessageLogCopy(plain), plain);
  }
}

}  // namespace
}  // namespace ordolink::wire
