#include "rpc/host_boundary.h"
#include "rpc/transport.h"
#include "services/automation_service_impl.h"
#include "services/frontmost_app_service_impl.h"
#include "services/recording_overlay_service_impl.h"

// The services are made on the first launch and live until the process ends. Every launch registers
// them; the registry refuses a name it holds without asking the object anything more, so a second
// launch changes nothing and makes nothing.
void launch() {
  static auto* const automation = new AutomationServiceImpl();
  kz::rpc::RegisterService(automation);
  static auto* const frontmost_app = new FrontmostAppServiceImpl();
  kz::rpc::RegisterService(frontmost_app);
  static auto* const recording_overlay = new RecordingOverlayServiceImpl();
  kz::rpc::RegisterService(recording_overlay);
}
