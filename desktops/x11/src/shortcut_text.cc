/*
 * Parses a written shortcut such as Ctrl+Alt+Space into modifier flags and an XKB keysym, with
 * error texts meant for the person who wrote it. ParseShortcut trims the text and splits off the
 * key at the last '+'; a trailing '+' after another '+' is itself the key. It matches each
 * modifier name against a fixed table, ignoring case. KeysymNamed then tries xkbcommon's exact
 * name, the single typed character, a few short names, and last a lookup that ignores case.
 */
#include "x11desktop/shortcut_text.h"

#include <xkbcommon/xkbcommon.h>

#include <optional>
#include <string>

namespace x11desktop {
namespace {

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds only ASCII capitals: 'D' (68) becomes 'd' (100), and every other byte compares as it
    // is.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

enum class Modifier { kControl, kAlt, kShift, kSuper };

std::optional<Modifier> ModifierNamed(std::string_view name) {
  struct Named {
    const char* name;
    Modifier modifier;
  };
  static constexpr Named kNames[] = {{"Ctrl", Modifier::kControl}, {"Control", Modifier::kControl},
                                     {"Alt", Modifier::kAlt},      {"Shift", Modifier::kShift},
                                     {"Super", Modifier::kSuper},  {"Meta", Modifier::kSuper}};
  for (const Named& named : kNames) {
    if (SameLetters(name, named.name)) return named.modifier;
  }
  return std::nullopt;
}

// The code point of a text that is exactly one UTF-8 character.
std::optional<char32_t> SingleCharacter(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[0]);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xe  ? 3
                  : (lead >> 3) == 0x1e ? 4
                                        : 0;
  if (length == 0 || text.size() != length) return std::nullopt;
  // Keeps the lead byte's payload bits. For é, bytes 0xC3 0xA9, length 2 masks 0xC3 with 0x1F to
  // get 3, and the loop then gives (3 << 6) | 0x29 = 0xE9.
  char32_t code = length == 1 ? lead : lead & (0x7f >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3f);
  }
  return code;
}

// The keysym a key's name stands for; 0 when none does.
uint32_t KeysymNamed(std::string_view name) {
  const std::string terminated(name);
  if (const xkb_keysym_t exact = xkb_keysym_from_name(terminated.c_str(), XKB_KEYSYM_NO_FLAGS);
      exact != XKB_KEY_NoSymbol) {
    return exact;
  }
  if (const auto character = SingleCharacter(name)) {
    if (const xkb_keysym_t typed = xkb_utf32_to_keysym(*character); typed != XKB_KEY_NoSymbol) {
      return typed;
    }
  }
  struct Short {
    const char* name;
    uint32_t keysym;
  };
  static constexpr Short kShortNames[] = {{"Esc", XKB_KEY_Escape}, {"Enter", XKB_KEY_Return},
                                          {"Del", XKB_KEY_Delete}, {"Ins", XKB_KEY_Insert},
                                          {"PgUp", XKB_KEY_Prior}, {"PgDn", XKB_KEY_Next}};
  // Runs after the exact lookup, so a real keysym name always wins. A name like esc fails both
  // earlier steps and matches Esc here.
  for (const Short& short_name : kShortNames) {
    if (SameLetters(name, short_name.name)) return short_name.keysym;
  }
  // "Space" for "space", "f9" for "F9"; where case alone tells two keysyms apart ("A" and "a"),
  // the exact lookup above has already decided.
  return xkb_keysym_from_name(terminated.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
}

Result<ShortcutKeys> Error(std::string text) {
  return Result<ShortcutKeys>::Error(std::move(text));
}

}  // namespace

Result<ShortcutKeys> ParseShortcut(std::string_view written) {
  const std::string_view text = Trim(written);
  if (text.empty()) return Error("The shortcut is empty; write one such as Ctrl+Alt+Space.");
  const std::string quoted = "\"" + std::string(text) + "\"";
  const std::string no_key = "The shortcut " + quoted +
                             " has no key after its modifiers; end it with a key such as Space.";

  // The key is what follows the last '+', except that a '+' right after another one is the key.
  std::string_view modifiers;
  std::string_view key;
  if (text.back() == '+') {
    const std::string_view before = Trim(text.substr(0, text.size() - 1));
    // A final '+' with no '+' before it, as in Ctrl+, means the key is missing. Ctrl++ and a lone
    // + name the plus key.
    if (!before.empty() && before.back() != '+') return Error(no_key);
    key = "+";
    // Drops the '+' that separates the modifiers from the key, so Ctrl++ leaves Ctrl.
    modifiers = before.empty() ? before : before.substr(0, before.size() - 1);
    // For ++ nothing is left before the separating '+', so the shortcut has an empty part.
    if (!before.empty() && Trim(modifiers).empty()) {
      return Error("The shortcut " + quoted + " has an empty part between two + signs.");
    }
  } else {
    const size_t last = text.rfind('+');
    key = Trim(last == std::string_view::npos ? text : text.substr(last + 1));
    modifiers = last == std::string_view::npos ? std::string_view() : text.substr(0, last);
  }
  // Catches shortcuts made only of modifiers: Ctrl+Alt takes Alt as its key and is refused here.
  if (ModifierNamed(key)) return Error(no_key);

  ShortcutKeys keys;
  keys.text = std::string(text);
  keys.key_name = std::string(key);
  // Each '+' before the key ends one modifier's name.
  for (bool more = !modifiers.empty(); more;) {
    const size_t plus = modifiers.find('+');
    const std::string_view part = Trim(modifiers.substr(0, plus));
    more = plus != std::string_view::npos;
    if (more) modifiers.remove_prefix(plus + 1);
    if (part.empty()) {
      return Error("The shortcut " + quoted + " has an empty part between two + signs.");
    }
    const auto modifier = ModifierNamed(part);
    if (!modifier) {
      return Error("\"" + std::string(part) + "\" in the shortcut " + quoted +
                   " is not a modifier; use Ctrl, Alt, Shift or Super.");
    }
    switch (*modifier) {
      case Modifier::kControl:
        keys.control = true;
        break;
      case Modifier::kAlt:
        keys.alt = true;
        break;
      case Modifier::kShift:
        keys.shift = true;
        break;
      case Modifier::kSuper:
        keys.super = true;
        break;
    }
  }
  keys.keysym = KeysymNamed(key);
  // Zero is XKB_KEY_NoSymbol, which KeysymNamed returns when no step finds a key.
  if (keys.keysym == 0) {
    return Error("\"" + std::string(key) + "\" in the shortcut " + quoted +
                 " is not a key name; name a key such as Space, F9 or D.");
  }
  return keys;
}

}  // namespace x11desktop
