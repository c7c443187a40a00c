// A fixture for the desktop services: the library started with AppMain on a clean simulated
// platform whose user has trusted the process for accessibility, and calls through `invoke` that
// check each call leaves no platform object behind.
#ifndef TESTS_SERVICES_DESKTOP_SERVICE_TEST_H_
#define TESTS_SERVICES_DESKTOP_SERVICE_TEST_H_

#include <AppKit/NSWorkspace.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ondrel/kezmora_client.h"
#include "simulated_desktop/desktop.h"
#include "standin/main_queue.h"
#include "standin/objects.h"
#include "standin/platform_test.h"
#include "standin/privacy.h"
#include "support/answer_log.h"

namespace kz::testing {

class DesktopServiceTest : public standin::PlatformTest {
 protected:
  void SetUp() override {
    // Answers of earlier tests, whose call identifiers this test reuses, are not this test's.
    AnswerLog::Take();
    AppMain();
    // The workspace object lives for the whole process; make it before counting objects.
    NSWorkspace::sharedWorkspace();
    standin::SetPermissionState(standin::Permission::kAccessibility,
                                standin::PermissionState::kGranted);
  }

  // Lets the main run loop turn until the window server has delivered the events and settled the
  // activations posted so far, as the host's main thread does between calls.
  static void LetTheWindowServerCatchUp() { standin::DrainMainQueue(); }

  // One call through `invoke`, answered exactly once on this thread; the platform objects alive
  // afterwards are those alive before.
  Answer Call(const char* service, const char* method, const std::string& request = "") {
    const long live_before = standin::LiveObjectCount();
    Answer answer = InvokeOnce(++last_id_, service, method, request);
    EXPECT_EQ(standin::LiveObjectCount(), live_before) << service << "." << method;
    return answer;
  }

 private:
  uint64_t last_id_ = 0;
};

}  // namespace kz::testing

#endif  // TESTS_SERVICES_DESKTOP_SERVICE_TEST_H_
