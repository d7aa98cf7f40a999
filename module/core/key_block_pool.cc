#include "module/core/key_block_pool.h"

#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>

#include "module/core/crypto_context.h"
#include "module/core/message_security.h"
#include "module/core/rsa_wrap.h"

namespace cardelm {

// Live pools, for the fork handlers: an intrusive list under a mutex, nothing to destroy, so
// a handler that runs while the statics of the process are torn down finds it intact, and an
// unloaded library leaves nothing behind.
struct PoolRegistry {
  static std::mutex mu;
  static KeyBlockPool* head;
  static std::once_flag handlers;

  static void Prepare() {
    mu.lock();
    for (KeyBlockPool* p = head; p != nullptr; p = p->next_) p->BeforeFork();
  }
  static void Parent() {
    for (KeyBlockPool* p = head; p != nullptr; p = p->next_) p->AfterForkParent();
    mu.unlock();
  }
  static void Child() {
    for (KeyBlockPool* p = head; p != nullptr; p = p->next_) p->AfterForkChild();
    mu.unlock();
  }
  static void Add(KeyBlockPool* pool) {
    // glibc drops the handlers of a library when it is unloaded.
    std::call_once(handlers, [] { pthread_atfork(&Prepare, &Parent, &Child); });
    std::lock_guard<std::mutex> lock(mu);
    pool->next_ = head;
    head = pool;
  }
  static void Remove(KeyBlockPool* pool) {
    std::lock_guard<std::mutex> lock(mu);
    for (KeyBlockPool** p = &head; *p != nullptr; p = &(*p)->next_) {
      if (*p == pool) {
        *p = pool->next_;
        break;
      }
    }
  }
};
std::mutex PoolRegistry::mu;
KeyBlockPool* PoolRegistry::head = nullptr;
std::once_flag PoolRegistry::handlers;

namespace {

bool StartThread(pthread_t* thread, void* (*body)(void*), void* arg) {
  // The worker takes no signals: a program that waits for its signals on one thread must not
  // have them land here.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  bool ok = pthread_create(thread, nullptr, body, arg) == 0;
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

}  // namespace

KeyBlockPool::KeyBlockPool() : KeyBlockPool(&StartThread) {}

KeyBlockPool::KeyBlockPool(ThreadStarter starter) : starter_(starter) {
  // Made first, so the crypto context outlives the pool whatever order statics die in.
  Crypto();
  PoolRegistry::Add(this);
}

KeyBlockPool::~KeyBlockPool() {
  bool join = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    join = worker_running_ && worker_pid_ == getpid();
    wake_.notify_all();
  }
  if (join) {
    // At the lowest nice level the worker still gets its small share of a busy CPU: the
    // pair it may be making is finished soon enough.
    pthread_join(thread_, nullptr);
  }
  // Only now: a fork during the join still waits for the worker's last preparation.
  PoolRegistry::Remove(this);
  std::lock_guard<std::mutex> lock(mu_);
  DropPairLocked();
  EVP_PKEY_free(target_);
  target_ = nullptr;
}

KeyBlockPool& KeyBlockPool::Shared() {
  static KeyBlockPool pool;
  return pool;
}

KeyRefill& KeyRefill::operator=(KeyRefill&& other) noexcept {
  if (this != &other) {
    Release();
    pool_ = other.pool_;
    other.pool_ = nullptr;
  }
  return *this;
}

void KeyRefill::Release() {
  if (pool_ == nullptr) return;
  KeyBlockPool* pool = pool_;
  pool_ = nullptr;
  // A request may still be in its exchange when the process ends and the shared pool goes:
  // only a pool still registered is asked, and it cannot leave while the registry is held.
  std::lock_guard<std::mutex> lock(PoolRegistry::mu);
  for (KeyBlockPool* p = PoolRegistry::head; p != nullptr; p = p->next_) {
    if (p == pool) {
      p->Refill();
      break;
    }
  }
}

bool KeyBlockPool::Take(EVP_PKEY* key, SecureBytes* exchange_key, std::string* wrapped,
                        KeyRefill* refill) {
  if (key == nullptr) return false;
  std::unique_lock<std::mutex> lock(mu_);
  if (stop_) return false;
  bool taken = false;
  if (target_ != key) {
    Aim(key);
  } else if (has_pair_ && pair_pid_ == getpid()) {
    *exchange_key = std::move(key_);
    key_ = SecureBytes();
    *wrapped = std::move(block_);
    block_ = std::string();
    has_pair_ = false;
    ++handed_out_;
    taken = true;
  } else {
    DropPairLocked();  // made in another process: never used here
  }
  EnsureWorkerLocked();
  lock.unlock();
  if (refill != nullptr) {
    *refill = KeyRefill(this);
  } else {
    Refill();
  }
  return taken;
}

void KeyBlockPool::Refill() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    refill_asked_ = true;
  }
  // Woken after the unlock, so it does not wake only to wait for the lock.
  wake_.notify_one();
}

