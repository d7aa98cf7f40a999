// The client library against a scripted terminal program on real loopback sockets, for
// the answers a real one never gives.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "include/ordolink.h"
#include "platform/control/control_socket.h"
#include "platform/net/tcp.h"
#include "tests/support/clear_text_search.h"
#include "tests/support/temp_home.h"

namespace {

namespace net = platform::net;
using Script = std::function<void(int fd)>;

// Returns only the bytes that actually arrived within timeout_ms, so a peer that stalls or closes
// yields a shorter or empty string instead of an error, and callers just compare it with what they
// expect.
std::string Recv(int fd, size_t n, int timeout_ms = 3000) {
  std::string out(n, '\0');
  size_t got = 0;
  net::RecvExact(fd, out.data(), n, timeout_ms, 300, 10, &got);
  out.resize(got);
  return out;
}
void Send(int fd, const std::string& s) { net::SendAll(fd, s.data(), s.size()); }
// A control run is five copies of one byte: ControlRun(0x05) is the ENQ run a script opens with,
// and 0x04 and 0x06 give the EOT and ACK runs.
std::string ControlRun(char c) { return std::string(5, c); }

// Accepts one connection and plays `script` on it; remembers the request it received.
class ScriptedServer {
 public:
  // Port 0 lets the system pick a free loopback port, which port() reports to the client call; the
  // thread waits up to 3000 ms for one connection, and without one the script never runs and
  // accepted_ stays false.
  explicit ScriptedServer(Script script) {
    EXPECT_TRUE(net::ListenTcp("127.0.0.1", 0, &listener_));
    port_ = net::LocalPort(listener_.get());
    thread_ = std::thread([this, script] {
      net::Fd client;
      if (net::AcceptWithTimeout(listener_.get(), 3000, &client) != 1) return;
      accepted_ = true;
      script(client.get());
    });
  }
  // Joining here means leaving a test's scope blocks until the script has finished or the accept
  // has timed out.
  ~ScriptedServer() { thread_.join(); }
  int port() const { return port_; }
  // Joining first makes the flag final and makes anything the script wrote (such as a captured
  // request) visible; the empty replacement thread keeps the destructor's join valid and lets
  // accepted() be called again.
  bool accepted() {
    thread_.join();
    thread_ = std::thread([] {});
    return accepted_;
  }

