#include <AppKit/NSWorkspace.h>

#include "standin/desktop_backend.h"
#include "workspace/running_application_facts.h"

NSWorkspace* NSWorkspace::sharedWorkspace() {
  static NSWorkspace* const workspace = new NSWorkspace();
  return workspace;
}

NSRunningApplication* NSWorkspace::frontmostApplication() const {
  if (standin::DesktopBackend* backend = standin::InstalledDesktopBackend()) {
    const auto app = backend->FrontmostApplication();
    return app ? standin::internal::MakeRunningApplication(standin::internal::FactsOf(*app))
               : nullptr;
  }
  const auto facts = standin::internal::FrontmostApplicationFacts();
  return facts ? standin::internal::MakeRunningApplication(*facts) : nullptr;
}
