// kz::rpc::HandleMutex: the lock of one completion handle. Every inbound call makes a handle and
// takes its lock once, so the lock is one atomic flag inside the handle: a free lock costs one
// atomic exchange and one store, with no call into the thread library and no storage of its own.
#ifndef SRC_NATIVE_RPC_HANDLE_LOCK_H_
#define SRC_NATIVE_RPC_HANDLE_LOCK_H_

#include <absl/base/thread_annotations.h>

#include <atomic>
#include <thread>

namespace kz::rpc {

// A mutex for sections a few instructions long that never call out while held (BasicLockable): a
// free lock is taken with one atomic exchange and released with one store. A thread that finds it
// taken yields until it sees it free, then tries again; since the holder only tests and sets a flag
// before releasing it, the wait lasts as long as the holder takes to be scheduled again at most.
class ABSL_LOCKABLE HandleMutex {
 public:
  HandleMutex() = default;
  HandleMutex(const HandleMutex&) = delete;
  HandleMutex& operator=(const HandleMutex&) = delete;

  void lock() ABSL_EXCLUSIVE_LOCK_FUNCTION() {
    while (locked_.exchange(true, std::memory_order_acquire)) {
      while (locked_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }

  void unlock() ABSL_UNLOCK_FUNCTION() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace kz::rpc

#endif  // SRC_NATIVE_RPC_HANDLE_LOCK_H_
