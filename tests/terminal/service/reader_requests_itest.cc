// Reader maintenance (I, R) and customer input (P) requests through the dispatcher, against
// the real security module, the simulated readers and sign pad on pseudo-terminals and the
// simulated VAN host: each request's frame, what it leaves in the program's reader state
// and integrity record, and the failures a POS program sees inside the frame.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "sim/devices/device_sim.h"
#include "sim/van/van_host_sim.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/dispatcher.h"
#include "terminal/service/module_access.h"
#include "terminal/service/reader_requests.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/setup_access.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "tests/support/temp_home.h"
#include "tests/terminal/fake_operator_ui.h"

namespace ordovan {
namespace {

// Ten characters, so that a response head made of the two-letter code, this id and a
// four-character result is 16 characters long, which is what every substr(0, 16) check compares.
constexpr char kTid[] = "1234567890";

// Blank-pads to width, or cuts a longer string down to it: Pad("0402", 10) gives "0402" followed
// by six blanks.
std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// One call of the integrity record callback: the reader number (1 and 2 for the IC readers, 3 for
// RF in these tests), the check's result (positive on a pass) and the name from the reader's
// status.
struct Recorded {
  int reader;
  int result;
  std::string name;
};

// Members are built in declaration order, and access_, procedures_ and requests_ take references
// to the members above them, so they must stay declared after them.
class ReaderRequestsItest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The simulators start before the config is written, because WriteConfig puts the VAN host's
    // port into the file.
    ASSERT_TRUE(sim_.Start());
    ASSERT_TRUE(van_.Start({})) << van_.error();
    // The RF reader goes on port 13, the same port the simulator hands to the sign pad, which is
    // why several tests check that SIGN_PORT reads "13" afterwards.
    WriteConfig("RF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n");
    requests_.Register(dispatcher_);
    // Every integrity check a request runs is collected in recorded_, so a test can check the
    // reader number, result and name that would be written.
    requests_.SetIntegrityRecord([this](int reader, int result, const ReaderStatus& status) {
      recorded_.push_back({reader, result, status.name});
    });
  }
  void TearDown() override { van_.Stop(); }

  // Rewrites the whole file, so each call replaces the [VIRTUAL_POS] section of any earlier call;
  // the simulator then adds its device ports 11, 12 and 13 to the same file.
  void WriteConfig(const std::string& virtual_pos) {
    testing_support::WriteFile(
        home_.Config(),
        "[CONFIG]\nTYPE=TEST\nLOG=Y\nIC_TIMEOUT=5\nSIGN_TIMEOUT=5\nREADER_BAUDRATE=115200\n"
        "READER_BAUDRATE2=115200\nSIGN_BAUDRATE=38400\nKALO_IP=127.0.0.1\nKALO_PORT=" +
            std::to_string(van_.port()) + "\n[VIRTUAL_POS]\n" + virtual_pos);
    ASSERT_TRUE(sim_.WriteConfig(home_.Config(), 11, 12, 13, true));
  }
  // The dispatcher's answer: the frame, or "ERR" and the error code.
  std::string Send(const std::string& message) {
    ParsedRequest parsed;
    std::string response;
    // OwnRequestFrame leaves the ports to the configuration; a result of zero or less becomes
    // text, e.g. -14 gives "ERR-14", the form MalformedRequestsAreErrorResponses compares.
    int n =
        dispatcher_.Dispatch(TerminalSetupProcedures::OwnRequestFrame(message), &parsed, &response);
    return n > 0 ? response : "ERR" + std::to_string(n);
  }
  // Head("ID", "0000") is "ID1234567890" followed by "0000".
  static std::string Head(const std::string& code, const std::string& result) {
    return code + kTid + result;
  }

  testing_support::TempHome home_;
  sim::DeviceSim sim_;
  sim::VanHostSim van_;
  CardelmModule module_;
  CardelmDevices device_module_;
  CardelmSetup setup_;
  CardelmApproval approval_;
  FakeOperatorUi ui_;
  EntryWaits waits_;
  DeviceAccess access_{module_, device_module_, nullptr,
                       &ui_,    waits_,         home_.File("saved_device_keys")};
  Dispatcher dispatcher_{module_, nullptr};
  TerminalSetupProcedures procedures_{module_, setup_,  approval_,
                                      ui_,     nullptr, platform::DefaultClock()};
  ReaderRequests requests_{module_, access_, procedures_};
  std::vector<Recorded> recorded_;
};

