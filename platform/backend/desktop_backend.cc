#include "standin/desktop_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace standin {
namespace {

// A backend in place of the simulated desktop's, once one is installed.
std::atomic<DesktopBackend*> installed{nullptr};

}  // namespace

void InstallDesktopBackend(DesktopBackend* backend) {
  DesktopBackend* expected = nullptr;
  if (!installed.compare_exchange_strong(expected, backend)) {
    std::fprintf(stderr, "platform: a desktop backend is installed already\n");
    std::abort();
  }
}

DesktopBackend& InstalledDesktopBackend() {
  DesktopBackend* backend = installed.load(std::memory_order_acquire);
  return backend != nullptr ? *backend : SimulatedDesktopBackend();
}

}  // namespace standin
