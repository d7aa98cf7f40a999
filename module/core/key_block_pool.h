#ifndef MODULE_CORE_KEY_BLOCK_POOL_H_
#define MODULE_CORE_KEY_BLOCK_POOL_H_

#include <openssl/types.h>
#include <pthread.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "module/core/secure_buffer.h"

namespace cardelm {

// One exchange key and its RSA block, made ahead of the request that needs them.
//
// Making the key and wrapping it with the VAN host's public key is the costliest step between
// the card read and the VAN connect, and nothing in it depends on the request. A worker thread
// at the lowest nice level keeps one pair ready for the key the last request used, so the
// request only takes it. The next pair is made once that request is done with its exchange
// (its `KeyRefill` goes): made at once, the worker's RSA work fell into the exchange itself,
// on the CPU the VAN host's answer and the request's own turns were waiting for; after it,
// the CPU is mostly idle while the POS side confirms and the next card is read.
//
// Rules the pool keeps:
//   - a pair goes to one request only: taking it empties the slot, and the worker makes a new
//     one with a fresh key;
//   - a pair is made for one key object, held by a reference while the pool aims at it, so its
//     address cannot be reused by another key; asking for another key wipes the pair;
//   - a forked child never sees the parent's pair: the fork handlers keep the worker out of
//     the fork (no half-made pair, no lock held) and wipe the slot in the child, and every pair
//     carries the pid it was made in. The child starts its own worker when it needs one;
//   - every secret is wiped when dropped; the destructor stops and joins the worker;
//   - when no worker can be started, Take always answers "none" and the caller works inline.
class KeyBlockPool;

// Holds back the pool's next pair while the request that took one still needs the CPU: the
// worker is asked for the next pair when this is released or dropped. Moves hand the duty on;
// an empty one does nothing, and so does one whose pool is gone.
class KeyRefill {
 public:
  KeyRefill() = default;
  explicit KeyRefill(KeyBlockPool* pool) : pool_(pool) {}
  KeyRefill(KeyRefill&& other) noexcept : pool_(other.pool_) { other.pool_ = nullptr; }
  KeyRefill& operator=(KeyRefill&& other) noexcept;
  KeyRefill(const KeyRefill&) = delete;
  KeyRefill& operator=(const KeyRefill&) = delete;
  ~KeyRefill() { Release(); }
  void Release();
  bool armed() const { return pool_ != nullptr; }

 private:
  KeyBlockPool* pool_ = nullptr;
};

class KeyBlockPool {
 public:
  // Starts `body(arg)` on a new thread. Tests pass one that fails.
  using ThreadStarter = bool (*)(pthread_t* thread, void* (*body)(void*), void* arg);

  KeyBlockPool();
  explicit KeyBlockPool(ThreadStarter starter);
  ~KeyBlockPool();
  KeyBlockPool(const KeyBlockPool&) = delete;
  KeyBlockPool& operator=(const KeyBlockPool&) = delete;

  // Moves the pair made for `key` in this process into the outputs and returns true. Returns
  // false, leaving the outputs alone, when there is none. Either way the worker (started on
  // the first call) is asked to have the next pair for `key` ready: at once without `refill`,
  // else when the caller releases `refill`. A null key is never served.
  bool Take(EVP_PKEY* key, SecureBytes* exchange_key, std::string* wrapped,
            KeyRefill* refill = nullptr);

  // Asks the worker for the next pair (what a released KeyRefill does).
  void Refill();

  // True once a pair for `key` is ready, false when `timeout` passes first. Take must have
  // named the key before (tests and benches use this to wait for the worker).
  bool WaitReady(EVP_PKEY* key, std::chrono::milliseconds timeout);

  // Whether this process has a worker for the pool, and how many pairs were handed out.
  bool WorkerRunning();
  uint64_t HandedOut();

  // The pool PrepareRequest uses, alive until the end of the process (or the library's
  // unload), when it stops its worker.
  static KeyBlockPool& Shared();

 private:
  static void* Body(void* self);
  void Run();
  void EnsureWorkerLocked();
  void DropPairLocked();
  void Aim(EVP_PKEY* key);
  // Fork handlers, run for every live pool.
  void BeforeFork();
  void AfterForkParent();
  void AfterForkChild();
  friend struct PoolRegistry;
  friend class KeyRefill;

  ThreadStarter starter_;
  // Held by the worker for the whole of a preparation, and by the fork handlers, so a fork
  // never copies a pair that is half made or not yet wiped. Taken before mu_.
  std::mutex work_mu_;
  std::mutex mu_;
  std::condition_variable wake_;   // the worker: work to do or stop
  std::condition_variable ready_;  // WaitReady: a pair was stored
  EVP_PKEY* target_ = nullptr;     // a counted reference
  bool target_failed_ = false;     // the last preparation for target_ failed: wait for another
  bool has_pair_ = false;
  pid_t pair_pid_ = 0;
  SecureBytes key_;
  std::string block_;
  bool worker_running_ = false;
  bool start_failed_ = false;
  pid_t worker_pid_ = 0;
  pthread_t thread_{};
  bool stop_ = false;
  bool refill_asked_ = false;  // a taker's refill was released (or none was held back)
  uint64_t handed_out_ = 0;
  KeyBlockPool* next_ = nullptr;  // PoolRegistry's list
};

}  // namespace cardelm

#endif  // MODULE_CORE_KEY_BLOCK_POOL_H_
