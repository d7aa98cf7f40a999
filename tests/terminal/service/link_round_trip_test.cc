// The POS side's frame builder and the terminal side's parser read one wire description;
// these cases hold the two ends to it, good frames and bad.
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "link/local_link_wire.h"
#include "terminal/service/request_frame.h"

namespace ordovan {
namespace {

namespace wire = ordolink::wire;

// Holds the POS-side wire builder and the terminal-side parser to one description. Frames from
// wire::BuildFrame must come back from ParseRequestFrame as their fields or as the expected error
// code. wire::BuildWire must put in front a length field that both length readers decode to the
// frame size, and must return an empty string for anything larger than wire::kMaxMessage. Error
// responses must read back as the code they carry. Each table is walked in order, with
// SCOPED_TRACE naming the case that fails.
TEST(LinkRoundTripTest, BuiltFramesParseToTheirFields) {
  // The expected fields are compared only when result is 0, so failing cases leave them empty.
  struct Case {
    const char* name;
    std::string frame;
    int result;
    std::string sign_port, reader_baud, message, client_path;
    bool has_client_path;
  };
  // A message exactly kRequestMessageMax long is accepted; one byte more gives kErrRequestShort.
  const std::string full_message(wire::kRequestMessageMax, 'S');
  // In the five-field case the expected reader_baud is the fourth field, "38400", not the second,
  // "9600".
  const Case cases[] = {
      {"five fields", wire::BuildFrame({"COM3", "9600", "COM4", "38400", "D1xxxxxxxxxx"}), 0,
       "COM3", "38400", "D1xxxxxxxxxx", "", false},
      {"seven fields",
       wire::BuildFrame({"K", "0", "", "0", "STATUS", "/pos/libordolink.so", "1111"}), 0, "K", "0",
       "STATUS", "/pos/libordolink.so", true},
      {"empty fields", wire::BuildFrame({"", "", "", "", ""}), 0, "", "", "", "", false},
      {"port cut to its slot, trailing blanks dropped",
       wire::BuildFrame({std::string(14, 'P') + "    extra", "1", "", "2", "GETSIGN"}), 0,
       std::string(14, 'P'), "2", "GETSIGN", "", false},
      {"message fills its slot", wire::BuildFrame({"", "", "", "", full_message}), 0, "", "",
       full_message, "", false},
      {"message one past its slot", wire::BuildFrame({"", "", "", "", full_message + "S"}),
       kErrRequestShort, "", "", "", "", false},
      {"eighth field ignored", wire::BuildFrame({"", "", "", "", "ST", "p", "i", "eighth"}), 0, "",
       "", "ST", "p", true},
      {"no STX", wire::BuildFrame({"a", "b"}).substr(1), kErrNoStx, "", "", "", "", false},
      {"empty", "", kErrNoStx, "", "", "", "", false},
      {"no ETX", wire::BuildFrame({"a", "b"}) + "x", kErrNoEtx, "", "", "", "", false},
      {"cut short", wire::BuildFrame({"", "", "", "", "STATUS"}).substr(0, 8), kErrNoEtx, "", "",
       "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest r;
    // ASSERT stops at a wrong result, so field checks never run on a request parsed only in part.
    ASSERT_EQ(ParseRequestFrame(c.frame, &r), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(r.sign_port, c.sign_port);
    EXPECT_EQ(r.reader_baud, c.reader_baud);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.client_path, c.client_path);
    EXPECT_EQ(r.has_client_path, c.has_client_path);
  }
}

TEST(LinkRoundTripTest, WireLengthIsWhatTheServerReads) {
  // BuildFrame adds at least an STX, so the last size pushes frame plus length digits past
  // kMaxMessage and takes the refusal branch.
  for (size_t n : {size_t{0}, size_t{7}, size_t{2100}, wire::kMaxMessage - wire::kLengthDigits}) {
    std::string frame = wire::BuildFrame({"", "", "", "", std::string(n, 'M')});
    std::string bytes = wire::BuildWire(frame);
    if (frame.size() + wire::kLengthDigits > wire::kMaxMessage) {
      EXPECT_EQ(bytes, "") << n;  // the client refuses before connecting
      continue;
    }
    ASSERT_EQ(bytes.size(), frame.size() + wire::kLengthDigits);
    std::string_view length = std::string_view(bytes).substr(0, wire::kLengthDigits);
    EXPECT_EQ(wire::ParseLengthField(length), static_cast<int>(frame.size()));
    // Both length readers must agree on the same digits.
    EXPECT_EQ(wire::ParseLengthDigits(length), static_cast<int>(frame.size()));
    EXPECT_EQ(bytes.substr(wire::kLengthDigits), frame);
  }
  // The largest frame that fits travels; one byte more does not.
  std::string fits(wire::kMaxMessage - wire::kLengthDigits, 'x');
  EXPECT_EQ(wire::BuildWire(fits).size(), wire::kMaxMessage);
  EXPECT_EQ(wire::BuildWire(fits + "x"), "");
}

TEST(LinkRoundTripTest, ErrorResponsesReadBackAsTheirCodes) {
  // -35, -40 and -9999 are not kErr constants, but they must round-trip as well.
  for (int code : {kErrNoStx, kErrNoEtx, kErrUnknownCode, kErrRequestShort, kErrSubCode,
                   kErrNegativeAmount, -35, -40, -9999}) {
    int read = 0;
    ASSERT_EQ(wire::ReadErrorResponse(wire::ErrorResponse(code), &read), wire::ErrorAnswer::kCode);
    EXPECT_EQ(read, code);
  }
  // A body starting "XX" with bad digits is malformed; any other prefix, or a body too short for
  // one, is no error response at all.
  const std::pair<std::string, wire::ErrorAnswer> bodies[] = {
      {"XX12", wire::ErrorAnswer::kMalformed}, {"XX00a3", wire::ErrorAnswer::kMalformed},
      {"XY0013", wire::ErrorAnswer::kNone},    {"ST          0000", wire::ErrorAnswer::kNone},
      {"X", wire::ErrorAnswer::kNone},
  };
  for (const auto& [body, kind] : bodies) {
    int read = 0;
    EXPECT_EQ(wire::ReadErrorResponse(body, &read), kind) << body;
  }
}

}  // namespace
}  // namespace ordovan
