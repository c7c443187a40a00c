// The desktops a process picks by name: the simulated one is the platform's desktop from the start,
// picked like any other, and a name the build lacks is refused in words.
#include "desktops/desktops.h"

#include <gtest/gtest.h>

#include <string>

#include "desktops/desktop_backend.h"

namespace {

TEST(DesktopsTest, TheSimulatedDesktopIsFirstAndInstalledFromTheStart) {
  ASSERT_FALSE(desktops::AvailableDesktops().empty());
  EXPECT_EQ(desktops::AvailableDesktops().front().name, "simulated");
  EXPECT_EQ(&desktops::InstalledDesktopBackend(), &desktops::SimulatedDesktopBackend());

  std::string error;
  EXPECT_TRUE(desktops::InstallDesktop("simulated", &error)) << error;
  EXPECT_EQ(&desktops::InstalledDesktopBackend(), &desktops::SimulatedDesktopBackend());
}

TEST(DesktopsTest, ANameTheBuildLacksIsRefused) {
  for (const char* name : {"wayland", "", "Simulated", "x11 "}) {
    std::string error;
    EXPECT_FALSE(desktops::InstallDesktop(name, &error)) << name;
    EXPECT_EQ(error, "this build of Ondrel has no '" + std::string(name) + "' desktop");
  }
  EXPECT_EQ(&desktops::InstalledDesktopBackend(), &desktops::SimulatedDesktopBackend());
}

}  // namespace
