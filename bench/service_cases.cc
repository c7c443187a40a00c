// The library's own services as the host meets them: calls through the exported `invoke` after
// `AppMain`, on the simulated desktop with one running application, and the platform work each
// service must do, measured alone:
//   service_hide               RecordingOverlayService.Hide, and the run of the task it queues
//   service_restore            FrontmostAppService.RestoreFrontmostApp of the running application
//   main_queue_post            an empty task queued on the main queue and run there
//   workspace_restore_lookup   the platform calls of a restore: a pool scope, the bundle
//                              identifier as a platform string, the running applications with it,
//                              their walk and the activation request
// Every case runs on the main thread, which runs what the operation queued on the main queue (the
// Hide task; the window server's turns that settle an activation) before the next, so the queue
// never grows.
#include <AppKit/AppKit.h>
#include <dispatch/dispatch.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "answer_sinks.h"
#include "driver.h"
#include "frontmost_app.pb.h"
#include "ondrel/kezmora_client.h"
#include "simulated_desktop/desktop.h"
#include "standin/main_queue.h"

namespace ondrel::bench {
namespace {

// The same identifier and name as the bridge's small request (bridge_calls.cc), so that the
// restore decodes as many bytes as its floor.
constexpr char kBundleId[] = "com.apple.Notes";
constexpr char kAppName[] = "Notes";

pid_t running_application = 0;
std::string restore_request;

void RequireMainThread() {
  if (!standin::IsMainThread()) {
    std::fprintf(stderr, "the service cases run on the main thread only\n");
    std::abort();
  }
}

void PrepareServices() {
  RequireMainThread();
  if (running_application != 0) return;
  ::AppMain();
  running_application = simulated_desktop::LaunchApplication({kBundleId, kAppName});
  AppSnapshot snapshot;
  snapshot.set_bundle_id(kBundleId);
  snapshot.set_app_name(kAppName);
  snapshot.set_process_id(running_application);
  restore_request = snapshot.SerializeAsString();
}

void ServiceHide() {
  ::invoke(1, "RecordingOverlayService", "Hide", nullptr, 0, &Sink, &FailOnReject);
  standin::DrainMainQueue();
}

void ServiceRestore() {
  ::invoke(1, "FrontmostAppService", "RestoreFrontmostApp", restore_request.data(),
           restore_request.size(), &Sink, &FailOnReject);
  standin::DrainMainQueue();
}

void EmptyTask() {}

void MainQueuePost() {
  dispatch_async(dispatch_get_main_queue(), &EmptyTask);
  standin::DrainMainQueue();
}

void WorkspaceRestoreLookup() {
  void* pool = objc_autoreleasePoolPush();
  const char* bundle_id = kBundleId;
  Opaque(bundle_id);
  NSArray* applications = NSRunningApplication::runningApplicationsWithBundleIdentifier(
      NSString::stringWithUTF8String(bundle_id));
  NSRunningApplication* chosen = nullptr;
  if (applications->count() != 0) {
    NSFastEnumerationState state{};
    NSObject* batch[16];
    while (chosen == nullptr) {
      const NSUInteger count =
          applications->countByEnumeratingWithState(&state, batch, std::size(batch));
      if (count == 0) break;
      for (NSUInteger i = 0; i < count && chosen == nullptr; ++i) {
        auto* application = static_cast<NSRunningApplication*>(state.itemsPtr[i]);
        if (application->processIdentifier() == running_application) chosen = application;
      }
    }
  }
  if (chosen == nullptr) std::abort();  // the case measures the path of a found application
  chosen->activateWithOptions(NSApplicationActivateIgnoringOtherApps);
  objc_autoreleasePoolPop(pool);
  standin::DrainMainQueue();
}

const bool registered = [] {
  AddCase<&ServiceHide>("service_hide", &PrepareServices);
  AddCase<&ServiceRestore>("service_restore", &PrepareServices);
  AddCase<&MainQueuePost>("main_queue_post", &PrepareServices);
  AddCase<&WorkspaceRestoreLookup>("workspace_restore_lookup", &PrepareServices);
  return true;
}();

}  // namespace
}  // namespace ondrel::bench