TEST_F(ReaderRequestsItest, StatusKeepsTheIdentityAndTheKeyDownloadUsesIt) {
  sim_.reader(2).SetIdentity("KSIM-IC200", "0402", "KSIMM00002", "KSIM2026000002");
  // The frame is 80 characters: hardware sound at 16, name at 19 (16 wide), version at 35 (10
  // wide), module id at 45 (10 wide) and 25 blanks from 55 on.
  std::string status = Send("I3" + std::string(kTid) + "2");
  ASSERT_EQ(status.size(), kMaintenanceFrameLength) << status;
  EXPECT_EQ(status.substr(0, 16), Head("ID", "0000"));
  EXPECT_EQ(status[16], ' ');  // hardware sound
  EXPECT_EQ(status.substr(19, 16), Pad("KSIM-IC200", 16));
  EXPECT_EQ(status.substr(35, 10), Pad("0402", 10));
  EXPECT_EQ(status.substr(45, 10), "KSIMM00002");
  EXPECT_EQ(status.substr(55), std::string(25, ' '));
  const ReaderIdentity kept = access_.reader_store().identity(ReaderKind::kSecond);
  EXPECT_EQ(kept.name + "/" + kept.version, "KSIM-IC200/0402");
  // Only reader 2 was asked, so the main reader has no authentication information yet.
  EXPECT_FALSE(access_.reader_store().AuthInfo(ReaderKind::kMain).has_value());

  // The key download forms the authentication information from that identity; the reader
  // accepts it as its own.
  size_t mark = sim_.trace().size();
  std::string keys = Send("I1" + std::string(kTid) + "2");
  EXPECT_EQ(keys.substr(0, 16), Head("IB", "0000")) << keys;
  EXPECT_EQ(sim_.reader(2).key_generation(), 1);
  EXPECT_FALSE(sim_.trace().WaitFor(
      [](const sim::TraceEntry& e) {
        // A request sent to reader 2 with "T2" at offset 4, which would mean the download asked
        // for the authentication information again instead of using the kept identity.
        return e.device == "reader2" && e.dir == '<' && e.bytes.size() > 6 &&
               e.bytes.substr(4, 2) == "T2";
      },
      0, mark))
      << "the reader was asked for its authentication information again";
}

