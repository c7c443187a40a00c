/*
 * Holds the installed desktop backend and the lost-desktop state in atomics that any thread may
 * read without a lock. InstalledDesktopBackend falls back to the simulated backend until one is
 * installed.
 */
#include "desktops/desktop_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace desktops {
namespace {

// A backend in place of the simulated desktop's, once one is installed.
std::atomic<DesktopBackend*> installed{nullptr};

std::atomic<DesktopLostHandler> lost_handler{nullptr};
std::atomic<bool> lost{false};

}  // namespace

void InstallDesktopBackend(DesktopBackend* backend) {
  DesktopBackend* expected = nullptr;
  // The swap succeeds only while nothing is installed, so a second install aborts.
  if (!installed.compare_exchange_strong(expected, backend)) {
    std::fprintf(stderr, "platform: a desktop backend is installed already\n");
    std::abort();
  }
}

DesktopBackend& InstalledDesktopBackend() {
  DesktopBackend* backend = installed.load(std::memory_order_acquire);
  return backend != nullptr ? *backend : SimulatedDesktopBackend();
}

void SetDesktopLostHandler(DesktopLostHandler handler) { lost_handler.store(handler); }

void ReportDesktopLost(const std::string& reason) {
  // exchange returns the previous value, so only the first report gets past here.
  if (lost.exchange(true)) return;
  if (DesktopLostHandler handler = lost_handler.load()) {
    handler(reason);
  } else {
    std::fprintf(stderr, "platform: %s\n", reason.c_str());
  }
}

bool DesktopLost() { return lost.load(); }

}  // namespace desktops
