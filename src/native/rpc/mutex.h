// kz::rpc::Mutex and kz::rpc::ScopedLock: std::mutex and a scoped lock with the annotations that
// clang's thread-safety analysis reads, so that a member marked ABSL_GUARDED_BY(lock) touched
// without the lock, or a function marked ABSL_LOCKS_EXCLUDED(lock) called with it held, fails the
// clang build. libstdc++'s own mutexes carry no annotations; ThreadSanitizer still sees the
// std::mutex inside.
//
// Threads: as std::mutex.
#ifndef SRC_NATIVE_RPC_MUTEX_H_
#define SRC_NATIVE_RPC_MUTEX_H_

#include <absl/base/thread_annotations.h>

#include <mutex>

namespace kz::rpc {

class ABSL_LOCKABLE Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() { mutex_.lock(); }
  void unlock() ABSL_UNLOCK_FUNCTION() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds `lockable` (a Mutex or another annotated lock) from construction to destruction.
template <typename Lockable>
class ABSL_SCOPED_LOCKABLE ScopedLock {
 public:
  explicit ScopedLock(Lockable& lockable) ABSL_EXCLUSIVE_LOCK_FUNCTION(lockable)
      : lockable_(lockable) {
    lockable_.lock();
  }
  ~ScopedLock() ABSL_UNLOCK_FUNCTION() { lockable_.unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lockable_;
};

using MutexLock = ScopedLock<Mutex>;

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_MUTEX_H_
