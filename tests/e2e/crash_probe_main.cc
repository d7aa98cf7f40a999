// ordovan_crash_probe: the terminal program as it ships, with a stand-in credit handler that
// obtains a real approval from the configured VAN host (a fixed swipe message through the
// module's KaloIcPos) and keeps it as a credit handler must: reversed store cleared at the
// start, the pending record filled, the store saved before the response goes out. Crash tests
// kill it while it waits for the POS program's confirmation and start the real program after.
//
//   ordovan_crash_probe --home DIR --port N
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/paths.h"
#include "terminal/app/headless_operator_ui.h"
#include "terminal/app/terminal.h"
#include "terminal/service/response_frames.h"
#include "tests/sim/van/van_messages.h"

namespace {

constexpr char kCard[] = "9410123412341234=2512";
constexpr char kAuth[] = "AUTHINFO0123456789ABCDEF01234567";
constexpr long kAmount = 50000;

int StandInCredit(ordovan::Terminal& t, const ordovan::ParsedRequest& r, std::string* out) {
  if (r.message.size() < 12 || r.message[1] != '0') return -14;
  ordovan::ReversedStore& store = t.reversed_store();
  store.Clear();
  const std::string tid = r.message.substr(2, 10);
  const std::string request = van_test::CreditRequest("NA", kCard, kAmount, tid);
  t.pending().SetRequest(request);
  t.pending().SetAuthInfo(kAuth);
  std::string answer;
  int rc = t.approval().IcPos(request, "", "", "", kAuth, &answer);
  if (rc < 1) return rc == -18 ? -40 : -35;
  t.pending().SetAnswer(answer);
  *out = ordovan::CreditFrame(answer, false, "SW", kCard);
  ordovan::ReversedEntry e;
  e.tran_key = ordovan::ReversedTranKey(tid, kAmount, out->substr(48, 12), out->substr(38, 6));
  e.request = request;
  e.answer = answer;
  e.auth_info = kAuth;
  store.Save(e);
  return static_cast<int>(out->size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--home") == 0) home = argv[i + 1];
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
  }
  if (home.empty() || port <= 0) {
    std::fprintf(stderr, "usage: ordovan_crash_probe --home DIR --port N\n");
    return 2;
  }
  setenv(platform::kHomeEnv, home.c_str(), 1);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);

  ordovan::HeadlessOperatorUi ui;
  ordovan::Terminal terminal(ui, {.port_override = port, .say = nullptr, .warn = nullptr});
  if (terminal.OpenControl() == ordovan::Terminal::Control::kOwnedElsewhere) return 3;
  terminal.Begin(/*serve_now=*/false);
  // Plugged in after the program's own handlers, before the server takes a request.
  terminal.dispatcher().SetHandler(ordovan::HandlerGroup::kS,
                                   [&terminal](const ordovan::ParsedRequest& r, std::string* out) {
                                     return StandInCredit(terminal, r, out);
                                   });
  if (!terminal.server_control().Start()) return 4;
  pollfd fd{signal_fd, POLLIN, 0};
  while (poll(&fd, 1, -1) < 0) {
  }
  ui.CancelCountdowns();
  terminal.Finish();
  return 0;
}
