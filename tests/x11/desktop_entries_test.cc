#include "x11desktop/desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace x11desktop {
namespace {

struct EntryCase {
  const char* what;
  const char* text;
  const char* name;  // nullptr: no entry
  const char* startup_wm_class;
};

// LANGUAGE=de for the whole table, so a localised name is picked where there is one.
TEST(DesktopEntries, ReadsApplicationEntriesAsTheDesktopDoes) {
  const EntryCase cases[] = {
      {"only the [Desktop Entry] group counts",
       "# comment\n[Desktop "
       "Entry]\nType=Application\nName=Editor\nExec=true\nStartupWMClass=ed-main\n"
       "[Desktop Action new]\nName=New Window\nStartupWMClass=other\n",
       "Editor", "ed-main"},
      {"the user's language",
       "[Desktop Entry]\nType=Application\nName=Editor\nName[de]=Bearbeiter\n"
       "Exec=true\n",
       "Bearbeiter", ""},
      {"escapes", "[Desktop Entry]\nType=Application\nName=Notes\\sand\\sLists\\\\\nExec=true\n",
       "Notes and Lists\\", ""},
      {"hidden", "[Desktop Entry]\nType=Application\nName=Gone\nExec=true\nHidden=true\n", nullptr,
       ""},
      {"not an application", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n",
       nullptr, ""},
      {"TryExec program not installed",
       "[Desktop Entry]\nType=Application\nName=Missing\nExec=true\nTryExec=/nonexistent/m\n",
       nullptr, ""},
      {"program not found",
       "[Desktop Entry]\nType=Application\nName=Missing\nExec=/nonexistent/m\n", nullptr, ""},
      {"no entry group", "[Other]\nName=x\n", nullptr, ""},
      {"not a key file", "\x01\x02 this is not a desktop entry", nullptr, ""},
  };
  setenv("LANGUAGE", "de", 1);
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<DesktopEntry> entry = ParseDesktopEntry(c.text, "org.example.App");
    if (c.name == nullptr) {
      EXPECT_FALSE(entry.has_value());
      continue;
    }
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->id, "org.example.App");
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->startup_wm_class, c.startup_wm_class);
  }
  unsetenv("LANGUAGE");
}

// An id in an earlier folder hides the same id in later ones, even when it hides itself.
TEST(DesktopEntries, EarlierFoldersHideLaterOnes) {
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("ondrel-entries-" + std::to_string(getpid()));
  const auto write = [&](const std::string& file, const std::string& name, bool hidden) {
    fs::create_directories((root / file).parent_path());
    std::ofstream(root / file) << "[Desktop Entry]\nType=Application\nExec=true\nName=" << name
                               << (hidden ? "\nHidden=true\n" : "\n");
  };
  write("home/org.example.Notes.desktop", "Notes (user)", false);
  write("home/org.example.Old.desktop", "Old", true);
  write("system/org.example.Notes.desktop", "Notes", false);
  write("system/org.example.Old.desktop", "Old", false);
  write("system/vendor/tool.desktop", "Tool", false);

  const DesktopEntryIndex index =
      DesktopEntryIndex::Load({(root / "home").string(), (root / "system").string()});
  ASSERT_NE(index.FindById("org.example.Notes"), nullptr);
  EXPECT_EQ(index.FindById("org.example.Notes")->name, "Notes (user)");
  EXPECT_EQ(index.FindById("org.example.Old"), nullptr);
  ASSERT_NE(index.FindById("vendor-tool"), nullptr);
  EXPECT_EQ(index.FindByWmClass("notes", "Notes"), index.FindById("org.example.Notes"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace x11desktop
