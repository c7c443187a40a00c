#include "standin/desktop_backend.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace standin {
namespace {

std::atomic<DesktopBackend*> installed{nullptr};

}  // namespace

void InstallDesktopBackend(DesktopBackend* backend) {
  DesktopBackend* expected = nullptr;
  if (!installed.compare_exchange_strong(expected, backend)) {
    std::fprintf(stderr, "platform: a desktop backend is installed already\n");
    std::abort();
  }
}

DesktopBackend* InstalledDesktopBackend() { return installed.load(std::memory_order_acquire); }

}  // namespace standin
