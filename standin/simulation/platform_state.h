// Everything the simulated platform keeps, in one object with one lifecycle: the areas reach their
// state only through TheSimulatedPlatform(), and SimulatedPlatform::Reset puts all of it back to
// a new process's state together.
#ifndef STANDIN_SIMULATION_PLATFORM_STATE_H_
#define STANDIN_SIMULATION_PLATFORM_STATE_H_

#include "appkit/screen_list.h"
#include "appkit/window_server.h"
#include "dispatch/main_queue_state.h"
#include "privacy/privacy_settings.h"
#include "quartzcore/implicit_transaction.h"
#include "simulated/desktop_model.h"

namespace standin::internal {

struct PlatformState {
  MainQueueState main_queue;
  appkit::WindowServer window_server;
  appkit::ScreenList screens;
  simulated_desktop::internal::DesktopModel desktop;
  PrivacySettings privacy;
  quartzcore::ImplicitTransaction transaction;
  // Fault injection keeps its table in constant-initialised storage (process/faults.cc): the
  // process's allocator asks it before any constructor has run. Reset disarms it with the rest.
};

// The process's simulated platform state, made on first use and never destroyed: platform calls
// may come from any thread until the process's very end, and main-queue tasks still queued then are
// never run nor destroyed. Any thread.
PlatformState& TheSimulatedPlatform();

}  // namespace standin::internal

#endif  // STANDIN_SIMULATION_PLATFORM_STATE_H_
