// The exchange key and its RSA block made ahead: what the host opens, one key per request,
// another key object, forked children, a worker that cannot start, and the end of a process.
#include "module/core/key_block_pool.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "gtest/gtest.h"
#include "module/core/crypto_context.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"
#include "sim/van/van_host_sim.h"

namespace cardelm {
namespace {

using std::chrono::seconds;

// Generous: the worker runs at the lowest priority on a machine other tests keep busy.
constexpr auto kReady = seconds(60);

PkeyPtr SimPrivateKey() { return PrivateKeyFromPemFile(sim::DefaultVanSimKeyPath()); }

std::string Request() {
  std::string body = "\x02IA1234567890VI_KALO 000001";
  body.resize(200, '0');
  body += "\x03\r";
  char d[8];
  std::snprintf(d, sizeof d, "%04zu", body.size());
  return d + body;
}

// The host's side of one request: the key block opened with `host_key` must give exactly the
// key the message was sealed with, and the message must open to the request.
::testing::AssertionResult HostOpens(EVP_PKEY* host_key, const WireRequest& wire,
                                     const std::string& request) {
  SecureBytes opened;
  if (OpenKeyBlock(host_key, std::string_view(wire.key_block).substr(6), &opened) != 1)
    return ::testing::AssertionFailure() << "key block does not open";
  if (View(opened) != View(wire.exchange_key))
    return ::testing::AssertionFailure() << "key block holds another key";
  SecureBytes plain;
  if (OpenMessage(View(opened), std::string_view(wire.message).substr(6), &plain) < 0 ||
      View(plain) != "2" + request)
    return ::testing::AssertionFailure() << "message does not open to the request";
  return ::testing::AssertionSuccess();
}

// One PrepareRequest through the shared pool; `from_pool` tells whether it took a ready pair.
int Prepare(EVP_PKEY* key, WireRequest* wire, bool* from_pool = nullptr) {
  PrepareOptions options;
  options.secured = true;
  options.code = "IA";
  uint64_t before = KeyBlockPool::Shared().HandedOut();
  int rc = PrepareRequest(Request(), options, key, wire);
  if (from_pool != nullptr) *from_pool = KeyBlockPool::Shared().HandedOut() != before;
  return rc;
}

// Makes the shared pool aim at `key` and waits until its pair is ready.
void PrimeShared(EVP_PKEY* key) {
  {
    WireRequest wire;
    ASSERT_EQ(Prepare(key, &wire), 1);
  }  // the request is over: the worker makes the next pair
  ASSERT_TRUE(KeyBlockPool::Shared().WaitReady(key, kReady));
}

TEST(PreparedKeyTest, HostOpensTheTakenBlockToTheSealingKey) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr priv = SimPrivateKey();
  ASSERT_TRUE(pub && priv);
  PrimeShared(pub.get());
  WireRequest wire;
  bool from_pool = false;
  ASSERT_EQ(Prepare(pub.get(), &wire, &from_pool), 1);
  EXPECT_TRUE(from_pool);
  EXPECT_EQ(wire.key_block.substr(0, 7), "0001292");
  EXPECT_TRUE(HostOpens(priv.get(), wire, Request()));
  // The option keeps a caller on the inline path even with a pair waiting.
  wire.refill.Release();
  ASSERT_TRUE(KeyBlockPool::Shared().WaitReady(pub.get(), kReady));
  PrepareOptions inline_options;
  inline_options.prepared_key = false;
  uint64_t before = KeyBlockPool::Shared().HandedOut();
  WireRequest own;
  ASSERT_EQ(PrepareRequest(Request(), inline_options, pub.get(), &own), 1);
  EXPECT_EQ(KeyBlockPool::Shared().HandedOut(), before);
  EXPECT_TRUE(HostOpens(priv.get(), own, Request()));
}

TEST(PreparedKeyTest, ConsecutiveRequestsNeverShareAKeyOrABlock) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr priv = SimPrivateKey();
  std::set<std::string> keys, blocks;
  int pooled = 0;
  const int kRequests = 120;
  for (int i = 0; i < kRequests; ++i) {
    // Every other request waits for the worker, so both paths and their mix are covered:
    // a pair taken, then one made inline while the worker refills.
    if (i % 2 == 0 && i > 0) {
      ASSERT_TRUE(KeyBlockPool::Shared().WaitReady(pub.get(), kReady));
    }
    WireRequest wire;
    bool from_pool = false;
    ASSERT_EQ(Prepare(pub.get(), &wire, &from_pool), 1);
    pooled += from_pool;
    keys.insert(std::string(View(wire.exchange_key)));
    blocks.insert(wire.key_block);
    ASSERT_TRUE(HostOpens(priv.get(), wire, Request())) << i;
  }
  EXPECT_EQ(keys.size(), static_cast<size_t>(kRequests));
  EXPECT_EQ(blocks.size(), static_cast<size_t>(kRequests));
  EXPECT_GE(pooled, kRequests / 2 - 1);
}

