// I, R and P requests as a POS program might send them, with the readers' and the pad's
// answers taken from the same input, through the reader maintenance and customer input
// handlers. The input is split at the first 0xFF byte: request message, device answer text
// (status fields, exhaust time answer, card answer, sign data, typed number).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "terminal/service/approval_access.h"
#include "terminal/service/device_access.h"
#include "terminal/service/operator_ui.h"
#include "terminal/service/reader_requests.h"
#include "terminal/service/response_frames.h"
#include "terminal/service/setup_access.h"
#include "terminal/service/terminal_setup_procedures.h"
#include "tests/terminal/service/fake_module.h"
#include "tests/terminal/service/scripted_devices.h"

namespace {

// Holds the device answer text for the current run, and every fake answer reads from it.
std::string g_answer;

// Copies the shared text out and returns its length, or -1 when it is empty.
int Answer(std::string* out) {
  *out = g_answer;
  return g_answer.empty() ? -1 : static_cast<int>(g_answer.size());
}

// Stands for the reader set and for each reader at once: Of returns this object for any kind, so
// both readers give the same answers.
class AnswerReaders : public ordovan::Readers, public ordovan::ReaderOperations {
 public:
  ordovan::ReaderOperations& Of(ordovan::ReaderKind) override { return *this; }
  int Status(ordovan::ReaderStatus* s) override { return FillStatus(s); }
  int Integrity() override { return Code(); }
  int SetTime() override { return Code(); }
  int Init() override { return Code(); }
  int SettingDevice(const std::string&, const std::string&) override { return Code(); }
  int CardExhaustSetTime(int, int, int, const std::string&, const std::string&,
                         std::string* out) override {
    return Answer(out);
  }
  int SecondReaderCard(const std::string&, int, std::string* out) override { return Answer(out); }

 private:
  // Gives -102 on an empty answer; otherwise the low bit of the first byte decides, so '1' (0x31)
  // gives 1 and '0' (0x30) gives -152.
  static int Code() { return g_answer.empty() ? -102 : (g_answer[0] & 1 ? 1 : -152); }
  // Cuts the status fields in order at widths 1, 1, 1, 16, 16 and 16; a short answer leaves the
  // later fields short or empty, so "AB" fills hw with "A" and status1 with "B" and leaves the
  // rest empty.
  static int FillStatus(ordovan::ReaderStatus* s) {
    std::string_view a = g_answer;
    auto part = [&a](size_t n) {
      std::string p(a.substr(0, n));
      // Takes off no more than is left, so a short answer never overruns.
      a.remove_prefix(std::min(n, a.size()));
      return p;
    };
    s->hw = part(1);
    s->status1 = part(1);
    s->status2 = part(1);
    s->name = part(16);
    s->version = part(16);
    s->module_id = part(16);
    return g_answer.empty() ? -102 : 1;
  }
};

// The key downloads and the open always succeed, while the auth info and logon calls answer with
// the shared text.
class NoSetup : public ordovan::SetupAccess {
 public:
  int IcAuthInfo(int, std::string* out) override { return Answer(out); }
  int RfAuthInfo(std::string* out) override { return Answer(out); }
  int IcKeyDownload(int, const std::string&, const std::string&) override { return 1; }
  int RfKeyDownload(const std::string&, const std::string&) override { return 1; }
  int DongleLogonIc(int, const std::string&, std::string* out) override { return Answer(out); }
  int PayonOpen(const std::string&, const std::string&, const std::string&, char) override {
    return 1;
  }
};

// Every VAN exchange fails with -35.
class NoApproval : public ordovan::ApprovalAccess {
 public:
  int IcPos(const std::string&, const std::string&, const std::string&, const std::string&,
            const std::string&, std::string*) override {
    return -35;
  }
  void MessageShow(const std::string&) override {}
  void MessageClose() override {}
};

// Every message box returns the default answer it was given, so no dialog waits for a person.
class SilentUi : public ordovan::OperatorUi {
 public:
  void ShowStatus(int, const std::string&, ordovan::StatusStyle) override {}
  ordovan::MessageAnswer ShowMessage(const std::string&, ordovan::MessageButtons, int,
                                     ordovan::MessageAnswer answer) override {
    return answer;
  }
  void SetControlsEnabled(bool) override {}
  void SetServerRunning(bool) override {}
  void BringToFront() override {}
  void HideToTray() override {}
  void ShowSettings() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Without a 0xFF byte the whole input is the message and the device answer is empty.
  size_t at = input.find('\xff');
  ordovan::ParsedRequest request;
  request.message = std::string(input.substr(0, at));
  if (request.message.size() > 2048) return 0;
  g_answer = at == std::string_view::npos ? std::string() : std::string(input.substr(at + 1));

  ordovan::FakeModule config;
  config.flags["CONFIG/READER_PORT"] = "11";
  config.flags["CONFIG/READER_BAUDRATE"] = "115200";
  // Turns on the RF reader with its own port and speed, for the R requests.
  config.flags["VIRTUAL_POS/RF_CREDIT_USE"] = "Y";
  config.flags["VIRTUAL_POS/RF_READER_PORT"] = "7";
  config.flags["VIRTUAL_POS/RF_READER_BAUDRATE"] = "115200";
  ordovan::ScriptedDevices devices;
  devices.sign = Answer;
  devices.msg = Answer;
  AnswerReaders readers;
  ordovan::EntryWaits waits;
  SilentUi ui;
  ordovan::DeviceAccess access(config, devices, nullptr, &ui, waits, "/nonexistent/saved");
  // Plugs in the fake readers in place of real ones.
  access.SetReaders(&readers);
  NoSetup setup;
  NoApproval approval;
  ordovan::TerminalSetupProcedures procedures(config, setup, approval, ui, nullptr,
                                              platform::DefaultClock());
  ordovan::ReaderRequests requests(config, access, procedures);
  request.sign_port = "13";
  request.sign_baud = "38400";
  request.reader_port = "11";
  request.reader_baud = "115200";
  // The kiosk setting comes from the low bit of the message's last byte.
  request.kiosk = !request.message.empty() && (request.message.back() & 1);
  std::string response;
  const char family = request.message.empty() ? 'I' : request.message[0];
  int rc = family == 'R'   ? requests.HandleRf(request, &response)
           : family == 'P' ? requests.HandleInput(request, &response)
                           : requests.HandleIc(request, &response);
  // An accepted request must return exactly the frame length of its family and contain no NUL
  // byte.
  const size_t want = family == 'P' ? ordovan::kInputFrameLength : ordovan::kMaintenanceFrameLength;
  if (rc > 0 && (response.size() != want || static_cast<size_t>(rc) != want)) __builtin_trap();
  if (rc > 0 && response.find('\0') != std::string::npos) __builtin_trap();
  return 0;
}
