/*
 * Finds the freedesktop .desktop entry that belongs to an application window. ApplicationFolders
 * lists the folders in XDG order, the user's own first. Load walks each folder recursively and
 * makes each file's relative path into an id, with slashes turned to dashes. Only the first file
 * with a given id is read, so earlier folders win, and GLib's key-file reader parses it, keeping
 * only installed, visible applications. FindByWmClass then matches a window's WM_CLASS instance
 * and class against the entries in three passes of falling strictness.
 */
#include "x11desktop/desktop_entries.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace x11desktop {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Compares byte by byte through std::tolower, and strings of different lengths never match.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// org.gnome.Terminal gives Terminal, and an id with no dot is returned whole.
std::string_view LastDotPart(std::string_view id) {
  const size_t dot = id.rfind('.');
  return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

// Appends each non-empty piece between colons, with `suffix` added. With the suffix /applications,
// "/a::/b" gives /a/applications and /b/applications, and the empty middle piece is skipped.
void SplitInto(std::string_view list, std::vector<std::string>& out, const char* suffix) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.push_back(std::string(list.substr(start, end - start)) + suffix);
    start = end + 1;
  }
}

constexpr char kEntryGroup[] = "Desktop Entry";

// The text of `key` in the entry group (in the user's language when `localised` and the entry has
// it), escapes resolved; empty when the key is missing.
std::string EntryText(GKeyFile* file, const char* key, bool localised) {
  // GLib hands back a newly allocated string, which is freed after copying. Errors are ignored and
  // read as a missing key.
  gchar* value = localised ? g_key_file_get_locale_string(file, kEntryGroup, key, nullptr, nullptr)
                           : g_key_file_get_string(file, kEntryGroup, key, nullptr);
  std::string text = value != nullptr ? value : "";
  g_free(value);
  return text;
}

// Whether `program` (a name looked up on the PATH, or a path) can be run here.
bool ProgramInstalled(const std::string& program) {
  gchar* found = g_find_program_in_path(program.c_str());
  g_free(found);
  return found != nullptr;
}

// Whether the entry describes an application a window here can belong to: of type Application, not
// Hidden, and with its TryExec program and the program its Exec line starts installed.
bool IsInstalledApplication(GKeyFile* file) {
  if (!g_key_file_has_group(file, kEntryGroup) || EntryText(file, "Type", false) != "Application" ||
      g_key_file_get_boolean(file, kEntryGroup, "Hidden", nullptr)) {
    return false;
  }
  const std::string try_exec = EntryText(file, "TryExec", false);
  if (!try_exec.empty() && !ProgramInstalled(try_exec)) return false;
  const std::string exec = EntryText(file, "Exec", false);
  // An entry with no Exec line still counts, since TryExec and Exec are the only programs checked.
  if (exec.empty()) return true;
  gchar** argv = nullptr;
  // The Exec line is split with shell quoting so its first word is the program. A line that fails
  // to parse counts as not installed.
  const bool runs = g_shell_parse_argv(exec.c_str(), nullptr, &argv, nullptr) &&
                    argv[0] != nullptr && ProgramInstalled(argv[0]);
  g_strfreev(argv);
  return runs;
}

}  // namespace

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text, std::string id) {
  GKeyFile* file = g_key_file_new();
  std::optional<DesktopEntry> entry;
  // A file GLib cannot parse gives no entry, the same as a file that is not an installed
  // application.
  if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr) &&
      IsInstalledApplication(file)) {
    entry = DesktopEntry{.id = std::move(id),
                         .name = EntryText(file, "Name", /*localised=*/true),
                         .startup_wm_class = EntryText(file, "StartupWMClass", false)};
  }
  g_key_file_unref(file);
  return entry;
}

std::vector<std::string> DesktopEntryIndex::ApplicationFolders() {
  std::vector<std::string> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // A non-empty XDG_DATA_HOME replaces ~/.local/share rather than adding to it.
  if (data_home != nullptr && *data_home != '\0') {
    folders.push_back(std::string(data_home) + "/applications");
  } else if (home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.local/share/applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  // An unset or empty XDG_DATA_DIRS falls back to /usr/local/share and then /usr/share.
  SplitInto(data_dirs != nullptr && *data_dirs != '\0' ? data_dirs : "/usr/local/share:/usr/share",
            folders, "/applications");
  return folders;
}

DesktopEntryIndex DesktopEntryIndex::Load(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  DesktopEntryIndex index;
  std::set<std::string> seen;
  for (const std::string& folder : folders) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    // A folder that is missing or cannot be opened is skipped.
    if (error) continue;
    std::vector<fs::path> files;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
      // An error part way through ends this folder's walk but keeps the files already found.
      if (error) break;
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    // The files are sorted so that which of two files with the same id gets read does not depend
    // on directory order. a/b.desktop and a-b.desktop, for example, both give a-b.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The id is the path under the folder without its extension: kde/konsole.desktop becomes
      // kde-konsole once slashes turn to dashes.
      std::string id = fs::relative(file, folder, error).replace_extension().generic_string();
      if (error) continue;
      std::replace(id.begin(), id.end(), '/', '-');
      // The id is marked seen before parsing, so it stays taken even when its file turns out not
      // to be an installed application.
      if (!seen.insert(id).second) continue;
      std::ifstream in(file);
      std::stringstream text;
      text << in.rdbuf();
      if (auto entry = ParseDesktopEntry(text.str(), id)) index.entries_.push_back(*entry);
    }
  }
  return index;
}

const DesktopEntry* DesktopEntryIndex::FindById(std::string_view id) const {
  for (const DesktopEntry& entry : entries_) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

const DesktopEntry* DesktopEntryIndex::FindByWmClass(std::string_view instance,
                                                     std::string_view window_class) const {
  // Each pass returns the first entry, in load order, that matches.
  auto find = [&](auto matches) -> const DesktopEntry* {
    for (const DesktopEntry& entry : entries_) {
      if (matches(entry)) return &entry;
    }
    return nullptr;
  };
  // A candidate matches when it equals the class or the instance, and an empty one of these is
  // never compared.
  auto either = [&](std::string_view candidate, auto same) {
    return (!window_class.empty() && same(candidate, window_class)) ||
           (!instance.empty() && same(candidate, instance));
  };
  auto exact = [](std::string_view a, std::string_view b) { return a == b; };
  // First pass: StartupWMClass equal, with case kept, to the class or the instance.
  if (auto* e = find([&](const DesktopEntry& d) {
        return !d.startup_wm_class.empty() && either(d.startup_wm_class, exact);
      })) {
    return e;
  }
  // The second pass tries the whole id ignoring case; the third tries the part after the last dot,
  // so class Firefox matches org.mozilla.firefox.
  if (auto* e = find([&](const DesktopEntry& d) { return either(d.id, EqualsIgnoringCase); })) {
    return e;
  }
  return find([&](const DesktopEntry& d) { return either(LastDotPart(d.id), EqualsIgnoringCase); });
}

}  // namespace x11desktop