 private:
  net::Fd listener_;
  int port_ = 0;
  // Atomic because the serving thread sets it and the test thread reads it.
  std::atomic<bool> accepted_{false};
  std::thread thread_;
};

// The terminal program's side up to the response: ENQ run, request, then `answer` as sent.
Script Answer(const std::string& wire_answer, std::string* request = nullptr,
              bool confirm = false) {
  // Captures by value, so a copy of the script can run on the server's thread; a non-null
  // `request` must outlive that run. The length is read as four decimal characters, and atoi turns
  // a non-numeric one into 0, so the frame read is then empty.
  return [=](int fd) {
    Send(fd, ControlRun(0x05));
    std::string length = Recv(fd, 4);
    std::string frame = Recv(fd, static_cast<size_t>(std::atoi(length.c_str())));
    if (request != nullptr) *request = frame;
    Send(fd, wire_answer);
    // The ACK run goes back only for a full EOT run; with `confirm` false the script returns and
    // the connection closes, which is how the failure cases after the answer are staged.
    if (confirm && Recv(fd, 5) == ControlRun(0x04)) Send(fd, ControlRun(0x06));
  };
}

// Prefixes the body with its size as four zero-padded digits, e.g. Wire("XX0013") gives
// "0006XX0013".
std::string Wire(const std::string& body) {
  char length[8];
  std::snprintf(length, sizeof length, "%04zu", body.size());
  return length + body;
}

class OrdolinkTest : public ::testing::Test {
 protected:
  // home_ is declared before control_env_, so it is already constructed when its File() is used
  // here.
  OrdolinkTest() : control_env_("ORDOVAN_CONTROL", home_.File("ctl")) {}
  // Concatenates every file under the home's KaloLog in directory_iterator order; if the library
  // has not created the directory yet the result is empty.
  std::string LibraryLog() {
    std::string all;
    std::error_code none;
    // The error_code overload makes a missing directory return false instead of throwing.
    if (!std::filesystem::is_directory(home_.File("KaloLog"), none)) return all;
    for (const auto& entry : std::filesystem::directory_iterator(home_.File("KaloLog"))) {
      all += testing_support::ReadFile(entry.path());
    }
    return all;
  }
  testing_support::TempHome home_;
  testing_support::ScopedEnv control_env_;
  // Zero-filled so a successful answer reads as a C string and a failing call can be shown to have
  // written nothing.
  char response_[ORDOLINK_RESPONSE_SIZE] = {};
};

TEST_F(OrdolinkTest, TransactionSuccess) {
  std::string request;
  // With confirm true the EOT run is answered, so the call completes and returns the body length,
  // 16 here.
  ScriptedServer server(Answer(Wire("SA12345678900000"), &request, true));
  EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), "S01234567890", response_), 16);
  EXPECT_EQ(std::string(response_), "SA12345678900000");  // exactly the bytes, no more
  // Must come before the regex check: it joins the server thread, which fills `request`.
  ASSERT_TRUE(server.accepted());
  // Empty and "0" fields pick the configured devices; the library names itself (by the
  // file loaded, its SONAME libordolink.so.0 when linked).
  std::regex frame(
      "\x02\x1c"
      "0\x1c\x1c"
      "0\x1cS01234567890\x1c/.*libordolink\\.so(\\.[0-9]+)*\x1c"
      "1111\x03");
  // The frame is STX, fields separated by 0x1c, then ETX; the library's own file path appears as
  // one field.
  EXPECT_TRUE(std::regex_match(request, frame)) << request;

  std::string log = LibraryLog();
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d >  \[POS Recv\]\[0   \]\[0   \] \[\[OrdovanS\] )"
                      R"(Version : 1\.1\.1\.1, Server : 127\.0\.0\.1/\d+\]\n)")));
  EXPECT_TRUE(
      std::regex_search(log, std::regex(R"(\[POS Send\]\[16  \]\[16  \] \[SA12345678900000\]\n)")));
  // The close line has a blank first column and counts 16 then 0, matched exactly.
  EXPECT_NE(log.find("[        ][16  ][0   ] [VirtualPos Close]"), std::string::npos);
}

// A call's lines are written together, but those before the wait for the terminal program's
// answer are in the file while it waits: a terminal that hangs shows what was sent to it.
TEST_F(OrdolinkTest, LinesBeforeTheWaitAreWrittenWhileItLasts) {
  std::atomic<bool> seen_while_waiting{false};
  // The script runs on the server thread, so the flag it shares by reference with the test is
  // atomic.
  ScriptedServer server([&](int fd) {
    Send(fd, ControlRun(0x05));
    std::string length = Recv(fd, 4);
    Recv(fd, static_cast<size_t>(std::atoi(length.c_str())));
    // The library writes them right after its send; the answer is held until they are there.
    for (int i = 0; i < 200 && !seen_while_waiting; ++i) {
      const std::string log = LibraryLog();
      seen_while_waiting = log.find("[POS Recv]") != std::string::npos &&
                           log.find("[Send MSg]") != std::string::npos &&
                           log.find("[POS Send]") == std::string::npos;
      if (!seen_while_waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Send(fd, Wire("SA12345678900000"));
    if (Recv(fd, 5) == ControlRun(0x04)) Send(fd, ControlRun(0x06));
  });
  EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), "S01234567890", response_), 16);
  // Joins the script, so seen_while_waiting holds its final value.
  ASSERT_TRUE(server.accepted());
  EXPECT_TRUE(seen_while_waiting.load());
  const std::string log = LibraryLog();
  // Every line of the call, in order.
  const size_t recv = log.find("[POS Recv]"), sent = log.find("[Send MSg]"),
               close = log.find("[VirtualPos Close]"), answer = log.find("[POS Send]");
  // Only the answer line is asserted; a missing earlier line gives npos, the largest size_t, and
  // so fails one of the orderings below.
  ASSERT_NE(answer, std::string::npos);
  EXPECT_LT(recv, sent);
  EXPECT_LT(sent, close);
  EXPECT_LT(close, answer);
}

