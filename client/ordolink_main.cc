// ordolink: the POS client library from the command line, for integrators and the demo.
// Sends STATUS, SETPORT, GETSIGN or any request message to the terminal program and prints
// the answer with its fields. Exit code 0 when the library reported success, 1 otherwise.
// "totals" reads the record files of the program home itself: it needs no running terminal
// program (the cashier wants the day's totals when the POS side is down, too).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "include/ordolink.h"
#include "ledger/daily_totals.h"
#include "ledger/record_store.h"
#include "link/response_layouts.h"
#include "platform/clock.h"
#include "platform/control/control_socket.h"
#include "platform/ini/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace {

// The terminal program's control endpoint, as both ends name it.
constexpr char kControlEndpointName[] = "NimZIDUMsg";

void Usage() {
  std::printf(
      "usage: ordolink [--ip ADDR] [--port N] COMMAND\n"
      "  status                         is the terminal program ready? (OrdovanGetStatus)\n"
      "  setport SIGN BAUD READER BAUD  store the device ports (OrdovanSetPort)\n"
      "  getsign [FILE]                 sign data of the last signed transaction\n"
      "  request MESSAGE                a request message with the configured devices\n"
      "  kiosk MESSAGE                  the same with the prompts on the terminal's screen\n"
      "  devices SIGN BAUD READER BAUD MESSAGE   the same with the given devices\n"
      "  stop-process TYPE              end a device operation (1 or 2)\n"
      "  operate TYPE                   1 start server, 2 stop, 3 settings, 4 minimise, 5 quit\n"
      "  totals [FROM [TO]] [--tid TID] approvals and cancels of the recorded manual\n"
      "                                 transactions per kind and issuer (dates YYYYMMDD,\n"
      "                                 today when left out; read from the program home)\n"
      "The port defaults to SERVER_PORT of the program home's configuration (ORDOVAN_HOME),\n"
      "else 19011. Messages are given in UTF-8 and sent as CP949.\n");
}

int ConfiguredPort() {
  const char* home = std::getenv(platform::kHomeEnv);
  if (home == nullptr || *home == '\0') return 19011;
  std::string config = platform::JoinPath(home, platform::kConfigFileName);
  int port = platform::GetProfileInt(config, "VIRTUAL_POS", "SERVER_PORT", 19011);
  return port > 0 ? port : 19011;
}

void PrintResponse(int result, const char* response) {
  std::printf("result: %d\n", result);
  if (result <= 0) return;
  std::string r(response, static_cast<size_t>(result));
  std::printf("response: %s\n", platform::Cp949ToUtf8(r).c_str());
  // Each family by its own layout, the rows the terminal program builds the frame from: a
  // cash IC or zero-pay frame has a status character at 12, not a four-digit result.
  const std::vector<ordolink::frames::FrameField> fields = ordolink::frames::DecodeFrame(r);
  if (fields.empty()) {
    // An error response ("XX" and the code's four digits) or a control word's answer.
    if (r.size() >= 2) std::printf("  code:     %s\n", r.substr(0, 2).c_str());
    if (r.size() > 2) std::printf("  rest:     %s\n", platform::Cp949ToUtf8(r.substr(2)).c_str());
    return;
  }
  for (const ordolink::frames::FrameField& f : fields) {
    std::string label = std::string(f.name) + ":";
    label.resize(std::max<size_t>(label.size() + 1, 10), ' ');
    std::string value = platform::Cp949ToUtf8(std::string(f.value));
    if (f.name == "code") {
    } else if (f.name == "result") {
      if (f.value == "0000") value += " (success)";
    } else if (f.name == "status") {
      if (f.value == "O") value += " (approved)";
    } else {
      value = "[" + value + "]";  // blanks at either end show
    }
    std::printf("  %s%s\n", label.c_str(), value.c_str());
  }
}

