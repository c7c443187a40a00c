#include "x11desktop/desktop_entries.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace x11desktop {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view LastDotPart(std::string_view id) {
  const size_t dot = id.rfind('.');
  return dot == std::string_view::npos ? id : id.substr(dot + 1);
}

void SplitInto(std::string_view list, std::vector<std::string>& out, const char* suffix) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) out.push_back(std::string(list.substr(start, end - start)) + suffix);
    start = end + 1;
  }
}

}  // namespace

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text, std::string id) {
  DesktopEntry entry;
  entry.id = std::move(id);
  bool in_entry_group = false;
  bool seen_group = false;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_entry_group = line == "[Desktop Entry]";
      seen_group |= in_entry_group;
      continue;
    }
    if (!in_entry_group) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    if (key == "Name") entry.name = value;
    if (key == "StartupWMClass") entry.startup_wm_class = value;
  }
  if (!seen_group) return std::nullopt;
  return entry;
}

std::vector<std::string> DesktopEntryIndex::ApplicationFolders() {
  std::vector<std::string> folders;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (data_home != nullptr && *data_home != '\0') {
    folders.push_back(std::string(data_home) + "/applications");
  } else if (home != nullptr && *home != '\0') {
    folders.push_back(std::string(home) + "/.local/share/applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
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
    if (error) continue;
    std::vector<fs::path> files;
    for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::string id = fs::relative(file, folder, error).replace_extension().generic_string();
      if (error) continue;
      std::replace(id.begin(), id.end(), '/', '-');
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
  auto find = [&](auto matches) -> const DesktopEntry* {
    for (const DesktopEntry& entry : entries_) {
      if (matches(entry)) return &entry;
    }
    return nullptr;
  };
  auto either = [&](std::string_view candidate, auto same) {
    return (!window_class.empty() && same(candidate, window_class)) ||
           (!instance.empty() && same(candidate, instance));
  };
  auto exact = [](std::string_view a, std::string_view b) { return a == b; };
  if (auto* e = find([&](const DesktopEntry& d) {
        return !d.startup_wm_class.empty() && either(d.startup_wm_class, exact);
      })) {
    return e;
  }
  if (auto* e = find([&](const DesktopEntry& d) { return either(d.id, EqualsIgnoringCase); })) {
    return e;
  }
  return find([&](const DesktopEntry& d) { return either(LastDotPart(d.id), EqualsIgnoringCase); });
}

}  // namespace x11desktop