TEST(PreparedKeyTest, AnotherKeyObjectIsNeverHandedAStalePair) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr sim_priv = SimPrivateKey();
  // The settings may name another VAN key: a key pair of its own...
  PkeyPtr other(EVP_PKEY_Q_keygen(Crypto().libctx, nullptr, "RSA", static_cast<size_t>(1024)),
                PkeyFree());
  ASSERT_TRUE(other);
  // ...or the same key loaded again, another object.
  PkeyPtr reloaded = PublicKeyFromRsaRef(BuiltInTestVanKey());
  ASSERT_TRUE(reloaded);
  ASSERT_NE(reloaded.get(), pub.get());

  struct Case {
    const char* name;
    EVP_PKEY* key;
    EVP_PKEY* host;
  } cases[] = {{"another key", other.get(), other.get()},
               {"same key, another object", reloaded.get(), sim_priv.get()}};
  for (const Case& c : cases) {
    PrimeShared(pub.get());
    WireRequest wire;
    bool from_pool = true;
    ASSERT_EQ(Prepare(c.key, &wire, &from_pool), 1) << c.name;
    EXPECT_FALSE(from_pool) << c.name;
    EXPECT_TRUE(HostOpens(c.host, wire, Request())) << c.name;
    // The next one is made for this key, inline or by the worker, never the old key's pair.
    WireRequest again;
    ASSERT_EQ(Prepare(c.key, &again), 1) << c.name;
    EXPECT_TRUE(HostOpens(c.host, again, Request())) << c.name;
    // The pair made for the first key went with the switch: back on it, nothing is waiting.
    WireRequest back;
    ASSERT_EQ(Prepare(pub.get(), &back, &from_pool), 1) << c.name;
    EXPECT_FALSE(from_pool) << c.name;
    EXPECT_TRUE(HostOpens(sim_priv.get(), back, Request())) << c.name;
  }
  // A block for the other key pair does not open with the simulator's key, and the other way.
  PrimeShared(other.get());
  WireRequest wire;
  bool from_pool = false;
  ASSERT_EQ(Prepare(other.get(), &wire, &from_pool), 1);
  EXPECT_TRUE(from_pool);
  EXPECT_TRUE(HostOpens(other.get(), wire, Request()));
  EXPECT_FALSE(HostOpens(sim_priv.get(), wire, Request()));

  // A key the wrap refuses (its block would not be 128 bytes) keeps failing as it did, with
  // the pool aimed at it or not.
  PkeyPtr too_long(EVP_PKEY_Q_keygen(Crypto().libctx, nullptr, "RSA", static_cast<size_t>(2048)),
                   PkeyFree());
  ASSERT_TRUE(too_long);
  for (int i = 0; i < 3; ++i) {
    WireRequest refused;
    EXPECT_EQ(Prepare(too_long.get(), &refused), kErrKeyWrap);
    EXPECT_TRUE(refused.exchange_key.empty());
  }
}

TEST(PreparedKeyTest, KeyHeldByThePoolOutlivesTheCallersReference) {
  // The pool keeps its own reference, so a key object dropped by the settings cannot be freed
  // under the worker nor its address handed to a new key with a stale pair waiting.
  KeyBlockPool pool;
  SecureBytes key;
  std::string block;
  {
    PkeyPtr pub = PublicKeyFromRsaRef(BuiltInTestVanKey());
    EVP_PKEY* raw = pub.get();
    EXPECT_FALSE(pool.Take(raw, &key, &block));
    pub.reset();
    ASSERT_TRUE(pool.WaitReady(raw, kReady));
  }
  PkeyPtr fresh = PublicKeyFromRsaRef(BuiltInTestVanKey());
  EXPECT_FALSE(pool.Take(fresh.get(), &key, &block));
  EXPECT_TRUE(key.empty());
}