TEST_F(ReaderRequestsItest, IntegrityOfEachReaderSetsItsFlagAndIsRecorded) {
  sim_.reader(2).SetIntegrityOk(false);
  sim_.rf_reader().SetIdentity("KSIM-RF10", "0101", "KSIMR00001", "KSIMRF0001");
  struct Case {
    std::string message;
    std::string head;
    ReaderKind kind;
    int reader;
    bool passed;
    std::string name;
  };
  const Case cases[] = {
      {"I2" + std::string(kTid) + "1", Head("IC", "0000"), ReaderKind::kMain, 1, true,
       "KSIM-IC100"},
      {"I2" + std::string(kTid) + "2", Head("IC", "1047"), ReaderKind::kSecond, 2, false,
       "KSIM-IC100"},
      {"R2" + std::string(kTid), Head("RC", "0000"), ReaderKind::kRf, 3, true, "KSIM-RF10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The flag starts as the opposite of the expected outcome, so the check passes only if the
    // request actually sets it.
    access_.reader_store().SetPassed(c.kind, !c.passed);
    recorded_.clear();
    std::string frame = Send(c.message);
    ASSERT_EQ(frame.size(), kMaintenanceFrameLength) << frame;
    EXPECT_EQ(frame.substr(0, 16), c.head);
    EXPECT_EQ(access_.reader_store().passed(c.kind), c.passed);
    ASSERT_EQ(recorded_.size(), 1u);
    EXPECT_EQ(recorded_[0].reader, c.reader);
    EXPECT_EQ(recorded_[0].result > 0, c.passed);
    EXPECT_EQ(recorded_[0].name, c.name);
  }
  // The self-test's own failure reaches the record as such (an "F" line, not "G").
  EXPECT_EQ(recorded_.size(), 1u);
  // Reader 2 alone again, to see the self-test's raw failure code rather than the frame's 1047.
  recorded_.clear();
  Send("I2" + std::string(kTid) + "2");
  ASSERT_EQ(recorded_.size(), 1u);
  EXPECT_EQ(recorded_[0].result, -152);
  // The RF calls ran on the pad's port and left the sign pad's keys as they were.
  EXPECT_EQ(module_.GetFlag("CONFIG", "SIGN_PORT", 16), "13");
}

TEST_F(ReaderRequestsItest, RfIntegrityWithoutItsPortFailsTheStatusStep) {
  // The [VIRTUAL_POS] section now lacks RF_READER_PORT, so the RF status step cannot run.
  WriteConfig("RF_CREDIT_USE=Y\n");
  // Set to passed first, so the failure must clear the flag.
  access_.reader_store().SetPassed(ReaderKind::kRf, true);
  std::string frame = Send("R2" + std::string(kTid));
  EXPECT_EQ(frame.substr(0, 16), Head("RC", "1057")) << frame;
  EXPECT_FALSE(access_.reader_store().passed(ReaderKind::kRf));
  ASSERT_EQ(recorded_.size(), 1u);
  EXPECT_EQ(recorded_[0].reader, 3);
  // A status step that cannot run records -1 with no name.
  EXPECT_EQ(recorded_[0].result, -1);
  EXPECT_EQ(recorded_[0].name, "");
  EXPECT_EQ(module_.GetFlag("CONFIG", "SIGN_PORT", 16), "13");
}

TEST_F(ReaderRequestsItest, ClockInitialisationExhaustTimeAndSettingReachTheReaders) {
  EXPECT_EQ(Send("I0" + std::string(kTid)).substr(0, 16), Head("IA", "0000"));
  EXPECT_EQ(Send("I4" + std::string(kTid) + "2").substr(0, 16), Head("IE", "0000"));
  // The clock was set only on reader 2, the reader the I4 request names; reader 1 keeps an empty
  // clock.
  EXPECT_EQ(sim_.reader(2).clock().size(), 14u);
  EXPECT_EQ(sim_.reader(1).clock(), "");

  // The twelve characters after the id are "12", "3000", "Y" and a seven-character "ETC    "; the
  // answer's data starts at 16 right after the head.
  std::string exhaust = Send("I6" + std::string(kTid) + "12" + "3000" + "Y" + "ETC    ");
  ASSERT_EQ(exhaust.size(), kMaintenanceFrameLength) << exhaust;
  EXPECT_EQ(exhaust.substr(0, 16), Head("IG", "0000"));
  EXPECT_EQ(exhaust.substr(16, 12), "00ETC       ");

  // The body "045" reaches reader 1 as the setting "04=5": the first two characters, then the
  // third.
  EXPECT_EQ(Send("I7" + std::string(kTid) + "045").substr(0, 16), Head("IH", "0000"));
  EXPECT_EQ(sim_.reader(1).last_setting(), "04=5");

  EXPECT_EQ(Send("R0" + std::string(kTid)).substr(0, 16), Head("RA", "0000"));
  EXPECT_EQ(Send("R4" + std::string(kTid)).substr(0, 16), Head("RE", "0000"));
  EXPECT_EQ(sim_.rf_reader().clock().size(), 14u);
  std::string rf_status = Send("R3" + std::string(kTid));
  EXPECT_EQ(rf_status.substr(0, 16), Head("RD", "0000"));
  // The RF status stores the RF reader's authentication information, as I3 does for an IC reader.
  EXPECT_TRUE(access_.reader_store().AuthInfo(ReaderKind::kRf).has_value());
  EXPECT_EQ(module_.GetFlag("CONFIG", "SIGN_PORT", 16), "13");
}

TEST_F(ReaderRequestsItest, KeyDownloadsAndSamRegistrationTakeTheRequestsPorts) {
  // A POS program that names its ports gets them for the hand-overs too: reader port 12 is
  // the second simulated reader, sign-pad port 9 what the RF swap must put back afterwards.
  struct Case {
    std::string message;
    std::string frame_code;
  };
  const Case cases[] = {
      {"I1" + std::string(kTid) + "1", "IB"},
      {"R1" + std::string(kTid), "RB"},
      {"R5" + std::string(kTid), "RF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The config is reset on every case, so the ports checked below must come from that case's own
    // request.
    WriteConfig("RF_CREDIT_USE=Y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n");
    // STX, sign-pad port 9 at 38400, reader port 12 at 115200, each followed by 0x1C, then the
    // message and ETX. The literal is split after each escape because a hex escape swallows every
    // hex digit after it ("\x1C38400" would be one escape).
    std::string frame =
        "\x02"
        "9\x1C"
        "38400\x1C"
        "12\x1C"
        "115200\x1C" +
        c.message + "\x03";
    ParsedRequest parsed;
    std::string response;
    ASSERT_GT(dispatcher_.Dispatch(frame, &parsed, &response), 0) << response;
    EXPECT_EQ(response.substr(0, 2), c.frame_code);
    // The request's ports are left in the configuration afterwards, and the sign pad's port is
    // restored to 9 after the RF calls use the pad's port.
    EXPECT_EQ(module_.GetFlag("CONFIG", "SIGN_PORT", 16), "9");
    EXPECT_EQ(module_.GetFlag("CONFIG", "READER_PORT", 16), "12");
    EXPECT_EQ(module_.GetFlag("CONFIG", "READER_BAUDRATE", 16), "115200");
  }
  // The key download for "reader 1" went to the reader on the named port.
  EXPECT_EQ(sim_.reader(2).key_generation(), 1);
  EXPECT_EQ(sim_.reader(1).key_generation(), 0);
}

TEST_F(ReaderRequestsItest, ReaderThatDoesNotAnswerOrIsAbsentFailsInsideTheFrame) {
  // Reader 2 silent: the status fails with the request's own code, the old identity goes.
  access_.reader_store().SetIdentity(ReaderKind::kSecond, {"OLD", "0001", "", false});
  sim_.device("reader2")->SetSilent(true);
  std::string silent = Send("I3" + std::string(kTid) + "2");
  ASSERT_EQ(silent.size(), kMaintenanceFrameLength) << silent;
  EXPECT_EQ(silent.substr(0, 16), Head("ID", "1046"));
  EXPECT_EQ(silent.substr(16), std::string(64, ' '));
  EXPECT_FALSE(access_.reader_store().AuthInfo(ReaderKind::kSecond).has_value());

  // Reader 1 on a port nothing answers on: every request still answers with its frame.
  module_.SetFlag("CONFIG", "READER_PORT", "19");
  // Requests without the terminal id, which the loop inserts after the first two characters: "I21"
  // becomes "I2" + kTid + "1", answered by "IC" with result 1047. Each request fails with a result
  // code of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"I0", "IA1042"},
      {"I21", "IC1047"},
      {"I31", "ID1046"},
      {"I41", "IE1045"},
      {"I6003000Y       ", "IG1049"},
      {"I7045", "IH1050"},
  };
  for (const auto& [request, head] : cases) {
    SCOPED_TRACE(request);
    // The head is compared as the code plus the result at 12 to 15, skipping the echoed id.
    std::string message = request.substr(0, 2) + kTid + request.substr(2);
    std::string frame = Send(message);
    ASSERT_EQ(frame.size(), kMaintenanceFrameLength) << frame;
    EXPECT_EQ(frame.substr(0, 2) + frame.substr(12, 4), head);
  }
}

TEST_F(ReaderRequestsItest, MalformedRequestsAreErrorResponses) {
  const std::pair<std::string, std::string> cases[] = {
      {"I9" + std::string(kTid), "ERR-15"},
      {"I3123", "ERR-14"},
      {"I6" + std::string(kTid) + "12", "ERR-14"},
      {"I6" + std::string(kTid) + "1230X0Y      ", "ERR-14"},
      {"I7" + std::string(kTid) + "04", "ERR-14"},
      {"R9" + std::string(kTid), "ERR-56"},
      {"R3123", "ERR-14"},
      {"P2" + std::string(kTid), "ERR-15"},
      {"P0" + std::string(kTid) + "1000", "ERR-14"},
      {"P1" + std::string(kTid) + "X5", "ERR-14"},
      {"P1" + std::string(kTid) + "00", "ERR-14"},
      {"P1" + std::string(kTid) + "99", "ERR-14"},
  };
  for (const auto& [message, answer] : cases) {
    EXPECT_EQ(Send(message), answer) << message;
  }
  // With RF credit off, RF requests are refused with -57.
  WriteConfig("RF_CREDIT_USE=N\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n");
  EXPECT_EQ(Send("R3" + std::string(kTid)), "ERR-57");
  EXPECT_EQ(Send("R0" + std::string(kTid)), "ERR-57");
  // "y" switches the RF reader on as "Y" does, here as at start-up and in credit mode R.
  WriteConfig("RF_CREDIT_USE=y\nRF_READER_PORT=13\nRF_READER_BAUDRATE=38400\n");
  EXPECT_EQ(Send("R3" + std::string(kTid)).substr(0, 16), Head("RD", "0000"));
  // With RF on, an unknown R code is still -56.
  EXPECT_EQ(Send("R9" + std::string(kTid)), "ERR-56");
}

TEST_F(ReaderRequestsItest, NumberEntryOnThePad) {
  sim_.pad().SetNumber("01012345678");
  // The two digits after the id give the pad's maximum entry length, 11 here, which the pad
  // simulator saw; the 11 digits come back at 16.
  std::string frame = Send("P1" + std::string(kTid) + "11" + Pad("phone", 16));
  ASSERT_EQ(frame.size(), kInputFrameLength) << frame;
  EXPECT_EQ(frame.substr(0, 16), Head("PB", "0000"));
  EXPECT_EQ(frame.substr(16, 11), "01012345678");
  EXPECT_EQ(frame.substr(27), std::string(kInputFrameLength - 27, ' '));
  EXPECT_EQ(sim_.pad().last_entry().max_length, 11);

  sim_.pad().SetNextEntryEnd(sim::EntryEnd::kRefuseEsc);
  // The same request without its 16-character label is still accepted; refused with Esc on the pad
  // it answers 1062 with a blank data area.
  frame = Send("P1" + std::string(kTid) + "11");
  ASSERT_EQ(frame.size(), kInputFrameLength) << frame;
  EXPECT_EQ(frame.substr(0, 16), Head("PB", "1062"));
  EXPECT_EQ(frame.substr(16), std::string(kInputFrameLength - 16, ' '));
}

TEST_F(ReaderRequestsItest, SignatureIntoTheNamedFile) {
  sim::SignatureScript script;
  script.end = sim::SignEnd::kSendByItself;
  sim_.pad().SetSignature(script);
  const std::string dir = home_.path();
  std::string frame =
      Send("P0" + std::string(kTid) + "000050000" + Pad(dir, 512) + Pad("pos_sign.bmp", 256));
  ASSERT_EQ(frame.size(), kInputFrameLength) << frame;
  EXPECT_EQ(frame.substr(0, 16), Head("PA", "0000"));
  // The index of the last non-blank; substr(16, end - 15) covers positions 16 to end inclusive,
  // e.g. end 40 gives 25 characters, and none of them may be a blank.
  const size_t end = frame.find_last_not_of(' ');
  ASSERT_GT(end, 16u);
  EXPECT_EQ(frame.substr(16, end - 15).find(' '), std::string::npos);
  struct stat st {};
  // The bitmap was written under the directory and file name the request gave.
  EXPECT_EQ(stat((dir + "/pos_sign.bmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1086);

  // No pad at the other end: the failure is the request's own code, with no data.
  sim_.pad().SetPresent(false);
  frame = Send("P0" + std::string(kTid) + "000050000" + Pad(dir, 512) + Pad("again.bmp", 256));
  ASSERT_EQ(frame.size(), kInputFrameLength) << frame;
  EXPECT_EQ(frame.substr(0, 16), Head("PA", "1061"));
  EXPECT_EQ(frame.substr(16), std::string(kInputFrameLength - 16, ' '));
}

}  // namespace
}  // namespace ordovan
