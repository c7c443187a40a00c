// The simulated desktop's state: the running applications, focus, the host application's activity,
// clipboard, held modifier keys, the input stream, the activation log and the window server's work
// still to do. One instance, owned by the simulated platform
// (simulation/platform_state.h); desktop.cc is the only code that reads or changes it.
//
// Threads: every member is guarded by `mutex`.
#ifndef DESKTOPS_SIMULATED_DESKTOP_MODEL_H_
#define DESKTOPS_SIMULATED_DESKTOP_MODEL_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "simulated_desktop/desktop.h"

namespace simulated_desktop::internal {

// One piece of work the window server does on a turn of the main run loop.
struct WindowServerWork {
  enum class Kind {
    kForwardActivation,   // the request reaches the application
    kCompleteActivation,  // the application comes to the front, unless it declines
    kDeliverEvent,        // the event at `event_index` of the input stream reaches the focus
  };
  Kind kind = Kind::kDeliverEvent;
  pid_t process_identifier = 0;
  unsigned long options = 0;
  size_t event_index = 0;
};

struct DesktopModel {
  static constexpr pid_t kFirstProcessIdentifier = 1001;

  std::mutex mutex;
  std::vector<RunningApplication> applications;  // launch order
  std::optional<pid_t> frontmost;
  bool host_active = false;
  std::string clipboard;
  uint64_t clipboard_reads = 0;  // pastes of the clipboard's text by applications
  CGEventFlags held_modifiers = 0;
  int creation_failures = 0;
  std::vector<InputEvent> input_stream;
  std::vector<ActivationRequest> activations;
  std::deque<WindowServerWork> window_server_work;  // in the order it is done
  pid_t next_process_identifier = kFirstProcessIdentifier;

  // Back to the empty desktop of a new process. Takes the lock.
  void Reset();
};

}  // namespace simulated_desktop::internal

#endif  // DESKTOPS_SIMULATED_DESKTOP_MODEL_H_