TEST(KeyBlockPoolTest, TakeEmptiesTheSlotAndNullIsNeverServed) {
  KeyBlockPool pool;
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr priv = SimPrivateKey();
  SecureBytes key;
  std::string block;
  EXPECT_FALSE(pool.Take(nullptr, &key, &block));
  EXPECT_FALSE(pool.WorkerRunning());
  EXPECT_FALSE(pool.Take(pub.get(), &key, &block));
  EXPECT_TRUE(pool.WorkerRunning());
  ASSERT_TRUE(pool.WaitReady(pub.get(), kReady));
  ASSERT_TRUE(pool.Take(pub.get(), &key, &block));
  ASSERT_EQ(block.size(), kRsaBlock);
  SecureBytes opened;
  ASSERT_EQ(OpenKeyBlock(priv.get(), "2" + block, &opened), 1);
  EXPECT_EQ(View(opened), View(key));
  // Whatever comes next is another key.
  const std::string first(View(key));
  SecureBytes next;
  std::string next_block;
  ASSERT_TRUE(pool.WaitReady(pub.get(), kReady));
  ASSERT_TRUE(pool.Take(pub.get(), &next, &next_block));
  EXPECT_NE(std::string(View(next)), first);
  EXPECT_NE(next_block, block);
  EXPECT_EQ(pool.HandedOut(), 2u);
}

TEST(KeyBlockPoolTest, NextPairWaitsUntilTheTakerReleasesItsRefill) {
  // The worker's RSA work must not fall into the exchange the taken pair serves.
  KeyBlockPool pool;
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  SecureBytes key;
  std::string block;
  EXPECT_FALSE(pool.Take(pub.get(), &key, &block));  // no refill held: made at once
  ASSERT_TRUE(pool.WaitReady(pub.get(), kReady));
  KeyRefill refill;
  ASSERT_TRUE(pool.Take(pub.get(), &key, &block, &refill));
  EXPECT_TRUE(refill.armed());
  EXPECT_FALSE(pool.WaitReady(pub.get(), std::chrono::milliseconds(300)));
  // Handed on by a move, then dropped: the next pair comes.
  {
    KeyRefill moved = std::move(refill);
    EXPECT_FALSE(refill.armed());
    EXPECT_FALSE(pool.WaitReady(pub.get(), std::chrono::milliseconds(50)));
  }
  EXPECT_TRUE(pool.WaitReady(pub.get(), kReady));
  // Two requests at once: the second finds nothing and makes its key inline, and its refill
  // is held back the same way.
  KeyRefill first, second;
  SecureBytes k2, k3;
  std::string b2, b3;
  ASSERT_TRUE(pool.Take(pub.get(), &k2, &b2, &first));
  EXPECT_FALSE(pool.Take(pub.get(), &k3, &b3, &second));
  EXPECT_TRUE(second.armed());
  first = KeyRefill();  // released by the assignment
  EXPECT_TRUE(pool.WaitReady(pub.get(), kReady));

  // A request still in its exchange when its pool goes (the process ending): its refill
  // later does nothing.
  KeyRefill orphan;
  {
    auto gone = std::make_unique<KeyBlockPool>();
    SecureBytes k;
    std::string b;
    gone->Take(pub.get(), &k, &b, &orphan);
    EXPECT_TRUE(orphan.armed());
  }
  orphan.Release();
  EXPECT_FALSE(orphan.armed());
}

TEST(KeyBlockPoolTest, WithoutAWorkerEverythingStaysInline) {
  KeyBlockPool pool([](pthread_t*, void* (*)(void*), void*) { return false; });
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  SecureBytes key;
  std::string block;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pool.Take(pub.get(), &key, &block));
  EXPECT_FALSE(pool.WorkerRunning());
  EXPECT_FALSE(pool.WaitReady(pub.get(), std::chrono::milliseconds(20)));
  EXPECT_TRUE(key.empty());
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(pool.HandedOut(), 0u);
}

