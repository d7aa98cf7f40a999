/*
 * Starts two child programs from bin_dir_: a simulated VAN host, whose ports are read back from a
 * port file, and a device simulator, whose output a relay thread passes line by line to say_.
 * Start runs StartVan before StartDevices, and on any failure Stop ends whatever did start.
 * StartVan writes the host's address and port into the configuration's CONFIG section before the
 * device simulator is started on that same configuration. Stop ends the devices, then the host,
 * then joins the relay thread, which returns only once the device simulator's pipe reaches end of
 * file.
 */
#include "terminal/app/simulators.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/ini/ini_file.h"
#include "platform/paths.h"

namespace ordovan {
namespace {

using Clock = std::chrono::steady_clock;

// fork and exec with the child's standard streams set: -1 keeps the parent's. The child
// gets SIGTERM when the terminal program goes away, however it ends.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int in_fd,
            int out_fd) {
  // argv is built before fork, so the child does no allocation. Its pointers into program and args
  // stay valid in the child until execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The parent's pid is taken before fork. If the parent died before prctl ran, the death signal
  // would never come, so the child compares it with getppid.
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork in a threaded program.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(0);  // the parent is already gone
  // The caller's descriptors are O_CLOEXEC, but dup2's copies are not, so they survive execv.
  if (in_fd >= 0) dup2(in_fd, 0);
  if (out_fd >= 0) {
    dup2(out_fd, 1);
    dup2(out_fd, 2);
  }
  execv(program.c_str(), argv.data());
  // Reached only when execv fails; the parent then sees an early exit or no answer.
  _exit(127);
}

// Sends SIGTERM and polls up to 50 times 20 ms, about one second, then SIGKILLs and waits. The pid
// becomes -1, so a second call, as from the destructor after a failed Start, does nothing.
void End(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    usleep(20000);
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// Non-blocking; a true result has also reaped the child.
bool Exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

Simulators::Simulators(std::string bin_dir, std::string home, std::string config_path, Say say)
    : bin_dir_(std::move(bin_dir)),
      home_(std::move(home)),
      config_(std::move(config_path)),
      say_(std::move(say)) {}

Simulators::~Simulators() { Stop(); }

bool Simulators::Start() {
  if (StartVan() && StartDevices()) return true;
  Stop();
  return false;
}

bool Simulators::StartVan() {
  const std::string program = platform::JoinPath(bin_dir_, "kalo-vansim");
  const std::string port_file = platform::JoinPath(home_, "vansim.port");
  const std::string out_file = platform::JoinPath(home_, "vansim.out");
  // Removes a previous run's file so its stale ports are never read.
  std::remove(port_file.c_str());
  // A failed open leaves -1, and the child then keeps the parent's stream.
  int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  van_pid_ =
      Spawn(program, {"--port", "0", "--control-port", "0", "--port-file", port_file, "--quiet"},
            null_in, out);
  if (out >= 0) close(out);
  if (null_in >= 0) close(null_in);
  if (van_pid_ < 0) {
    say_("cannot start " + program);
    return false;
  }
  const auto until = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < until) {
    std::ifstream in(port_file);
    // The file may exist half written: both numbers and a positive port are needed, else it
    // retries every 20 ms for up to 5 s. With "40123 40124", van_port_ is 40123.
    if (in >> van_port_ >> van_control_port_ && van_port_ > 0) break;
    if (Exited(van_pid_)) {
      van_pid_ = -1;
      say_("the simulated VAN host ended at start: see " + out_file);
      return false;
    }
    usleep(20000);
  }
  // On timeout van_pid_ stays set, so Start's Stop still ends the host.
  if (van_port_ <= 0) {
    say_("the simulated VAN host did not start in time: see " + out_file);
    return false;
  }
  platform::WriteProfileStrings(
      config_, "CONFIG", {{"KALO_IP", "127.0.0.1"}, {"KALO_PORT", std::to_string(van_port_)}});
  say_("simulated VAN host on 127.0.0.1:" + std::to_string(van_port_) + ", control port " +
       std::to_string(van_control_port_) + " (ledger, decline all, fault NAME, help)");
  return true;
}

bool Simulators::StartDevices() {
  const std::string program = platform::JoinPath(bin_dir_, "kalo-devsim");
  int pipe_fds[2];
  // The parent closes the write end right after the spawn, so the relay's reads end when the child
  // does.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  dev_pid_ = Spawn(program, {"--config", config_}, -1, pipe_fds[1]);
  close(pipe_fds[1]);
  if (dev_pid_ < 0) {
    close(pipe_fds[0]);
    say_("cannot start " + program);
    return false;
  }
  // Its lines go to the operator's output as they come; "ready" means the configuration
  // file names the simulated devices.
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto ready = std::make_shared<bool>(false);
  relay_ = std::thread([fd = pipe_fds[0], say = say_, state, ready] {
    FILE* in = fdopen(fd, "r");
    if (in == nullptr) {
      close(fd);
      return;
    }
    char line[1024];
    while (std::fgets(line, sizeof line, in) != nullptr) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      say("devsim: " + text);
      // Matches only at the start of the line.
      if (text.rfind("ready", 0) == 0) {
        std::lock_guard<std::mutex> lock(state->first);
        *ready = true;
        state->second.notify_all();
      }
    }
    std::fclose(in);
  });
  std::unique_lock<std::mutex> lock(state->first);
  // The predicate also covers a ready set before the wait begins. On timeout the thread keeps
  // running until Stop ends the child.
  if (!state->second.wait_for(lock, std::chrono::seconds(5), [&] { return *ready; })) {
    say_("the simulated devices did not start in time");
    return false;
  }
  return true;
}

void Simulators::Stop() {
  End(&dev_pid_);
  End(&van_pid_);
  // Joined after the children end, so the relay's read has hit end of file.
  if (relay_.joinable()) relay_.join();
}

}  // namespace ordovan
