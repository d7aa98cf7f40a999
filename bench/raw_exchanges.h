// Raw exchanges the end-to-end benches measure their figures against: whole frames read from a
// raw pseudo-terminal, a local-link peer and a VAN host that do only what the wire needs.
#ifndef BENCH_RAW_EXCHANGES_H_
#define BENCH_RAW_EXCHANGES_H_

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "link/local_link_wire.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "module/core/seed_cipher.h"
#include "platform/ascii.h"
#include "platform/net/tcp.h"

namespace bench {

namespace net = platform::net;

// Reads exactly n bytes, giving up after two quiet seconds.
inline bool ReadAll(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return false;
    ssize_t r = read(fd, buf + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// One device frame: STX, two length bytes, the body and its check byte.
inline bool ReadFrame(int fd) {
  char buf[8192];
  if (!ReadAll(fd, buf, 3)) return false;
  size_t rest = static_cast<unsigned char>(buf[1]) * 256u + static_cast<unsigned char>(buf[2]) + 1;
  return rest < sizeof buf - 3 && ReadAll(fd, buf + 3, rest);
}

// Opens a device line as the module does (no controlling terminal, raw mode).
inline int OpenRawPty(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  termios tio;
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// A fixed-width request field: the text cut or padded with blanks.
inline std::string Pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// The local link's exchanges with nothing behind them: the server sends its ENQ run, takes
// the request, sends a fixed response, takes the client's EOT run and answers with its ACK
// run; the client side does its half. The same round trips as the link procedure.
class RawLinkServer {
 public:
  RawLinkServer(size_t request_size, std::string response)
      : request_size_(request_size), response_(std::move(response)) {
    net::ListenTcp("127.0.0.1", 0, &listener_);
    port_ = net::LocalPort(listener_.get());
    thread_ = std::thread([this] {
      const std::string enq = ordolink::wire::ControlRun(platform::ascii::kEnq);
      const std::string ack = ordolink::wire::ControlRun(platform::ascii::kAck);
      while (!stop_.load()) {
        net::Fd c;
        if (net::AcceptWithTimeout(listener_.get(), 100, &c) != 1) continue;
        net::SendAll(c.get(), enq.data(), enq.size());
        std::string buf(request_size_, '\0');
        if (net::RecvExact(c.get(), buf.data(), buf.size(), 2000, 100, 1) != net::RecvStatus::kOk) {
          continue;
        }
        net::SendAll(c.get(), response_.data(), response_.size());
        char eot[ordolink::wire::kRunLength];
        if (net::RecvExact(c.get(), eot, sizeof eot, 2000, 100, 1) == net::RecvStatus::kOk) {
          net::SendAll(c.get(), ack.data(), ack.size());
        }
      }
    });
  }
  ~RawLinkServer() {
    stop_.store(true);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  size_t request_size_;
  std::string response_;
  net::Fd listener_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A VAN host that reads the two pieces, answers, takes the ACK and closes with EOT. With the
// private key it first does what a host must before it can answer: opens the key block,
// decrypts the message and seals the answer, on its own thread while the terminal waits.
// Without a key (nullptr) it answers `answer` as it is, at once: the bare TCP exchange.
class RawVanHost {
 public:
  RawVanHost(std::string answer, EVP_PKEY* key) : answer_(std::move(answer)), key_(key) {
    net::ListenTcp("127.0.0.1", 0, &listen_);
    port_ = net::LocalPort(listen_.get());
    thread_ = std::thread([this] { Loop(); });
  }
  ~RawVanHost() {
    stop_.store(true);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void Loop() {
    while (!stop_.load()) {
      net::Fd c;
      if (net::AcceptWithTimeout(listen_.get(), 50, &c) != 1) continue;
      std::string piece[2];
      for (auto& body : piece) {
        char head[6];
        net::RecvExact(c.get(), head, 6, 2000, 1000, 10);
        body.assign(static_cast<size_t>(std::atoi(std::string(head, 6).c_str())), '\0');
        net::RecvExact(c.get(), body.data(), body.size(), 2000, 1000, 10);
      }
      std::string out;
      if (key_ == nullptr) {
        // Without a key: the answer as it is, only the TCP exchange.
        char head[8];
        std::snprintf(head, sizeof head, "%06zu", answer_.size());
        out = head + answer_;
      } else {
        cardelm::SecureBytes key, plain;
        cardelm::OpenKeyBlock(key_, piece[0], &key);
        cardelm::SeedDecrypt(cardelm::View(key), piece[1], &plain);
        cardelm::SealResponse(cardelm::View(key), answer_, &out);
      }
      net::SendAll(c.get(), out.data(), out.size());
      char ack;
      net::RecvExact(c.get(), &ack, 1, 2000, 1000, 10);
      net::SendAll(c.get(), &platform::ascii::kEot, 1);
      net::WaitReadable(c.get(), 1000);
    }
  }
  std::string answer_;
  EVP_PKEY* key_;
  net::Fd listen_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace bench

#endif  // BENCH_RAW_EXCHANGES_H_
