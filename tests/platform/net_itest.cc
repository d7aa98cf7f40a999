#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/control/control_socket.h"
#include "platform/net/tcp.h"
#include "tests/support/temp_home.h"

namespace platform::net {
namespace {

using Ms = std::chrono::milliseconds;

// A listening socket on a free loopback port and one accepted peer.
struct Pair {
  Fd listener, client, server;
  Pair() {
    EXPECT_TRUE(ListenTcp("127.0.0.1", 0, &listener));
    EXPECT_EQ(
        ConnectTcp("127.0.0.1", LocalPort(listener.get()), 1000, ConnectUntil::kConnected, &client),
        ConnectError::kNone);
    EXPECT_EQ(AcceptWithTimeout(listener.get(), 1000, &server), 1);
  }
};

TEST(TcpTest, RecvExactOutcomes) {
  {  // bytes that arrive in pieces are gathered
    Pair p;
    std::thread writer([&] {
      SendAll(p.server.get(), "ab", 2);
      std::this_thread::sleep_for(Ms(5));
      SendAll(p.server.get(), "cd", 2);
    });
    char buf[4];
    size_t got = 0;
    EXPECT_EQ(RecvExact(p.client.get(), buf, 4, 1000, 100, 20, &got), RecvStatus::kOk);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    writer.join();
  }
  {  // nothing within the wait
    Pair p;
    char buf[4];
    EXPECT_EQ(RecvExact(p.client.get(), buf, 4, 50, 100, 1), RecvStatus::kTimeout);
  }
  {  // the peer closes half-way
    Pair p;
    SendAll(p.server.get(), "ab", 2);
    p.server.reset();
    char buf[4];
    size_t got = 0;
    EXPECT_EQ(RecvExact(p.client.get(), buf, 4, 1000, 100, 1, &got), RecvStatus::kClosed);
    EXPECT_EQ(got, 2u);
  }
  {  // the peer stops sending but stays: the attempts run out
    Pair p;
    SendAll(p.server.get(), "ab", 2);
    char buf[4];
    size_t got = 0;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecvExact(p.client.get(), buf, 4, 1000, 10, 5, &got), RecvStatus::kTooManyAttempts);
    EXPECT_EQ(got, 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, Ms(1000));
  }
}

// Waits are poll()s on the socket, never sleeps: a receive ends when its last byte arrives,
// however long the first wait or the pause between reads may be.
TEST(TcpTest, RecvExactReturnsAsSoonAsTheBytesArrive) {
  struct Case {
    const char* what;
    const char* early;  // sent at once
    const char* late;   // sent 30 ms later
  };
  const Case cases[] = {
      {"all bytes late: the first wait ends with them", "", "abcd"},
      {"the rest late: the pause between reads ends with it", "ab", "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pair p;
    SendAll(p.server.get(), c.early, std::string(c.early).size());
    std::thread writer([&] {
      std::this_thread::sleep_for(Ms(30));
      SendAll(p.server.get(), c.late, std::string(c.late).size());
    });
    char buf[4];
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RecvExact(p.client.get(), buf, 4, 10000, 3, 5000), RecvStatus::kOk);
    auto took = std::chrono::steady_clock::now() - start;
    writer.join();
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_GE(took, Ms(25));
    EXPECT_LT(took, Ms(2000));  // far below either wait, with room for a loaded machine
  }
}

TEST(TcpTest, NoDelayIsSetOnRequest) {
  Pair p;
  auto no_delay = [](int fd) {
    int on = -1;
    socklen_t len = sizeof on;
    EXPECT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
    return on != 0;
  };
  EXPECT_FALSE(no_delay(p.client.get()));  // the system's default: Nagle's rule
  EXPECT_TRUE(SetNoDelay(p.client.get()));
  EXPECT_TRUE(no_delay(p.client.get()));
  EXPECT_FALSE(SetNoDelay(-1));
}

TEST(TcpTest, ConnectAndAccept) {
  Fd listener;
  ASSERT_TRUE(ListenTcp("127.0.0.1", 0, &listener));
  int port = LocalPort(listener.get());
  Fd none;
  EXPECT_EQ(AcceptWithTimeout(listener.get(), 20, &none), 0);

  // A server that speaks first: the connection counts only once its greeting is there.
  Fd client;
  EXPECT_EQ(ConnectTcp("127.0.0.1", port, 50, ConnectUntil::kReadable, &client),
            ConnectError::kTimeout);
  Fd accepted;
  ASSERT_EQ(AcceptWithTimeout(listener.get(), 1000, &accepted), 1);

  Fd freed;
  ASSERT_TRUE(ListenTcp("127.0.0.1", 0, &freed));
  int closed_port = LocalPort(freed.get());
  freed.reset();
  EXPECT_EQ(ConnectTcp("127.0.0.1", closed_port, 500, ConnectUntil::kConnected, &client),
            ConnectError::kRefused);
  EXPECT_EQ(ConnectTcp("not an address", port, 500, ConnectUntil::kConnected, &client),
            ConnectError::kAddress);

  // A port in use cannot be opened twice.
  Fd second;
  EXPECT_FALSE(ListenTcp("127.0.0.1", port, &second));
}

TEST(TcpTest, StreamReaderServesReceivesFromOneRead) {
  {  // a length field, its frame and a control run sent at once: each receive gets its part
    Pair p;
    SendAll(p.server.get(), "0005hello\x04\x04", 11);
    std::this_thread::sleep_for(Ms(20));  // all of it there before the first read
    StreamReader reader(64);
    char length[4], frame[5], run[8];
    ASSERT_EQ(reader.Exact(p.client.get(), length, 4, 1000, 100, 20), RecvStatus::kOk);
    EXPECT_EQ(std::string(length, 4), "0005");
    EXPECT_EQ(reader.buffered(), 7u);  // one read took the rest, which waits for the receives
    ASSERT_EQ(reader.Exact(p.client.get(), frame, 5, 1000, 100, 20), RecvStatus::kOk);
    EXPECT_EQ(std::string(frame, 5), "hello");
    EXPECT_EQ(reader.Read(p.client.get(), run, sizeof run), 2);
    EXPECT_EQ(std::string(run, 2), "\x04\x04");
    EXPECT_EQ(reader.Read(p.client.get(), run, sizeof run), 0);  // nothing more yet
  }
  {  // a message larger than the buffer, in pieces, after a buffered head
    Pair p;
    const std::string big(300, 'x');
    SendAll(p.server.get(), "12", 2);
    std::this_thread::sleep_for(Ms(20));
    StreamReader reader(16);
    char head[1];
    ASSERT_EQ(reader.Exact(p.client.get(), head, 1, 1000, 100, 20), RecvStatus::kOk);
    std::thread writer([&] {
      std::this_thread::sleep_for(Ms(5));
      SendAll(p.server.get(), big.data(), big.size());
    });
    std::string out(301, '\0');
    ASSERT_EQ(reader.Exact(p.client.get(), out.data(), out.size(), 1000, 100, 20), RecvStatus::kOk);
    EXPECT_EQ(out, "2" + big);
    writer.join();
  }
  {  // the outcomes of RecvExact: nothing within the wait, a peer that closes half-way
    Pair p;
    StreamReader reader(16);
    char buf[4];
    EXPECT_EQ(reader.Exact(p.client.get(), buf, 4, 50, 100, 1), RecvStatus::kTimeout);
    SendAll(p.server.get(), "ab", 2);
    p.server.reset();
    size_t got = 0;
    EXPECT_EQ(reader.Exact(p.client.get(), buf, 4, 1000, 100, 20, &got), RecvStatus::kClosed);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(reader.Read(p.client.get(), buf, sizeof buf), -1);
  }
  {  // cleared bytes are gone; the next receive reads the socket again
    Pair p;
    SendAll(p.server.get(), "abcd", 4);
    std::this_thread::sleep_for(Ms(20));
    StreamReader reader(16);
    char buf[2];
    ASSERT_EQ(reader.Exact(p.client.get(), buf, 1, 1000, 100, 20), RecvStatus::kOk);
    reader.Clear();
    EXPECT_EQ(reader.buffered(), 0u);
    SendAll(p.server.get(), "ef", 2);
    ASSERT_EQ(reader.Exact(p.client.get(), buf, 2, 1000, 100, 20), RecvStatus::kOk);
    EXPECT_EQ(std::string(buf, 2), "ef");
  }
}

// The link server sets keep-alive once, on its listening socket, and counts on every accepted
// connection having it.
TEST(TcpTest, AcceptedConnectionsTakeTheListenersKeepAlive) {
  Fd listener;
  ASSERT_TRUE(ListenTcp("127.0.0.1", 0, &listener));
  ASSERT_TRUE(SetKeepAlive(listener.get()));
  Fd client, accepted;
  ASSERT_EQ(
      ConnectTcp("127.0.0.1", LocalPort(listener.get()), 1000, ConnectUntil::kConnected, &client),
      ConnectError::kNone);
  ASSERT_EQ(AcceptWithTimeout(listener.get(), 1000, &accepted), 1);
  int on = 0;
  socklen_t size = sizeof on;
  ASSERT_EQ(getsockopt(accepted.get(), SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
  EXPECT_EQ(on, 1);
}

TEST(TcpTest, SendToClosedPeerDoesNotRaiseSigpipe) {
  Pair p;
  p.server.reset();
  std::this_thread::sleep_for(Ms(10));
  std::string big(1 << 20, 'x');
  SendAll(p.client.get(), big.data(), big.size(), 100);
  EXPECT_EQ(SendAll(p.client.get(), big.data(), big.size(), 100), -1);
}

}  // namespace
}  // namespace platform::net

namespace platform::control {
namespace {

TEST(ControlSocketTest, OwnPostReceive) {
  testing_support::TempDir dir;
  const std::string path = dir.File("ctl");
  EXPECT_FALSE(EndpointAlive(path));
  EXPECT_FALSE(PostCommand(path, {1, 1}));

  ControlEndpoint owner;
  ASSERT_EQ(owner.Open(path), ControlEndpoint::OpenResult::kOpened);
  EXPECT_TRUE(EndpointAlive(path));
  ControlEndpoint second;
  EXPECT_EQ(second.Open(path), ControlEndpoint::OpenResult::kOwnedElsewhere);

  Command c;
  EXPECT_EQ(owner.Receive(10, &c), 0);
  ASSERT_TRUE(PostCommand(path, {1, 5}));
  ASSERT_EQ(owner.Receive(1000, &c), 1);
  EXPECT_EQ(c.group, 1);
  EXPECT_EQ(c.type, 5);

  // Garbage from another program is dropped, not taken for a command.
  {
    net::Fd s(socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    sendto(s.get(), "1 x", 3, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  EXPECT_EQ(owner.Receive(1000, &c), 0);

  owner.Close();
  EXPECT_FALSE(EndpointAlive(path));
  EXPECT_EQ(second.Open(path), ControlEndpoint::OpenResult::kOpened);
}

TEST(ControlSocketTest, DefaultPathIsOneDirectoryForEveryUser) {
  testing_support::TempDir base;
  testing_support::ScopedEnv no_override(kEndpointEnv, "");
  // The first candidate cannot be made (no parent), so the second is made: sticky and open
  // to all, as a POS program of another user must be able to reach the socket in it.
  const std::vector<std::string> dirs = {base.File("absent/ordovan"), base.File("shared")};
  EndpointChoice c = ChooseEndpointIn(dirs, "NimZIDUMsg");
  EXPECT_EQ(c.path, base.File("shared/NimZIDUMsg")) << c.error;
  struct stat st {};
  ASSERT_EQ(stat(base.File("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  // Once the first exists, both ends go there.
  ASSERT_EQ(mkdir(base.File("absent").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(base.File("absent/ordovan").c_str(), 01777), 0);
  EXPECT_EQ(ChooseEndpointIn(dirs, "NimZIDUMsg").path, base.File("absent/ordovan/NimZIDUMsg"));

  // The socket itself lets every local user post.
  ControlEndpoint owner;
  ASSERT_EQ(owner.Open(c.path), ControlEndpoint::OpenResult::kOpened);
  ASSERT_EQ(stat(c.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  // ORDOVAN_CONTROL names the endpoint outright.
  testing_support::ScopedEnv override_env(kEndpointEnv, base.File("ctl"));
  EXPECT_EQ(DefaultEndpointPath("NimZIDUMsg"), base.File("ctl"));
  EXPECT_EQ(ChooseEndpoint("NimZIDUMsg").path, base.File("ctl"));
}

TEST(ControlSocketTest, PlantedDirectoriesAreRefused) {
  testing_support::TempDir base;
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> plant;
    bool trusted;
    const char* why;
  };
  const Case cases[] = {
      {"ours, private", [](const std::string& d) { mkdir(d.c_str(), 0700); }, true, ""},
      {"ours, sticky and open",
       [](const std::string& d) { mkdir(d.c_str(), 0700), chmod(d.c_str(), 01777); }, true, ""},
      {"open without the sticky bit",
       [](const std::string& d) { mkdir(d.c_str(), 0700), chmod(d.c_str(), 0777); }, false,
       "sticky"},
      {"group-writable without the sticky bit",
       [](const std::string& d) { mkdir(d.c_str(), 0700), chmod(d.c_str(), 0770); }, false,
       "sticky"},
      {"a link to somewhere else",
       [&base](const std::string& d) { symlink(base.path().c_str(), d.c_str()); }, false,
       "not a directory"},
      {"a file", [](const std::string& d) { testing_support::WriteFile(d, "x"); }, false,
       "not a directory"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = base.File("d" + std::to_string(n++));
    c.plant(dir);
    std::string why;
    EXPECT_EQ(TrustedEndpointDir(dir, &why), c.trusted);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    // The choice stops at a directory it cannot trust instead of going on to the next.
    EndpointChoice choice = ChooseEndpointIn({dir, base.File("fallback")}, "NimZIDUMsg");
    if (c.trusted) {
      EXPECT_EQ(choice.path, dir + "/NimZIDUMsg");
    } else {
      EXPECT_EQ(choice.path, "");
      EXPECT_EQ(choice.error, why);
    }
    // An endpoint named outright in a folder still to be made beneath it: made private when
    // the folder it goes in can be trusted, else refused for the same reason.
    testing_support::ScopedEnv named(kEndpointEnv, dir + "/run/ctl");
    EndpointChoice outright = ChooseEndpoint("NimZIDUMsg");
    struct stat st {};
    if (c.trusted) {
      EXPECT_EQ(outright.path, dir + "/run/ctl") << outright.error;
      ASSERT_EQ(lstat((dir + "/run").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      ControlEndpoint owner;
      EXPECT_EQ(owner.Open(outright.path), ControlEndpoint::OpenResult::kOpened);
    } else {
      EXPECT_EQ(outright.path, "");
      EXPECT_NE(outright.error.find(c.why), std::string::npos) << outright.error;
      EXPECT_NE(lstat((dir + "/run").c_str(), &st), 0);
    }
  }
  EXPECT_NE(access(base.File("fallback").c_str(), F_OK), 0);
}

TEST(ControlSocketTest, DirectoryOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  testing_support::TempDir base;
  const std::string dir = base.File("planted");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);  // as if another user made it first
  std::string why;
  EXPECT_FALSE(TrustedEndpointDir(dir, &why));
  EXPECT_NE(why.find("belongs to user 65534"), std::string::npos) << why;
  EndpointChoice choice = ChooseEndpointIn({dir}, "NimZIDUMsg");
  EXPECT_EQ(choice.path, "");
  EXPECT_EQ(choice.error, why);
}

TEST(ControlSocketTest, StaleSocketFileIsReplaced) {
  testing_support::TempDir dir;
  const std::string path = dir.File("ctl");
  {
    // A crashed owner leaves its socket file behind.
    net::Fd s(socket(AF_UNIX, SOCK_DGRAM, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  EXPECT_FALSE(EndpointAlive(path));
  ControlEndpoint owner;
  EXPECT_EQ(owner.Open(path), ControlEndpoint::OpenResult::kOpened);
  EXPECT_TRUE(PostCommand(path, {0, 2}));
}

}  // namespace
}  // namespace platform::control
