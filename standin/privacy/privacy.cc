/*
 * Implements the simulated privacy calls over the one PrivacySettings held by the simulated
 * platform: each call takes that settings' mutex, then reads or changes a permission state, a
 * prompt answer or the list of opened panes.
 */
#include "standin/privacy.h"

#include <HIServices/AXUIElement.h>

#include <mutex>

#include "privacy/privacy_settings.h"
#include "simulation/platform_state.h"

namespace standin {
namespace {

internal::PrivacySettings& State() { return internal::TheSimulatedPlatform().privacy; }

}  // namespace

void internal::PrivacySettings::Reset() {
  std::lock_guard lock(mutex);
  microphone = PermissionState::kNotDetermined;
  accessibility = PermissionState::kDenied;
  grant_microphone = true;
  grant_accessibility = true;
  opened_panes.clear();
}

PermissionState GetPermissionState(Permission permission) {
  std::lock_guard lock(State().mutex);
  return State().StateOf(permission);
}

void SetPermissionState(Permission permission, PermissionState state) {
  std::lock_guard lock(State().mutex);
  State().StateOf(permission) = state;
}

void SetPromptAnswer(Permission permission, bool grant) {
  std::lock_guard lock(State().mutex);
  State().AnswerOf(permission) = grant;
}

PermissionState RequestPermissionFromUser(Permission permission) {
  std::lock_guard lock(State().mutex);
  PermissionState& state = State().StateOf(permission);
  if (state == PermissionState::kNotDetermined) {
    // Only an undetermined state is resolved, from the stored prompt answer: with grant_microphone
    // false, the microphone goes from kNotDetermined to kDenied, and every later request returns
    // kDenied without consulting the answer again.
    state = State().AnswerOf(permission) ? PermissionState::kGranted : PermissionState::kDenied;
  }
  return state;
}

void OpenSettingsPane(Permission permission) {
  std::lock_guard lock(State().mutex);
  State().opened_panes.push_back(permission == Permission::kMicrophone ? "Privacy_Microphone"
                                                                       : "Privacy_Accessibility");
}

// Returns a copy made under the lock, so later opens do not change what the caller holds.
std::vector<std::string> OpenedSettingsPanes() {
  std::lock_guard lock(State().mutex);
  return State().opened_panes;
}

// Reset takes the lock itself, so none is taken here.
void ResetPrivacy() { State().Reset(); }

}  // namespace standin

extern "C" Boolean AXIsProcessTrusted(void) {
  return standin::GetPermissionState(standin::Permission::kAccessibility) ==
         standin::PermissionState::kGranted;
}