// A child's exit code for a failed check, so the parent can say which one.
[[noreturn]] void ChildExit(int code) { _exit(code); }

TEST(PreparedKeyTest, ForkedChildMakesItsOwnKey) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr priv = SimPrivateKey();
  PrimeShared(pub.get());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(120);  // a hang shows as SIGALRM in the parent
    close(fds[0]);
    WireRequest wire;
    bool from_pool = true;
    if (Prepare(pub.get(), &wire, &from_pool) != 1) ChildExit(10);
    if (from_pool) ChildExit(11);  // the parent's pair must not be used here
    if (!HostOpens(priv.get(), wire, Request())) ChildExit(12);
    if (write(fds[1], wire.exchange_key.data(), kExchangeKeySize) !=
        static_cast<ssize_t>(kExchangeKeySize))
      ChildExit(13);
    // The child has a worker of its own once it asked; the next pair comes when the
    // request is done with its key.
    if (!KeyBlockPool::Shared().WorkerRunning()) ChildExit(14);
    wire.refill.Release();
    if (!KeyBlockPool::Shared().WaitReady(pub.get(), kReady)) ChildExit(15);
    WireRequest next;
    if (Prepare(pub.get(), &next, &from_pool) != 1 || !from_pool) ChildExit(16);
    if (!HostOpens(priv.get(), next, Request())) ChildExit(17);
    if (View(next.exchange_key) == View(wire.exchange_key)) ChildExit(18);
    ChildExit(0);
  }
  close(fds[1]);
  char child_key[kExchangeKeySize];
  ssize_t got = read(fds[0], child_key, sizeof child_key);
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(kExchangeKeySize));
  // The parent's own pair is still its own, and not the child's key.
  WireRequest wire;
  bool from_pool = false;
  ASSERT_EQ(Prepare(pub.get(), &wire, &from_pool), 1);
  EXPECT_TRUE(from_pool);
  EXPECT_NE(View(wire.exchange_key), std::string_view(child_key, sizeof child_key));
  EXPECT_TRUE(HostOpens(priv.get(), wire, Request()));
}

TEST(PreparedKeyTest, ForksWhileTheWorkerRefillsNeverHangTheChild) {
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  PkeyPtr priv = SimPrivateKey();
  for (int i = 0; i < 12; ++i) {
    // A request done with its key sets the worker to work; the fork lands somewhere in its
    // preparation.
    WireRequest wire;
    ASSERT_EQ(Prepare(pub.get(), &wire), 1);
    wire.refill.Release();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(120);
      bool from_pool = true;
      WireRequest own;
      if (Prepare(pub.get(), &own, &from_pool) != 1) ChildExit(10);
      if (from_pool) ChildExit(11);
      if (!HostOpens(priv.get(), own, Request())) ChildExit(12);
      own.refill.Release();
      if (!KeyBlockPool::Shared().WaitReady(pub.get(), kReady)) ChildExit(13);
      ChildExit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << i << ": child signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << i;
  }
}

// Starts the shared pool's worker, leaves it waiting or busy, and ends the process normally:
// the static destructors must stop and join it, with nothing left behind for the leak check.
[[noreturn]] void ExitWithTheWorker(bool busy) {
  alarm(120);
  PkeyPtr pub = VanPublicKeyFor("TEST", "");
  WireRequest wire;
  if (Prepare(pub.get(), &wire) != 1) ChildExit(10);
  wire.refill.Release();
  if (!KeyBlockPool::Shared().WaitReady(pub.get(), kReady)) ChildExit(11);
  if (busy) {
    if (Prepare(pub.get(), &wire) != 1) ChildExit(12);
    wire.refill.Release();  // the worker refills
  }
  std::exit(0);
}

TEST(PreparedKeyTest, ProcessExitStopsTheWorker) {
  // A fresh process each time (a plain fork would inherit the other tests' threads, which the
  // leak check at exit cannot account for).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (bool busy : {false, true}) {
    EXPECT_EXIT(ExitWithTheWorker(busy), ::testing::ExitedWithCode(0), "") << busy;
  }
}

}  // namespace
}  // namespace cardelm
