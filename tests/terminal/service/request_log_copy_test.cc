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
  // Control words and codes without card fields stay as they are.
  for (std::string plain : {std::string(""), std::string("STATUS"), std::string("SETPORT"),
                            "DN" + At(20, 10, "1234567890"), "I1" + At(10, 10, "1")}) {
    EXPECT_EQ(RequestMessageLogCopy(plain), plain);
  }
}

TEST(RequestLogCopyTest, WhatNoRowCoversKeepsItsLengthAndCodeOnly) {
  EXPECT_EQ(RequestMessageLogCopy("Y"), "[1 bytes, code ??]");
  EXPECT_EQ(RequestMessageLogCopy("U1 4111111111111111"), "[19 bytes, code U1]");
  EXPECT_EQ(RequestMessageLogCopy("\x01\x02 4111111111111111"), "[19 bytes, code ??]");
  EXPECT_EQ(RequestFrameLogCopy("S0 4111111111111111"), "[19 bytes, code ??]");
  // A port field longer than any port: the frame cannot be read as one.
  EXPECT_EQ(RequestFrameLogCopy(BuildFrame({"4111111111111111=2912", "", "", "", "S0"})),
            "[29 bytes, code S0]");
}

TEST(RequestLogCopyTest, PlacesPastTheLayoutAndAfterTheFrameAreNotShown) {
  const std::string track2 = "4111111111111111=29121011234567890";
  // An H request has no card field: a number behind its layout is starred, and so is one in
  // its pass-through amounts, where only digits belong.
  std::string h = "H0" + At(70, 10, "000001000") + track2;
  std::string copy = RequestMessageLogCopy(h);
  EXPECT_EQ(copy.substr(0, 21), h.substr(0, 21));
  EXPECT_EQ(copy.find("411111"), std::string::npos);
  EXPECT_EQ(RequestMessageLogCopy("H0" + At(30, 19, track2)).find("4111"), std::string::npos);
  // Bytes after ETX and fields after the seventh: their count only.
  const std::string frame = BuildFrame({"1", "2", "3", "4", "Q0", "/pos", "1111", track2});
  EXPECT_EQ(RequestFrameLogCopy(frame + track2),
            "\x02"
            "1\x1c"
            "2\x1c"
            "3\x1c"
            "4\x1cQ0\x1c/pos\x1c"
            "1111"
            "[+35 bytes in further fields]\x03[+34 bytes after ETX]");
  // Cut before its ETX: as far as it came.
  EXPECT_EQ(RequestFrameLogCopy(frame.substr(0, 12)), frame.substr(0, 12));
}

TEST(RequestLogCopyTest, ResponsesThroughTheirRows) {
  const std::string pan = "4111111111111111";
  // P1: the number the customer typed.
  std::string pb = "PB12345678900000" + pan + std::string(2032, ' ');
  EXPECT_EQ(ResponseWireLogCopy("2064" + pb),
            "2064PB12345678900000" + std::string(16, '*') + std::string(2032, ' '));
  // Credit: six characters of the card field, whatever the builder put there.
  std::string sa =
      "SA12345678900000"
      "01" +
      pan + "    " + std::string(210, 'x');
  std::string shown = MessageLogCopy(LogSide::kResponse, sa);
  EXPECT_EQ(shown.substr(0, 2), "SA");
  EXPECT_EQ(shown.find("411111111"), std::string::npos);
  EXPECT_EQ(shown.substr(38), sa.substr(38));
  // Error, status and set-port answers as they are; a signature in hexadecimal, its length.
  for (std::string plain : {"XX0013", "ST          00001", "OO          0000"}) {
    EXPECT_EQ(MessageLogCopy(LogSide::kResponse, plain), plain);
  }
  EXPECT_EQ(MessageLogCopy(LogSide::kResponse, "424D3E04"), "[8 bytes, code 42]");
}

}  // namespace
}  // namespace ordolink::wire