bool KeyBlockPool::WaitReady(EVP_PKEY* key, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return ready_.wait_for(lock, timeout,
                         [&] { return target_ == key && has_pair_ && pair_pid_ == getpid(); });
}

bool KeyBlockPool::WorkerRunning() {
  std::lock_guard<std::mutex> lock(mu_);
  return worker_running_ && worker_pid_ == getpid();
}

uint64_t KeyBlockPool::HandedOut() {
  std::lock_guard<std::mutex> lock(mu_);
  return handed_out_;
}

void KeyBlockPool::Aim(EVP_PKEY* key) {
  // A pair for the old key is of no use and must not outlive the aim.
  DropPairLocked();
  EVP_PKEY_up_ref(key);
  EVP_PKEY_free(target_);
  target_ = key;
  target_failed_ = false;
}

void KeyBlockPool::DropPairLocked() {
  Wipe(key_.data(), key_.size());
  key_ = SecureBytes();
  Wipe(&block_);
  has_pair_ = false;
  pair_pid_ = 0;
}

void KeyBlockPool::EnsureWorkerLocked() {
  // A worker does not survive a fork: the child's copy of the flag names a thread that is
  // not there.
  if (worker_running_ && worker_pid_ != getpid()) worker_running_ = false;
  if (worker_running_ || start_failed_) return;
  if (starter_(&thread_, &KeyBlockPool::Body, this)) {
    worker_running_ = true;
    worker_pid_ = getpid();
  } else {
    start_failed_ = true;  // the callers work inline from now on
  }
}

void* KeyBlockPool::Body(void* self) {
  static_cast<KeyBlockPool*>(self)->Run();
  return nullptr;
}

void KeyBlockPool::Run() {
  // The lowest share of the CPU among ordinary threads: a request never waits for this one.
  // Not the idle scheduling class: a CPU that runs only an idle-class thread counts as free,
  // so every thread a request wakes (its peers on the link, the reader, the VAN host) is
  // placed there, and the request's turns with them cross CPUs instead of staying on one.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  pthread_setname_np(pthread_self(), "cardelm-keys");
  for (;;) {
    EVP_PKEY* key = nullptr;
    {
      std::unique_lock<std::mutex> lock(mu_);
      // Only when asked: a worker that comes back from its last pair and finds the slot
      // already taken must not make the next one inside the taker's exchange.
      wake_.wait(lock, [&] {
        return stop_ || (refill_asked_ && target_ != nullptr && !has_pair_ && !target_failed_);
      });
      if (stop_) return;
      refill_asked_ = false;
      key = target_;
      EVP_PKEY_up_ref(key);
    }
    std::lock_guard<std::mutex> work(work_mu_);
    SecureBytes fresh;
    std::string block;
    bool ok = MakeExchangeKey(&fresh) && RsaEncryptPkcs1(key, View(fresh), &block);
    pid_t pid = getpid();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!stop_ && target_ == key && !has_pair_) {
        if (ok) {
          key_ = std::move(fresh);
          fresh = SecureBytes();
          block_ = std::move(block);
          block = std::string();
          has_pair_ = true;
          pair_pid_ = pid;
          refill_asked_ = false;  // this pair answers every ask so far
          ready_.notify_all();
        } else {
          target_failed_ = true;  // requests go inline and report the failure themselves
        }
      }
    }
    Wipe(fresh.data(), fresh.size());
    fresh = SecureBytes();
    Wipe(&block);
    EVP_PKEY_free(key);
  }
}

void KeyBlockPool::BeforeFork() {
  work_mu_.lock();
  mu_.lock();
}

void KeyBlockPool::AfterForkParent() {
  mu_.unlock();
  work_mu_.unlock();
}

void KeyBlockPool::AfterForkChild() {
  DropPairLocked();
  worker_running_ = false;
  // The parent's waiters are counted inside the condition variables and will never come
  // back in the child; waking or destroying them could wait for those ghosts. The child
  // starts from fresh ones (nothing to release: they own no resources).
  new (&wake_) std::condition_variable();
  new (&ready_) std::condition_variable();
  mu_.unlock();
  work_mu_.unlock();
}

}  // namespace cardelm
