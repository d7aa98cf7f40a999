/*
 * Tests the request-frame parser, the dispatcher's port resolution, control words, code-to-group
 * routing and handler calls, and the sign-path splitter. Frames are built by Frame and fed either
 * to ParseRequestFrame or, through the fixture, to Dispatcher::Dispatch. Dispatch fills request_
 * and response_ and returns the response length or a negative error code. The fixture's FakeModule
 * acts as configuration and records every write, so tests check both the returned code and which
 * keys were stored. Handlers are plugged in per HandlerGroup with SetHandler before dispatching.
 */
#include "terminal/service/dispatcher.h"

#include <string>

#include "gtest/gtest.h"
#include "terminal/service/link_wire.h"
#include "tests/terminal/service/fake_module.h"

namespace ordovan {
namespace {

// STX, the fields separated by FS, ETX.
std::string Frame(std::initializer_list<std::string> fields) {
  // Example: Frame({"A", "B"}) gives STX, 'A', FS, 'B', ETX; Frame({}) gives just STX and ETX.
  std::string f(1, link::kStx);
  bool first = true;
  for (const std::string& field : fields) {
    // The separator goes before every field but the first, so an empty field still takes its slot
    // and later fields keep their positions.
    if (!first) f += link::kFs;
    f += field;
    first = false;
  }
  return f + link::kEtx;
}

TEST(RequestFrameTest, Parsing) {
  // Each case gives the expected return and, only when that is 0, three of the parsed fields.
  struct Case {
    const char* name;
    std::string frame;
    int result;
    std::string sign_port, reader_baud, message;
  };
  // 20 characters, more than the 16 the parser keeps for a port.
  const std::string long_port(20, '7');
  // Fields come in this order: sign port, sign baud, reader port, reader baud, message, then the
  // optional client path and client info. Trailing blanks of port and baud fields are trimmed, and
  // the first ETX ends the scan. A 2048-character message passes, while 2049 is refused.
  const Case cases[] = {
      {"no STX", "A\x03", kErrNoStx, "", "", ""},
      {"empty", "", kErrNoStx, "", "", ""},
      {"no ETX",
       "\x02"
       "AB",
       kErrNoEtx, "", "", ""},
      {"STX ETX only", "\x02\x03", 0, "", "", ""},
      {"one field",
       "\x02"
       "AB\x03",
       0, "AB", "", ""},
      {"trailing blanks", Frame({"COM3  ", "9600", "4", "115200 ", "STATUS"}), 0, "COM3", "115200",
       "STATUS"},
      {"long port is cut", Frame({long_port, "", "", "", "S0"}), 0, long_port.substr(0, 16), "",
       "S0"},
      {"fields after the seventh", Frame({"", "", "", "", "M", "p", "i", "x", "y"}), 0, "", "",
       "M"},
      {"ETX inside ends the scan",
       std::string("\x02"
                   "1\x1c"
                   "2\x1c"
                   "3\x03"
                   "4\x1c"
                   "5\x03"),
       0, "1", "", ""},
      {"message fits", Frame({"", "", "", "", std::string(2048, 'S')}), 0, "", "",
       std::string(2048, 'S')},
      {"message too long", Frame({"", "", "", "", std::string(2049, 'S')}), kErrRequestShort, "",
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest r;
    EXPECT_EQ(ParseRequestFrame(c.frame, &r), c.result);
    if (c.result != 0) continue;
    EXPECT_EQ(r.sign_port, c.sign_port);
    EXPECT_EQ(r.reader_baud, c.reader_baud);
    EXPECT_EQ(r.message, c.message);
  }
  // A sixth field sets has_client_path; reusing r for a five-field frame shows the flag is reset
  // rather than left over from the earlier parse.
  ParsedRequest r;
  ASSERT_EQ(ParseRequestFrame(Frame({"", "", "", "", "M", "/pos/lib.so", "1111"}), &r), 0);
  EXPECT_TRUE(r.has_client_path);
  EXPECT_EQ(r.client_path, "/pos/lib.so");
  EXPECT_EQ(r.client_info, "1111");
  ASSERT_EQ(ParseRequestFrame(Frame({"", "", "", "", "M"}), &r), 0);
  EXPECT_FALSE(r.has_client_path);
}

class DispatcherTest : public ::testing::Test {
 protected:
  // module_ is declared before dispatcher_, so it is constructed first and dispatcher_ receives a
  // built object; swapping these members would hand the Dispatcher an unconstructed module.
  DispatcherTest() : dispatcher_(module_, nullptr) {
    // The flags are filled after dispatcher_ is built, so the resolved ports expected below rely
    // on the Dispatcher reading configuration during Dispatch.
    module_.flags = {{"CONFIG/SIGN_PORT", "3"},
                     {"CONFIG/SIGN_BAUDRATE", "38400"},
                     {"CONFIG/READER_PORT", "4"},
                     {"CONFIG/READER_BAUDRATE", "115200"}};
  }
  // request_ and response_ keep whatever the last call left in them.
  int Dispatch(const std::string& frame) {
    return dispatcher_.Dispatch(frame, &request_, &response_);
  }

  FakeModule module_;
  Dispatcher dispatcher_;
  ParsedRequest request_;
  std::string response_;
};

TEST_F(DispatcherTest, ControlWordsAndUnknownCodes) {
  // 17 is the response length: "ST", ten spaces, "00001". Port fields such as "K" or "x" do not
  // stop a control word.
  EXPECT_EQ(Dispatch(Frame({"K", "x", "9", "9", "STATUS"})), 17);
  EXPECT_EQ(response_, "ST          00001");
  // Both frames parse, but their message field is empty, so no code matches.
  EXPECT_EQ(Dispatch("\x02\x03"), kErrUnknownCode);
  EXPECT_EQ(Dispatch("\x02"
                     "AB\x03"),
            kErrUnknownCode);
  // Control words match whole: STATUSX is not STATUS.
  EXPECT_EQ(Dispatch(Frame({"", "", "", "", "STATUSX"})), kErrUnknownCode);
  EXPECT_EQ(Dispatch(Frame({"", "", "", "", "S01234567890"})), kErrUnknownCode);  // no handler yet
  EXPECT_EQ(Dispatch("\x02STATUS"), kErrNoEtx);
}

TEST_F(DispatcherTest, PortResolutionAndKiosk) {
  struct Case {
    const char* name;
    const char* configured_sign_port;
    std::vector<std::string> ports;
    bool kiosk;
    std::string sign_port, sign_baud, reader_port, reader_baud;
  };
  // Empty fields, and a port of "0", fall back to configuration; any other value sent wins. A sign
  // port of "K", sent or configured, sets kiosk mode. The sign baud then stays exactly as sent,
  // even empty or "0", while the reader side still resolves from configuration.
  const Case cases[] = {
      {"all configured", "3", {"", "", "0", ""}, false, "3", "38400", "4", "115200"},
      {"request wins", "3", {"7", "9600", "8", "19200"}, false, "7", "9600", "8", "19200"},
      {"kiosk keeps the baud as sent", "3", {"K", "", "", ""}, true, "K", "", "4", "115200"},
      {"configured kiosk", "K", {"0", "0", "", ""}, true, "K", "0", "4", "115200"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites only the configured sign port; the other three flags come from the
    // fixture.
    module_.flags["CONFIG/SIGN_PORT"] = c.configured_sign_port;
    // "ZZ" is no known code, so Dispatch fails, yet request_ already carries the resolved ports
    // and kiosk flag.
    ASSERT_EQ(Dispatch(Frame({c.ports[0], c.ports[1], c.ports[2], c.ports[3], "ZZ"})),
              kErrUnknownCode);
    EXPECT_EQ(request_.kiosk, c.kiosk);
    // The kiosk state is also kept on the dispatcher, not only in the request.
    EXPECT_EQ(dispatcher_.kiosk(), c.kiosk);
    EXPECT_EQ(request_.sign_port, c.sign_port);
    EXPECT_EQ(request_.sign_baud, c.sign_baud);
    EXPECT_EQ(request_.reader_port, c.reader_port);
    EXPECT_EQ(request_.reader_baud, c.reader_baud);
  }
}

TEST_F(DispatcherTest, SetPortWritesResolvedPorts) {
  // 16 is the length of "OO", ten spaces and "0000".
  ASSERT_EQ(Dispatch(Frame({"", "", "", "", "SETPORT"})), 16);
  EXPECT_EQ(response_, "OO          0000");
  // With all four port fields empty, each configured value is written back as resolved, sign side
  // first.
  EXPECT_EQ(module_.writes,
            (std::vector<std::string>{"CONFIG/SIGN_PORT=3", "CONFIG/SIGN_BAUDRATE=38400",
                                      "CONFIG/READER_PORT=4", "CONFIG/READER_BAUDRATE=115200"}));
  module_.writes.clear();
  // In kiosk mode the sign baud is not written, so only three keys change.
  ASSERT_EQ(Dispatch(Frame({"K", "0", "5", "9600", "SETPORT"})), 16);
  EXPECT_EQ(module_.writes, (std::vector<std::string>{"CONFIG/SIGN_PORT=K", "CONFIG/READER_PORT=5",
                                                      "CONFIG/READER_BAUDRATE=9600"}));
}

TEST_F(DispatcherTest, ClientLibraryDataWrittenOnlyWhenChanged) {
  // Loaded before the first dispatch, so incoming paths are compared against this stored one.
  module_.flags["VIRTUAL_POS/DLL_PATH"] = "/pos/old/libordolink.so";
  dispatcher_.LoadClientLibraryData();
  const std::string frame = Frame({"", "", "", "", "STATUS", "/pos/libordolink.so", "1111"});
  // The second identical frame writes nothing, because path and info are stored only when they
  // differ from what is kept. Info "1111" is written since no DLL_INFO flag is configured, so the
  // kept info is empty.
  Dispatch(frame);
  Dispatch(frame);
  EXPECT_EQ(module_.writes, (std::vector<std::string>{"VIRTUAL_POS/DLL_PATH=/pos/libordolink.so",
                                                      "VIRTUAL_POS/DLL_INFO=1111"}));
  // A shorter path that begins like the kept one is a different path all the same.
  module_.writes.clear();
  // Only the path differs here; the info still equals "1111", so there is one write.
  Dispatch(Frame({"", "", "", "", "STATUS", "/pos/lib", "1111"}));
  EXPECT_EQ(module_.writes, (std::vector<std::string>{"VIRTUAL_POS/DLL_PATH=/pos/lib"}));
  // OrdovanD frames carry neither field: nothing is erased.
  module_.writes.clear();
  // A frame without the sixth and seventh fields, or with both empty, leaves the kept path
  // unchanged.
  Dispatch(Frame({"", "", "", "", "STATUS"}));
  Dispatch(Frame({"", "", "", "", "STATUS", "", ""}));
  EXPECT_TRUE(module_.writes.empty());
  EXPECT_EQ(dispatcher_.client_path(), "/pos/lib");
}

TEST_F(DispatcherTest, GetSign) {
  // A GetSignData result of 0 or below is returned as is; a positive result is the image's byte
  // count.
  EXPECT_EQ(Dispatch(Frame({"", "0", "", "0", "GETSIGN"})), 0);  // no image kept
  module_.sign_result = -7;
  EXPECT_EQ(Dispatch(Frame({"", "0", "", "0", "GETSIGN"})), -7);
  module_.sign_data = std::string("\x0a\x1b\xff", 3);
  module_.sign_result = 3;
  // Bytes 0x0A, 0x1B and 0xFF become six upper-case hex characters, and the return is that length,
  // 6.
  EXPECT_EQ(Dispatch(Frame({"", "0", "", "0", "GETSIGN"})), 6);
  EXPECT_EQ(response_, "0A1BFF");
  // An image whose hexadecimal form would not fit the response buffer is refused whole.
  module_.sign_data = std::string(2047, 'x');
  module_.sign_result = 2047;
  EXPECT_LT(Dispatch(Frame({"", "0", "", "0", "GETSIGN"})), 0);
  EXPECT_TRUE(response_.empty());
}

TEST(SplitSignPathTest, SplitsAtTheLastSeparatorAndNamesABmp) {
  // The split is at the last '/' or '\\', and the separator is dropped. ".bmp" is appended unless
  // the name already ends with it. With no separator the directory is empty, and an empty name
  // stays empty.
  const char* cases[][3] = {
      {"", "", ""},
      {"/pos/sign/last", "/pos/sign", "last.bmp"},
      {"/pos/sign/last.bmp", "/pos/sign", "last.bmp"},
      {"C:\\POS\\SIGN\\kalo", "C:\\POS\\SIGN", "kalo.bmp"},
      {"kalo", "", "kalo.bmp"},
      {"/pos/sign/", "/pos/sign", ""},
  };
  for (auto& c : cases) {
    std::string dir, file;
    SplitSignPath(c[0], &dir, &file);
    EXPECT_EQ(dir, c[1]) << c[0];
    EXPECT_EQ(file, c[2]) << c[0];
  }
}

TEST_F(DispatcherTest, HandlerTable) {
  std::string seen;
  // The S handler answers "SA", ten message characters from offset 2, and "0000".
  dispatcher_.SetHandler(HandlerGroup::kS, [&](const ParsedRequest& r, std::string* out) {
    seen = r.message;
    *out = "SA" + r.message.substr(2, 10) + "0000";
    return static_cast<int>(out->size());
  });
  dispatcher_.SetHandler(HandlerGroup::kI, [](const ParsedRequest& r, std::string*) {
    return r.message[1] == '9' ? kErrSubCode : kErrRequestShort;
  });
  // A handler reply longer than the POS side takes turns into a negative result with an empty
  // response, not a cut reply.
  dispatcher_.SetHandler(HandlerGroup::kC, [](const ParsedRequest&, std::string* out) {
    *out = std::string(4097, 'C');  // more than the POS side can take
    return 4097;
  });
  // For S01234567890 the answer is "SA" + "1234567890" + "0000", 16 characters.
  EXPECT_EQ(Dispatch(Frame({"", "", "", "", "S01234567890"})), 16);
  EXPECT_EQ(response_, "SA12345678900000");
  // S2 belongs to no group, so the S handler is not reached; had it run, the result would be
  // positive.
  EXPECT_EQ(Dispatch(Frame({"", "", "", "", "S2"})), kErrUnknownCode);
  EXPECT_EQ(Dispatch(Frame({"", "", "", "", "I9"})), kErrSubCode);  // I judges its sub-codes
  EXPECT_LT(Dispatch(Frame({"", "", "", "", "C0"})), 0);
  EXPECT_TRUE(response_.empty());

  // kCount means no group. S, D and Q codes match exactly, while the families listed last take any
  // second character, even a letter as in "Rx".
  const std::pair<const char*, HandlerGroup> groups[] = {
      {"S1", HandlerGroup::kS},
      {"C1", HandlerGroup::kC},
      {"Y7", HandlerGroup::kY},
      {"DK", HandlerGroup::kDK},
      {"DN", HandlerGroup::kDN},
      {"H4", HandlerGroup::kH},
      {"I7", HandlerGroup::kI},
      {"R5", HandlerGroup::kR},
      {"Q0", HandlerGroup::kQ},
      {"Z2", HandlerGroup::kZ},
      {"P1", HandlerGroup::kP},
      {"ST", HandlerGroup::kCount},
      {"SE", HandlerGroup::kCount},
      {"Q1", HandlerGroup::kCount},
      {"D", HandlerGroup::kCount},
      {"DX", HandlerGroup::kCount},
      {"X0", HandlerGroup::kCount},
      // Families that judge their own sub-codes take every code of their letter.
      {"C9", HandlerGroup::kC},
      {"Y8", HandlerGroup::kY},
      {"H5", HandlerGroup::kH},
      {"I8", HandlerGroup::kI},
      {"R6", HandlerGroup::kR},
      {"Z3", HandlerGroup::kZ},
      {"P2", HandlerGroup::kP},
      {"Rx", HandlerGroup::kR},
  };
  for (const auto& [code, group] : groups) EXPECT_EQ(Dispatcher::GroupOf(code), group) << code;
}

// An unknown sub-code gets the code of the family's handler where one is plugged in, -13
// where none is; credit and the network cancel stay exact.
TEST_F(DispatcherTest, UnknownSubCodesReachTheirFamilysHandler) {
  // judge(code) makes a handler that answers sub-code '0' with the two-letter code plus "0000" (6
  // characters) and returns code for any other sub-code.
  auto judge = [](int own_code) {
    return [own_code](const ParsedRequest& r, std::string* out) {
      if (r.message[1] != '0') return own_code;
      *out = r.message.substr(0, 2) + "0000";
      return static_cast<int>(out->size());
    };
  };
  // Only R, C, S and Q get handlers; Y, H and Z have none, so their codes end up as unknown.
  dispatcher_.SetHandler(HandlerGroup::kR, judge(-56));
  dispatcher_.SetHandler(HandlerGroup::kC, judge(kErrRequestShort));
  dispatcher_.SetHandler(HandlerGroup::kS, judge(-99));
  dispatcher_.SetHandler(HandlerGroup::kQ, judge(-98));
  // R9 and C7 reach their family handler, which chooses the error. S9, Q1 and DZ map to no group,
  // so the plugged S and Q handlers never see them.
  const std::pair<const char*, int> cases[] = {
      {"R0", 6},
      {"R9", -56},
      {"C7", kErrRequestShort},
      {"Y9", kErrUnknownCode},  // no point handler plugged in
      {"H9", kErrUnknownCode},
      {"Z9", kErrUnknownCode},
      {"S9", kErrUnknownCode},
      {"Q1", kErrUnknownCode},
      {"DZ", kErrUnknownCode},
  };
  for (const auto& [code, expected] : cases) {
    // Only the first two characters of each message decide the group; the appended digits do not.
    EXPECT_EQ(Dispatch(Frame({"", "", "", "", std::string(code) + "1234567890"})), expected)
        << code;
  }
  // With handlers plugged in, STATUS still gets the 17-character control response instead of
  // reaching the S handler.
  EXPECT_EQ(Dispatch(Frame({"", "", "", "", "STATUS"})), 17) << "control words stay exact";
}

}  // namespace
}  // namespace ordovan
