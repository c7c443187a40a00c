// The desktop's screens as NSScreen reports them. One instance, owned by the simulated platform
// (simulation/platform_state.h); ns_screen.cc is the only code that reads or changes it.
//
// Threads: every member is guarded by `mutex`.
#ifndef STANDIN_APPKIT_SCREEN_LIST_H_
#define STANDIN_APPKIT_SCREEN_LIST_H_

#include <AppKit/NSScreen.h>
#include <objc/strong_ref.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace appkit {

struct ScreenList {
  std::mutex mutex;
  std::vector<objc::StrongRef<NSScreen>> screens;
  std::optional<size_t> main;

  // Back to a new process's desktop: no screen. Takes the lock; the screens go outside it.
  void Reset();
};

}  // namespace appkit

#endif  // STANDIN_APPKIT_SCREEN_LIST_H_