TEST_F(OrdolinkTest, FramesOfTheOtherCalls) {
  std::string request;
  {
    // Each block's scope ends before `request` is checked, so the server thread has joined and
    // written it.
    ScriptedServer server(Answer(Wire("DA12345678900000"), &request, true));
    EXPECT_EQ(OrdovanD("127.0.0.1", server.port(), "COM3", 38400, "COM4", 115200, "S01234567890",
                       response_),
              16);
  }
  EXPECT_EQ(request,
            "\x02"
            "COM3\x1c"
            "38400\x1c"
            "COM4\x1c"
            "115200\x1cS01234567890\x03");
  {
    ScriptedServer server(Answer(Wire("KA12345678900000"), &request, true));
    EXPECT_EQ(OrdovanK("127.0.0.1", server.port(), "S01234567890", response_), 16);
  }
  // Only the start of the K frame is compared: the call code, then "0", empty and "0" default
  // fields.
  EXPECT_EQ(request.substr(0, 7),
            "\x02K\x1c"
            "0\x1c\x1c"
            "0");
  {
    ScriptedServer server(Answer(Wire("OO          0000"), &request, true));
    // OrdovanSetPort returns 1 for this answer; the same answer ending in 0001 gives -1031 in
    // SetPortAndGetSignAnswers.
    EXPECT_EQ(OrdovanSetPort("127.0.0.1", server.port(), "K", 0, "COM4", 115200), 1);
  }
  EXPECT_EQ(request.substr(0, 25),
            "\x02K\x1c"
            "0\x1c"
            "COM4\x1c"
            "115200\x1cSETPORT\x1c");
}

TEST_F(OrdolinkTest, LinkFailures) {
  struct Case {
    const char* name;
    Script script;
    int result;
  };
  // Each script fails the exchange at a different step: a bad error body, a bad or short length, a
  // cut body, a wrong opening run, an early close, or an EOT run that gets no ACK; OrdovanS must
  // return the listed code.
  const Case cases[] = {
      {"error response", Answer(Wire("XX0013")), -13},
      {"link code from the server", Answer(Wire("XX0023")), -23},
      {"error response with a letter", Answer(Wire("XX00A1")), -1018},
      {"short error response", Answer(Wire("XX1")), -1018},
      {"length 0000", Answer("0000"), -1016},
      {"length in letters", Answer("00a1xyzw"), -1016},
      {"length beyond the buffer", Answer("5000" + std::string(5000, 'x')), -1016},
      {"length incomplete", Answer("00"), -1015},
      {"body cut short", Answer("0016SA12"), -1017},
      {"no ENQ run", [](int fd) { Send(fd, "\x05\x05x\x05\x05"); }, -1012},
      {"closed at once", [](int) {}, -1011},
      {"gone before the EOT run", Answer(Wire("SA12345678900000")), -1019},
      {"no ACK at all",
       [](int fd) {
         // Reads the EOT run and a second one without answering either; SecondEotRunGetsItsAck
         // shows the library sends that second run.
         Answer(Wire("SA12345678900000"))(fd);
         Recv(fd, 5);
         Recv(fd, 5);
       },
       -1020},
  };
  // Every case gets a fresh server and a zeroed buffer, so bytes from an earlier case cannot
  // satisfy the check that nothing was written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(response_, 0, sizeof response_);
    ScriptedServer server(c.script);
    EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), "S01234567890", response_), c.result);
    EXPECT_EQ(response_[0], '\0');  // nothing written on failure
  }
  // Nobody listening.
  net::Fd gone;
  // Binding port 0 and then closing the listener leaves a port that was just free with nobody
  // listening, so connecting to it is refused.
  ASSERT_TRUE(net::ListenTcp("127.0.0.1", 0, &gone));
  int port = net::LocalPort(gone.get());
  gone.reset();
  EXPECT_EQ(OrdovanS("127.0.0.1", port, "S01234567890", response_), -1010);
  // Each call reports the refused connection with its own code.
  EXPECT_EQ(OrdovanSetPort("127.0.0.1", port, "", 0, "", 0), -1032);
  EXPECT_EQ(OrdovanGetSign("127.0.0.1", port, response_), -1040);
}

