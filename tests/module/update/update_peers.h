#ifndef TESTS_MODULE_UPDATE_UPDATE_PEERS_H_
#define TESTS_MODULE_UPDATE_UPDATE_PEERS_H_

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The update web service and file server (tests/module/update/update_peers.py, on Debian's
// python3 with its pyftpdlib) as a child process on loopback ports of its choosing. It ends
// when its stdin closes, so a test that dies takes its servers with it.
class UpdatePeers {
 public:
  UpdatePeers() = default;
  ~UpdatePeers() { Stop(); }
  UpdatePeers(const UpdatePeers&) = delete;
  UpdatePeers& operator=(const UpdatePeers&) = delete;

  // Serves `root` (manifest.json, ftp/...) with the given FTP account. Waits until both
  // servers listen (a cold Python start on a busy machine takes a few seconds).
  // With `tls_cert` and `tls_key` (PEM files) the file server insists on explicit TLS.
  bool Start(const std::string& source_dir, const std::string& root, const std::string& user,
             const std::string& password, const std::string& tls_cert = "",
             const std::string& tls_key = "") {
    http_port_ = ftp_port_ = 0;
    int in[2], out[2];
    // Close-on-exec: other children of the test (a curl run) must not hold the servers'
    // stdin open after the test is gone.
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    const std::string script = source_dir + "/tests/module/update/update_peers.py";
    std::vector<std::string> args = {"/usr/bin/python3", script, "--root",     root,
                                     "--user",           user,   "--password", password};
    if (!tls_cert.empty()) {
      args.insert(args.end(), {"--tls-cert", tls_cert, "--tls-key", tls_key});
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    std::string text;
    char buf[256];
    while (http_port_ == 0 || ftp_port_ == 0) {
      pollfd p{out[0], POLLIN, 0};
      if (pid_ < 0 || poll(&p, 1, 30000) <= 0) break;
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      // Only whole lines: a read may end in the middle of a number.
      if (std::count(text.begin(), text.end(), '\n') >= 2) {
        std::sscanf(text.c_str(), "HTTP %d\nFTP %d", &http_port_, &ftp_port_);
      }
    }
    close(out[0]);
    return http_port_ > 0 && ftp_port_ > 0;
  }

  void Stop() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  int http_port() const { return http_port_; }
  int ftp_port() const { return ftp_port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + path;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int http_port_ = 0;
  int ftp_port_ = 0;
};

}  // namespace testing_support

#endif  // TESTS_MODULE_UPDATE_UPDATE_PEERS_H_
