#include "standin/simulated_platform.h"

#include "simulation/platform_state.h"
#include "standin/faults.h"

namespace standin {

SimulatedPlatform::SimulatedPlatform() : state_(new internal::PlatformState()) {}

SimulatedPlatform& SimulatedPlatform::Get() {
  static auto* platform = new SimulatedPlatform();
  return *platform;
}

void SimulatedPlatform::Reset() {
  // Tasks first: a dropped task may hold windows. Windows before screens, which they may name.
  state_->main_queue.Reset();
  state_->transaction.Reset();
  state_->window_server.Reset();
  state_->screens.Reset();
  state_->desktop.Reset();
  state_->privacy.Reset();
  DisarmFaults();
}

namespace internal {

PlatformState& TheSimulatedPlatform() { return SimulatedPlatform::Get().state(); }

}  // namespace internal
}  // namespace standin
