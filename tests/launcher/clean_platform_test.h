// The fixture base of the launcher's tests that use the platform in their own process.
#ifndef TESTS_LAUNCHER_CLEAN_PLATFORM_TEST_H_
#define TESTS_LAUNCHER_CLEAN_PLATFORM_TEST_H_

#include "standin/platform_test.h"
#include "standin/zones.h"

namespace ondrel::testing {

// The base of the launcher's tests that use the platform in their own process: each starts with the
// simulated platform clean (no fault armed) and the zone list as a new process has it, whatever ran
// before it, and leaves them so.
class CleanPlatformTest : public standin::PlatformTest {
 protected:
  CleanPlatformTest() { standin::ResetZoneList(); }
  ~CleanPlatformTest() override { standin::ResetZoneList(); }
};

}  // namespace ondrel::testing

#endif  // TESTS_LAUNCHER_CLEAN_PLATFORM_TEST_H_
