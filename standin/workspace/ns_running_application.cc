#include <AppKit/NSRunningApplication.h>

#include <string>
#include <vector>

#include "desktops/desktop_backend.h"
#include "workspace/running_application_facts.h"

namespace {

// A new string, or null for an absent value.
objc::StrongRef<NSString> NewStringOrNull(const std::optional<std::string>& text) {
  return text ? objc::StrongRef<NSString>::Adopt(new NSString(*text)) : nullptr;
}

}  // namespace

namespace standin::internal {

NSRunningApplication* MakeRunningApplication(const desktops::BackendApplication& facts) {
  return NSAutorelease(new NSRunningApplication(facts.process_identifier,
                                                NewStringOrNull(facts.bundle_identifier),
                                                NewStringOrNull(facts.name)));
}

}  // namespace standin::internal

NSArray* NSRunningApplication::runningApplicationsWithBundleIdentifier(NSString* bundleIdentifier) {
  if (bundleIdentifier == nullptr) return NSArray::array();
  std::vector<NSObject*> applications;
  for (const auto& app : desktops::InstalledDesktopBackend().ApplicationsWithBundleIdentifier(
           bundleIdentifier->view())) {
    applications.push_back(standin::internal::MakeRunningApplication(app));
  }
  return NSArray::arrayWithObjects(applications.data(), applications.size());
}

NSRunningApplication::NSRunningApplication(pid_t processIdentifier, NSString* bundleIdentifier,
                                           NSString* localizedName)
    : processIdentifier_(processIdentifier),
      bundleIdentifier_(bundleIdentifier),
      localizedName_(localizedName) {}

NSRunningApplication::~NSRunningApplication() = default;

NSString* NSRunningApplication::bundleIdentifier() const { return bundleIdentifier_; }

NSString* NSRunningApplication::localizedName() const { return localizedName_; }

pid_t NSRunningApplication::processIdentifier() const { return processIdentifier_; }

BOOL NSRunningApplication::activateWithOptions(NSApplicationActivationOptions options) {
  return desktops::InstalledDesktopBackend().Activate(processIdentifier_, options) ? YES : NO;
}
