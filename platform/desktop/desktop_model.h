// The simulated desktop's state: the running applications, focus, clipboard, held modifier keys,
// the input stream and the activation log. One instance, owned by the simulated platform
// (simulation/platform_state.h); desktop.cc is the only code that reads or changes it.
//
// Threads: every member is guarded by `mutex`.
#ifndef PLATFORM_DESKTOP_DESKTOP_MODEL_H_
#define PLATFORM_DESKTOP_DESKTOP_MODEL_H_

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin/desktop.h"

namespace standin::internal {

struct DesktopModel {
  static constexpr pid_t kFirstProcessIdentifier = 1001;

  std::mutex mutex;
  std::vector<RunningApplication> applications;  // launch order
  std::optional<pid_t> frontmost;
  std::string clipboard;
  CGEventFlags held_modifiers = 0;
  int creation_failures = 0;
  std::vector<InputEvent> input_stream;
  std::vector<ActivationRequest> activations;
  pid_t next_process_identifier = kFirstProcessIdentifier;

  // Back to the empty desktop of a new process. Takes the lock.
  void Reset();
};

}  // namespace standin::internal

#endif  // PLATFORM_DESKTOP_DESKTOP_MODEL_H_