TEST_F(OrdolinkTest, RefusedBeforeConnecting) {
  ScriptedServer server([](int) {});
  // An 11-character message and a null one are turned down with -1 before any connection.
  EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), "S0123456789", response_), -1);  // 11 chars
  EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), nullptr, response_), -1);
  // 4056 characters, which with the library's framing is rejected as too long (-1030) before
  // connecting.
  std::string huge(4096 - 40, 'S');
  EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), huge.c_str(), response_), -1030);
  // accepted() waits out the 3000 ms accept, showing none of the calls connected.
  EXPECT_FALSE(server.accepted());
}

TEST_F(OrdolinkTest, SecondEotRunGetsItsAck) {
  ScriptedServer server([](int fd) {
    Answer(Wire("SA12345678900000"))(fd);
    // The first EOT run is swallowed; the call still returns 16 once the second one gets its ACK.
    Recv(fd, 5);  // first EOT run left unanswered
    if (Recv(fd, 5) == ControlRun(0x04)) Send(fd, ControlRun(0x06));
  });
  EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), "S01234567890", response_), 16);
}

// The library logs every request and answer; card data in either, in whatever shape the
// answer comes, stays out of its log (the home's teardown searches every file).
TEST_F(OrdolinkTest, CardDataStaysOutOfTheLibraryLog) {
  const std::string pan = "4111111111111111";
  const std::string track2 = pan + "=29121011234567890";
  // A 1207-character request that carries track 2 data from offset 153.
  std::string request = "S01234567890" + std::string(1195, ' ');
  request[66] = 'I';
  request.replace(153, track2.size(), track2);
  // 16 + 16 + 2032 = 2064 characters, the length the final check expects in the log line.
  const std::string typed = "PB12345678900000" + pan + std::string(2032, ' ');
  const struct {
    const char* name;
    std::string answer;
  } kAnswers[] = {
      {"P1 answer with the typed number", typed},
      {"P1 answer cut", typed.substr(0, 40)},
      {"answer of an unknown code", "U1" + track2},
      {"answer without a code", "\x01\x02" + track2},
      {"credit answer with the number where the masked one goes",
       "SA12345678900000" + pan + std::string(216, ' ')},
  };
  for (const auto& a : kAnswers) {
    SCOPED_TRACE(a.name);
    ScriptedServer server(Answer(Wire(a.answer), nullptr, true));
    // Every answer is handed back whole, so the result equals its size even when it holds card
    // data.
    EXPECT_EQ(OrdovanS("127.0.0.1", server.port(), request.c_str(), response_),
              static_cast<int>(a.answer.size()));
    ASSERT_TRUE(server.accepted());
    // Run after each answer, so a leak is pinned to that case; "" means no findings in any file of
    // the home.
    EXPECT_EQ(testing_support::TestCardSecretFindings(home_.path()), "");
  }
  // The P1 answer is logged at its full length with asterisks where the number starts.
  EXPECT_NE(LibraryLog().find("[POS Send][2064][2064] [PB12345678900000****"), std::string::npos);
}

