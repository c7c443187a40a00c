#include <AppKit/NSWorkspace.h>

#include "desktops/desktop_backend.h"
#include "workspace/running_application_facts.h"

NSWorkspace* NSWorkspace::sharedWorkspace() {
  static NSWorkspace* const workspace = new NSWorkspace();
  return workspace;
}

NSRunningApplication* NSWorkspace::frontmostApplication() const {
  const auto app = desktops::InstalledDesktopBackend().FrontmostApplication();
  return app ? standin::internal::MakeRunningApplication(*app) : nullptr;
}
