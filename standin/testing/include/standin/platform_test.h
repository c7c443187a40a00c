// The base of every test that uses the simulated platform: the platform is reset before the test's
// fixture is made and again after it is gone (standin/simulated_platform.h), so each test starts
// from a new process's platform whether the binary runs it alone or among others, in any order.
//
//   class PasteTest : public standin::PlatformTest { ... };
//   TEST_F(PasteTest, ...) { simulated_desktop::LaunchApplication(...); ... }
//
// Threads: the test's main thread.
#ifndef STANDIN_TESTING_INCLUDE_STANDIN_PLATFORM_TEST_H_
#define STANDIN_TESTING_INCLUDE_STANDIN_PLATFORM_TEST_H_

#include <gtest/gtest.h>

#include "standin/simulated_platform.h"

namespace standin {

class PlatformTest : public ::testing::Test {
 private:
  // First made and last gone, around everything a derived fixture holds.
  ScopedCleanPlatform clean_platform_;
};

}  // namespace standin

#endif  // STANDIN_TESTING_INCLUDE_STANDIN_PLATFORM_TEST_H_