TEST_F(OrdolinkTest, SetPortAndGetSignAnswers) {
  {
    ScriptedServer server(Answer(Wire("OO          0001"), nullptr, true));
    EXPECT_EQ(OrdovanSetPort("127.0.0.1", server.port(), "", 0, "", 0), -1031);
  }
  char sign[2048] = {};
  {
    // The answer's hex pairs are decoded in either case: "0A1b" becomes two bytes, 0x0A and 0x1B.
    ScriptedServer server(Answer(Wire("0A1b"), nullptr, true));
    EXPECT_EQ(OrdovanGetSign("127.0.0.1", server.port(), sign), 2);
    EXPECT_EQ(sign[0], 0x0A);
    EXPECT_EQ(sign[1], 0x1B);
  }
  std::memset(sign, 0, sizeof sign);
  // "0G" has a non-hex digit and "ABC" an odd length; both give -1040 and leave the buffer
  // untouched.
  for (const char* bad : {"0G", "ABC"}) {
    ScriptedServer server(Answer(Wire(bad), nullptr, true));
    EXPECT_EQ(OrdovanGetSign("127.0.0.1", server.port(), sign), -1040) << bad;
    EXPECT_EQ(sign[0], 0);
  }
  {
    // An error answer also yields -1040 here rather than its own code.
    ScriptedServer server(Answer(Wire("XX0000")));
    EXPECT_EQ(OrdovanGetSign("127.0.0.1", server.port(), sign), -1040);
  }
}

TEST_F(OrdolinkTest, StatusNeedsARunningTerminalProgram) {
  {
    // With no control endpoint open the call returns -1 without connecting.
    ScriptedServer server(Answer(Wire("ST          00001"), nullptr, true));
    EXPECT_EQ(OrdovanGetStatus("127.0.0.1", server.port()), -1);
    EXPECT_FALSE(server.accepted());
  }
  // Opening the endpoint at the ORDOVAN_CONTROL path makes the terminal program count as running.
  platform::control::ControlEndpoint endpoint;
  ASSERT_EQ(endpoint.Open(home_.File("ctl")),
            platform::control::ControlEndpoint::OpenResult::kOpened);
  // Status answers and error codes map to 1, 0 or the negative code, each leaving one of the log
  // lines checked below.
  const std::pair<std::string, int> cases[] = {
      {Wire("ST          00001"), 1},
      {Wire("ST          99991"), 0},
      {Wire("XX0013"), -13},
      {Wire("XX0011"), 0},
  };
  for (const auto& [answer, result] : cases) {
    ScriptedServer server(Answer(answer, nullptr, true));
    EXPECT_EQ(OrdovanGetStatus("127.0.0.1", server.port()), result) << answer;
  }
  std::string log = LibraryLog();
  for (const char* line :
       {"Not found OrdovanMain", "Ordovan Status OK", "Ordovan Status Msg Code Error",
        "Ordovan Status Msg Not Support", "Ordovan Status Msg Error"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST_F(OrdolinkTest, ControlCommands) {
  // Sent before the endpoint is open, so it is lost and only its log line remains.
  OrdovanOperateSystem(1);  // nobody there
  platform::control::ControlEndpoint endpoint;
  ASSERT_EQ(endpoint.Open(home_.File("ctl")),
            platform::control::ControlEndpoint::OpenResult::kOpened);
  OrdovanStopProcess(7);
  OrdovanStopProcess(2);
  OrdovanOperateSystem(7);
  OrdovanOperateSystem(2);
  // Commands arrive in send order: StopProcess gives group 0, OperateSystem group 1;
  // StopProcess(7) arrives with type 0, the other three with the type passed.
  const std::pair<int, int> expected[] = {{0, 0}, {0, 2}, {1, 7}, {1, 2}};
  for (const auto& [group, type] : expected) {
    platform::control::Command c;
    // Each Receive waits up to 1000 ms for one command.
    ASSERT_EQ(endpoint.Receive(1000, &c), 1);
    EXPECT_EQ(c.group, group);
    EXPECT_EQ(c.type, type);
  }
  std::string log = LibraryLog();
  for (const char* line :
       {"[OrdovanOperateServer] type : 1", "NOT FOUND OrdovanMain", "[OrdovanStopProcess] type : 7",
        "SEND MSG STOP PROCESS", "SEND MSG OPERATE SERVER NOT SUPPORT TYPE",
        "SEND MSG OPERATE SERVER STOP"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

}  // namespace
