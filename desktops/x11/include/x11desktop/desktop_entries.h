// The installed applications' desktop entries (freedesktop.org "Desktop Entry" files), for naming
// the application that owns a window: its desktop-file id and its display name. GLib's key-file
// parser reads each file (names in the user's language, escapes); entries that are hidden, not
// applications or whose program is not installed are left out. (GIO's GDesktopAppInfo would start
// GLib's worker thread in the process for this, which nothing here needs.)
//
// Threads: an index is read once and then only read from; share it freely once built.
#ifndef X11DESKTOP_DESKTOP_ENTRIES_H_
#define X11DESKTOP_DESKTOP_ENTRIES_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace x11desktop {

// One desktop entry, as far as naming windows needs it.
struct DesktopEntry {
  std::string id;                // the desktop-file id without ".desktop": "org.xfce.mousepad"
  std::string name;              // Name=, in the user's language where the entry has it
  std::string startup_wm_class;  // StartupWMClass=, or empty
};

// The application one file's text describes; nothing when it is not a valid application entry or
// is hidden (Hidden=true, which also hides the same id in later folders).
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text, std::string id);

class DesktopEntryIndex {
 public:
  // The applications/ folders of the XDG data directories, most important first: $XDG_DATA_HOME
  // (default ~/.local/share), then $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
  static std::vector<std::string> ApplicationFolders();
  // Reads every *.desktop file under `folders` (subfolders give ids joined with '-'); an id found
  // in an earlier folder, hidden or not, hides the same id in later ones.
  static DesktopEntryIndex Load(const std::vector<std::string>& folders);
  static DesktopEntryIndex LoadInstalled() { return Load(ApplicationFolders()); }

  // The entry with that id.
  const DesktopEntry* FindById(std::string_view id) const;
  // The entry for a window of WM_CLASS (instance, class): StartupWMClass equal to the class or the
  // instance, else an id equal to either of them ignoring case, else an id whose last dot-separated
  // part is.
  const DesktopEntry* FindByWmClass(std::string_view instance, std::string_view window_class) const;

  const std::vector<DesktopEntry>& entries() const { return entries_; }

 private:
  std::vector<DesktopEntry> entries_;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_DESKTOP_ENTRIES_H_
