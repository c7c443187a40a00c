// An eventfd that ends another thread's wait: the waiting thread polls fd() beside what it waits
// on (its X connection), and any thread calls Wake. The object owns the descriptor.
//
// Threads: Wake and Clear from any thread; made and destroyed on one.
#ifndef X11DESKTOP_WAKE_SIGNAL_H_
#define X11DESKTOP_WAKE_SIGNAL_H_

namespace x11desktop {

class WakeSignal {
 public:
  // Opens the eventfd; ok() says whether it could, error() why not (an errno value).
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }
  int fd() const { return fd_; }
  // Makes fd() readable until Clear.
  void Wake() const;
  // Takes back the wakes so far: fd() is no longer readable.
  void Clear() const;

 private:
  const int fd_;
  const int error_;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_WAKE_SIGNAL_H_
