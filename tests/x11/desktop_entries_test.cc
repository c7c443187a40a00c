#include "x11desktop/desktop_entries.h"

#include <gtest/gtest.h>

namespace x11desktop {
namespace {

TEST(DesktopEntries, ReadsOnlyTheDesktopEntryGroup) {
  auto entry = ParseDesktopEntry(
      "# comment\n[Desktop Entry]\nName = Editor \nName[de]=Bearbeiter\nStartupWMClass=ed-main\n"
      "[Desktop Action new]\nName=New Window\nStartupWMClass=other\n",
      "org.example.Editor");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->id, "org.example.Editor");
  EXPECT_EQ(entry->name, "Editor");
  EXPECT_EQ(entry->startup_wm_class, "ed-main");
  EXPECT_FALSE(ParseDesktopEntry("[Other]\nName=x\n", "x").has_value());
}

}  // namespace
}  // namespace x11desktop
