// What the server end of the local link keeps of a request or response in the activity
// log, when the POS side sends card data in frames that are whole, cut, padded or
// malformed: never a card number, track 2 or PIN block, whatever the family of the code.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/text.h"
#include "terminal/service/activity_log.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/link_server.h"
#include "terminal/service/link_wire.h"
#include "terminal/service/pending_approval.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/link_server_rig.h"
#include "tests/terminal/service/raw_client.h"

namespace ordovan {
namespace {

using testing_support::kTestPinBlock;

const std::string kPan = "4111111111111111";
const std::string kTrack2 = "4111111111111111=29121011234567890";

// `size` blanks with `code` in front and `text` written at `at`.
std::string Message(const std::string& code, size_t size, size_t at, const std::string& text) {
  std::string m = code + std::string(size - code.size(), ' ');
  if (m.size() < at + text.size()) m.resize(at + text.size(), ' ');
  m.replace(at, text.size(), text);
  return m;
}

// One request message per family, with card data where a POS program may put it, or, for
// a family without a card field, where an attacker would.
struct Family {
  const char* name;
  std::string message;
};
std::vector<Family> Families() {
  std::string s0_mode_i = Message("S0", 1207, 153, kTrack2);
  s0_mode_i[66] = 'I';
  std::string s0_mode_h = Message("S0", 1207, 153, kPan + kTestPinBlock);
  s0_mode_h[66] = 'H';
  std::string c0 = Message("C0", 210, 192, kPan);
  c0[127] = 'I';
  std::string y0 = Message("Y0", 678, 614, kTrack2);
  y0[592] = 'I';
  return {
      {"S0 entry mode I", s0_mode_i},
      {"S0 entry mode H", s0_mode_h},
      {"C0 identity in the request", c0},
      {"Y0 card in the request", y0},
      {"Z0 code text", Message("Z0", 289, 19, kTrack2)},
      {"H0 card in the pass-through amounts", Message("H0", 61, 21, kTrack2)},
      {"Q0 card in the approval number", Message("Q0", 40, 21, kTrack2)},
      {"I1 card after the reader index", Message("I1", 13, 13, kTrack2)},
      {"R2 card after the code", Message("R2", 12, 12, kTrack2)},
      {"P1 card after the prompt", Message("P1", 270, 270, kTrack2)},
      {"DN card after the business number", Message("DN", 22, 22, kTrack2)},
      {"unknown code", Message("U1", 40, 12, kTrack2)},
      {"no code", Message("\x01\x7f", 40, 2, kTrack2)},
  };
}

// How the frame of a message goes wrong on its way.
struct Shape {
  const char* name;
  std::string (*wire)(const std::string& message);
};
std::string Frame(const std::string& message) {
  return link::BuildFrame({"", "", "", "", message, "/pos/libordolink.so", "1111"});
}
const Shape kShapes[] = {
    {"whole", [](const std::string& m) { return Wire(Frame(m)); }},
    {"a byte after ETX", [](const std::string& m) { return Wire(Frame(m) + "X"); }},
    {"card data after ETX",
     [](const std::string& m) { return Wire(Frame(m) + "\x1c" + kTrack2 + kTestPinBlock); }},
    {"length promising more than arrives",
     [](const std::string& m) { return link::LengthField(Frame(m).size() + 40) + Frame(m); }},
    {"cut inside the message",
     [](const std::string& m) {
       const std::string f = Frame(m).substr(0, 5 + m.size() / 2 + 20);
       return Wire(f);
     }},
    {"no ETX", [](const std::string& m) { return Wire(Frame(m).substr(0, Frame(m).size() - 1)); }},
    {"no STX", [](const std::string& m) { return Wire(Frame(m).substr(1)); }},
    {"message alone", [](const std::string& m) { return Wire(m); }},
    {"card data in a port field",
     [](const std::string& m) {
       return Wire(link::BuildFrame({kTrack2, "", "", "", m, "/pos/libordolink.so", "1111"}));
     }},
    {"an extra field",
     [](const std::string& m) {
       return Wire(link::BuildFrame({"", "", "", "", m, "/pos", "1111", kTrack2}));
     }},
    {"oversized", [](const std::string& m) { return "9999" + Frame(m) + std::string(5000, '7'); }},
};

class LinkLogMaskTest : public ::testing::Test {
 protected:
  LinkLogMaskTest() {
    rig_.Start([](const std::string&) { return -1; });
  }
  static LinkTimings Timings() {
    LinkTimings t;
    t.length_timeout_ms = 200;
    t.frame_timeout_ms = 150;
    t.eot_timeout_ms = 100;
    return t;
  }
  // One connection: the ENQ run, `bytes`, then the answer if one comes, and no EOT.
  void SendRaw(const std::string& bytes) {
    RawClient c(port_);
    EXPECT_EQ(c.Recv(5), link::ControlRun(link::kEnq));
    c.Send(bytes);
    c.RecvWire(1000);
    c.Close();
    rig_.AwaitIdle();
  }

  LinkServerRig<> rig_{Timings()};
  Dispatcher& dispatcher_ = rig_.dispatcher;
  const int& port_ = rig_.port;
};

TEST_F(LinkLogMaskTest, NoCardDataFromAnyFamilyInAnyShape) {
  for (const Family& family : Families()) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(family.name) + ", " + shape.name);
      SendRaw(shape.wire(family.message));
      ASSERT_EQ(testing_support::TestCardSecretFindings(rig_.home.path()), "");
    }
  }
  // The log still says what arrived: the code of a frame it could read, the length of one it
  // could not.
  const std::string log = rig_.ActivityLogText();
  EXPECT_NE(log.find("\x1cS0          "), std::string::npos);
  EXPECT_NE(log.find("code U1]"), std::string::npos);
  EXPECT_NE(log.find("code ??]"), std::string::npos);
}

TEST_F(LinkLogMaskTest, TheNumberTheCustomerTypedStaysOutOfTheLog) {
  // P1: the data field of the answer carries what the customer typed on the pad.
  dispatcher_.SetHandler(HandlerGroup::kP, [](const ParsedRequest&, std::string* out) {
    *out = "PB1234567890" + std::string("0000") + kPan + std::string(2048 - kPan.size(), ' ');
    return static_cast<int>(out->size());
  });
  RawClient c(port_);
  EXPECT_EQ(c.Recv(5), link::ControlRun(link::kEnq));
  c.Send(Wire(Frame(Message("P1", 30, 12, "16"))));
  const std::string answer = c.RecvWire();
  EXPECT_NE(answer.find(kPan), std::string::npos) << "the POS program gets the number";
  c.Send(link::ControlRun(link::kEot));
  EXPECT_EQ(c.Recv(5), link::ControlRun(link::kAck));
  c.Close();
  rig_.AwaitIdle();
  EXPECT_EQ(testing_support::TestCardSecretFindings(rig_.home.path()), "");
  EXPECT_NE(rig_.ActivityLogText().find("[2068] [2064PB12345678900000"), std::string::npos);
}

}  // namespace
}  // namespace ordovan