// Why the terminal program's control channel cannot be had here ("" when it can): no
// trustworthy place for it, or its folder cannot be reached.
std::string ControlChannelProblem() {
  const platform::control::EndpointChoice choice =
      platform::control::ChooseEndpoint(kControlEndpointName);
  if (choice.path.empty()) return choice.error;
  const size_t slash = choice.path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : choice.path.substr(0, slash);
  struct stat st {};
  if (stat(folder.empty() ? "/" : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "control directory " + folder + " cannot be reached";
  }
  return "";
}

bool IsDate8(const std::string& s) {
  return s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos;
}

int Totals(const std::vector<std::string>& args) {
  std::vector<std::string> dates;
  std::string tid;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--tid" && i + 1 < args.size()) {
      tid = args[++i];
    } else if (IsDate8(args[i]) && dates.size() < 2) {
      dates.push_back(args[i]);
    } else {
      Usage();
      return 2;
    }
  }
  // The same home the terminal program finds from beside this program.
  const std::string home = platform::ProgramHome(platform::ExecutableDir());
  ordovan::RecordStore store(home, platform::DefaultClock());
  const std::string from = dates.empty() ? store.Today() : dates[0];
  const std::string to = dates.size() > 1 ? dates[1] : from;
  if (to < from) {
    std::fprintf(stderr, "totals: %s is before %s\n", to.c_str(), from.c_str());
    return 2;
  }
  ordovan::DailyTotals totals = ordovan::ComputeTotals(store, from, to, tid);
  std::printf("%s", platform::Cp949ToUtf8(ordovan::FormatTotalsTable(totals)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ip = "127.0.0.1";
  int port = 0;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ip") == 0 && i + 1 < argc) {
      ip = argv[++i];
    } else if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0) {
      Usage();
      return 0;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.empty()) {
    Usage();
    return 2;
  }
  if (args[0] == "totals") return Totals(args);
  if (port <= 0) port = ConfiguredPort();
  const std::string& cmd = args[0];
  auto need = [&](size_t n) {
    if (args.size() != n + 1) {
      Usage();
      std::exit(2);
    }
  };
  static char response[ORDOLINK_RESPONSE_SIZE];

  if (cmd == "status") {
    need(0);
    int r = OrdovanGetStatus(ip.c_str(), port);
    std::string meaning = r == 1     ? "ready"
                          : r == -1  ? "terminal program not running"
                          : r == -13 ? "terminal program too old"
                                     : "not ready";
    if (r == -1) {
      // Nobody owns the channel; that the program is not running follows only when the
      // channel could have been had at all.
      const std::string why = ControlChannelProblem();
      if (!why.empty()) meaning = "control channel unavailable: " + why;
    }
    std::printf("status: %d (%s) at %s:%d\n", r, meaning.c_str(), ip.c_str(), port);
    return r == 1 ? 0 : 1;
  }
  if (cmd == "setport") {
    need(4);
    int r = OrdovanSetPort(ip.c_str(), port, args[1].c_str(), std::atoi(args[2].c_str()),
                           args[3].c_str(), std::atoi(args[4].c_str()));
    std::printf("setport: %d (%s)\n", r,
                r == 1       ? "stored"
                : r == -1031 ? "refused"
                : r == -1032 ? "link failed"
                             : "error");
    return r == 1 ? 0 : 1;
  }
  if (cmd == "getsign") {
    if (args.size() > 2) need(1);
    static char sign[ORDOLINK_RESPONSE_SIZE];
    int r = OrdovanGetSign(ip.c_str(), port, sign);
    std::printf("getsign: %d\n", r);
    if (r > 0 && args.size() == 2) {
      FILE* f = std::fopen(args[1].c_str(), "wb");
      if (f == nullptr ||
          std::fwrite(sign, 1, static_cast<size_t>(r), f) != static_cast<size_t>(r)) {
        std::perror(args[1].c_str());
        if (f != nullptr) std::fclose(f);
        return 1;
      }
      std::fclose(f);
    }
    return r > 0 ? 0 : 1;
  }
  if (cmd == "request" || cmd == "kiosk") {
    need(1);
    std::string message = platform::Utf8ToCp949(args[1]);
    int r = cmd == "request" ? OrdovanS(ip.c_str(), port, message.c_str(), response)
                             : OrdovanK(ip.c_str(), port, message.c_str(), response);
    PrintResponse(r, response);
    return r > 0 ? 0 : 1;
  }
  if (cmd == "devices") {
    need(5);
    std::string message = platform::Utf8ToCp949(args[5]);
    int r = OrdovanD(ip.c_str(), port, args[1].c_str(), std::atoi(args[2].c_str()), args[3].c_str(),
                     std::atoi(args[4].c_str()), message.c_str(), response);
    PrintResponse(r, response);
    return r > 0 ? 0 : 1;
  }
  if (cmd == "stop-process") {
    need(1);
    OrdovanStopProcess(std::atoi(args[1].c_str()));
    return 0;
  }
  if (cmd == "operate") {
    need(1);
    OrdovanOperateSystem(std::atoi(args[1].c_str()));
    return 0;
  }
  Usage();
  return 2;
}
