/*
 * Wraps a non-blocking eventfd as a wakeup flag. Wake adds one to its counter, which makes it
 * readable. Clear reads the counter, resetting it to zero, or returns at once when nothing is
 * pending.
 */
#include "x11desktop/wake_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace x11desktop {

WakeSignal::WakeSignal()
    : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), error_(fd_ < 0 ? errno : 0) {}

WakeSignal::~WakeSignal() {
  if (fd_ >= 0) close(fd_);
}

void WakeSignal::Wake() const {
  const uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void WakeSignal::Clear() const {
  uint64_t count = 0;
  (void)!read(fd_, &count, sizeof count);
}

}  // namespace x11desktop
