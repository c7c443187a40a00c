#include "rpc/launch.h"

#include "rpc/transport.h"
#include "services/automation_service_impl.h"
#include "services/frontmost_app_service_impl.h"
#include "services/recording_overlay_service_impl.h"

void launch() {
  static auto* const automation = new AutomationServiceImpl();
  kz::rpc::RegisterService(automation);
  static auto* const frontmost_app = new FrontmostAppServiceImpl();
  kz::rpc::RegisterService(frontmost_app);
  static auto* const recording_overlay = new RecordingOverlayServiceImpl();
  kz::rpc::RegisterService(recording_overlay);
}
