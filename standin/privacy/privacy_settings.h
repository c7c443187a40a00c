// The simulated system's privacy settings. One instance, owned by the simulated platform
// (simulation/platform_state.h); privacy.cc is the only code that reads or changes it.
//
// Threads: every member is guarded by `mutex`.
#ifndef STANDIN_PRIVACY_PRIVACY_SETTINGS_H_
#define STANDIN_PRIVACY_PRIVACY_SETTINGS_H_

#include <mutex>
#include <string>
#include <vector>

#include "standin/privacy.h"

namespace standin::internal {

struct PrivacySettings {
  std::mutex mutex;
  PermissionState microphone = PermissionState::kNotDetermined;
  PermissionState accessibility = PermissionState::kDenied;
  bool grant_microphone = true;
  bool grant_accessibility = true;
  std::vector<std::string> opened_panes;

  PermissionState& StateOf(Permission permission) {
    return permission == Permission::kMicrophone ? microphone : accessibility;
  }
  bool& AnswerOf(Permission permission) {
    return permission == Permission::kMicrophone ? grant_microphone : grant_accessibility;
  }

  // Back to a new process's settings: microphone not determined, accessibility denied, prompts
  // granting, no pane opened. Takes the lock.
  void Reset();
};

}  // namespace standin::internal

#endif  // STANDIN_PRIVACY_PRIVACY_SETTINGS_H_
