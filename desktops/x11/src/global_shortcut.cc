/*
 * Grabs one key combination on the root window and reports its presses and releases from a
 * listening thread. Grab parses the text, opens a connection of its own and turns on detectable
 * auto-repeat where the server allows it. It grabs the key under every combination of the lock
 * modifiers, and only then starts the thread. The thread runs Listen until the connection fails or
 * the destructor signals wake_. Listen passes key events to HandleKey, which merges repeats so
 * that each reported press is followed by one release.
 */
#include "x11desktop/global_shortcut.h"

#include <poll.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "detectable_auto_repeat.h"

namespace x11desktop {
namespace {

// Keysyms of the modifier keys whose modifier bits depend on the modifier map (X11/keysymdef.h).
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kScrollLock = 0xff14;
constexpr xcb_keysym_t kMetaL = 0xffe7, kMetaR = 0xffe8, kAltL = 0xffe9, kAltR = 0xffea;
constexpr xcb_keysym_t kSuperL = 0xffeb, kSuperR = 0xffec;
// The keysyms a key carries that the modifier map is searched for: group 1 and 2, both levels.
constexpr int kColumnsSearched = 4;

// Which modifier bits the keys that act as Alt, Super and the two locks set on this server.
struct ModifierBits {
  uint16_t alt = 0;
  uint16_t meta = 0;
  uint16_t super = 0;
  uint16_t num_lock = 0;
  uint16_t scroll_lock = 0;
};

struct SymbolsDeleter {
  void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
};
using Symbols = std::unique_ptr<xcb_key_symbols_t, SymbolsDeleter>;

// Each of the eight rows of the modifier map is one modifier bit, row 0 being Shift's. The keysyms
// in the first four columns of the keys in a row decide which roles that bit plays.
Result<ModifierBits> ReadModifierBits(Connection& c, xcb_key_symbols_t* symbols) {
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(c.xcb(), xcb_get_modifier_mapping(c.xcb()), &error));
  if (error != nullptr) {
    const std::string text = DescribeError(*error);
    std::free(error);
    return Result<ModifierBits>::Error("cannot read the modifier map: " + text);
  }
  // A missing reply with no error is put down to the connection's state.
  if (map == nullptr) return c.Healthy();
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(map.get());
  ModifierBits bits;
  for (int row = 0; row < 8; ++row) {
    const auto bit = static_cast<uint16_t>(1u << row);
    for (int i = 0; i < map->keycodes_per_modifier; ++i) {
      // Each row holds keycodes_per_modifier slots, and 0 marks an unused slot.
      const xcb_keycode_t keycode = keycodes[row * map->keycodes_per_modifier + i];
      if (keycode == 0) continue;
      for (int column = 0; column < kColumnsSearched; ++column) {
        const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(symbols, keycode, column);
        if (keysym == kNumLock) bits.num_lock |= bit;
        if (keysym == kScrollLock) bits.scroll_lock |= bit;
        if (keysym == kAltL || keysym == kAltR) bits.alt |= bit;
        if (keysym == kMetaL || keysym == kMetaR) bits.meta |= bit;
        if (keysym == kSuperL || keysym == kSuperR) bits.super |= bit;
      }
    }
  }
  // Alt and Super share a bit with other keys at times (Meta on Alt's bit); the lowest bit is the
  // one applications read.
  const auto lowest = [](uint16_t mask) { return static_cast<uint16_t>(mask & -mask); };
  // With no Alt key, a Meta key's bit stands in. mask & -mask keeps only the lowest set bit:
  // 0b01001000 gives 0b00001000.
  bits.alt = lowest(bits.alt != 0 ? bits.alt : bits.meta);
  bits.super = lowest(bits.super);
  bits.num_lock = lowest(bits.num_lock);
  bits.scroll_lock = lowest(bits.scroll_lock);
  return bits;
}

}  // namespace

Result<std::unique_ptr<GlobalShortcut>> GlobalShortcut::Grab(std::string_view text,
                                                             Callback on_event,
                                                             const char* display) {
  auto keys = ParseShortcut(text);
  if (!keys.ok()) return keys.status();
  auto connection = Connection::Open(display);
  if (!connection.ok()) {
    return Status::Error("The shortcut " + keys->text +
                         " cannot be grabbed: " + connection.error() + ".");
  }
  std::unique_ptr<GlobalShortcut> shortcut(
      new GlobalShortcut(std::move(*keys), std::move(on_event), std::move(*connection)));
  // Without this, Listen has to pair each release with the press that follows it to spot repeats.
  shortcut->detectable_auto_repeat_ =
      x11desktop_enable_detectable_auto_repeat(shortcut->connection_->xcb());
  // GrabKeys ungrabs its own partial work when it fails, so nothing is left to undo here.
  if (Status grabbed = shortcut->GrabKeys(); !grabbed.ok()) return grabbed;
  const auto cannot_listen = [&](const std::string& why) {
    shortcut->UngrabKeys();
    return Status::Error("The shortcut " + shortcut->keys_.text + " cannot be watched: " + why +
                         ".");
  };
  // wake_'s error is an errno value, turned into text by strerror.
  if (!shortcut->wake_.ok()) return cannot_listen(std::strerror(shortcut->wake_.error()));
  // A raw pointer is captured because the destructor joins the thread before the members are
  // destroyed.
  GlobalShortcut* listening = shortcut.get();
  try {
    shortcut->thread_ = std::thread([listening] { listening->Listen(); });
  } catch (const std::system_error& error) {
    return cannot_listen(error.what());
  }
  return shortcut;
}

GlobalShortcut::~GlobalShortcut() {
  if (thread_.joinable()) {
    // Listen returns once wake_'s descriptor turns readable, so the join does not wait on a quiet
    // keyboard.
    wake_.Wake();
    thread_.join();
  }
  // Ungrabbing comes after the join, so the thread no longer reads grabs_ while it is cleared.
  UngrabKeys();
}

Status GlobalShortcut::GrabKeys() {
  Connection& c = *connection_;
  xcb_connection_t* xcb = c.xcb();
  Symbols symbols(xcb_key_symbols_alloc(xcb));
  if (symbols == nullptr) return Status::Error("cannot read the keyboard map: out of memory");
  auto bits = ReadModifierBits(c, symbols.get());
  if (!bits.ok()) return bits.status();

  const auto no_key_for = [&](const char* what) {
    return Status::Error("No key of this keyboard acts as " + std::string(what) + ", so " +
                         keys_.text + " cannot be pressed; choose another shortcut.");
  };
  // Control and Shift have fixed bits. Alt and Super use the bits found on this server, and a
  // shortcut that needs one the server lacks is refused.
  uint16_t modifiers = 0;
  if (keys_.control) modifiers |= XCB_MOD_MASK_CONTROL;
  if (keys_.shift) modifiers |= XCB_MOD_MASK_SHIFT;
  if (keys_.alt) {
    if (bits->alt == 0) return no_key_for("Alt");
    modifiers |= bits->alt;
  }
  if (keys_.super) {
    if (bits->super == 0) return no_key_for("Super");
    modifiers |= bits->super;
  }

  std::vector<xcb_keycode_t> keycodes;
  // The keycodes that carry the keysym come back ending in XCB_NO_SYMBOL. A keysym found on
  // several keys yields each keycode once.
  XcbPtr<xcb_keycode_t> found(xcb_key_symbols_get_keycode(symbols.get(), keys_.keysym));
  for (const xcb_keycode_t* k = found.get(); k != nullptr && *k != XCB_NO_SYMBOL; ++k) {
    if (std::find(keycodes.begin(), keycodes.end(), *k) == keycodes.end()) keycodes.push_back(*k);
  }
  if (keycodes.empty()) {
    if (Status healthy = c.Healthy(); !healthy.ok()) return healthy;
    return Status::Error("No key of this keyboard types \"" + keys_.key_name + "\", so " +
                         keys_.text + " cannot be pressed; choose another shortcut.");
  }

  // The lock modifiers this shortcut does not use itself, each bit once.
  std::vector<uint16_t> locks;
  // Caps Lock always has the Lock bit. Num Lock and Scroll Lock may share a bit with each other or
  // with the shortcut's own modifiers, and a shared bit is left out.
  for (uint16_t lock : {uint16_t{XCB_MOD_MASK_LOCK}, bits->num_lock, bits->scroll_lock}) {
    if (lock != 0 && (lock & modifiers) == 0 &&
        std::find(locks.begin(), locks.end(), lock) == locks.end()) {
      locks.push_back(lock);
    }
  }
  std::vector<xcb_void_cookie_t> cookies;
  for (xcb_keycode_t keycode : keycodes) {
    // Every subset of the locks is grabbed, so the shortcut works whichever locks are on; three
    // locks make 8 grabs per keycode.
    for (uint32_t combination = 0; combination < (1u << locks.size()); ++combination) {
      uint16_t mask = modifiers;
      for (size_t i = 0; i < locks.size(); ++i) {
        if (combination & (1u << i)) mask |= locks[i];
      }
      // Each grab is recorded before it is checked, so UngrabKeys can undo every request that was
      // sent.
      grabs_.push_back({keycode, mask});
      // Checked grabs let each failure be read back, and all of them are sent before any is
      // checked.
      cookies.push_back(xcb_grab_key_checked(xcb, 1, c.root(), mask, keycode, XCB_GRAB_MODE_ASYNC,
                                             XCB_GRAB_MODE_ASYNC));
    }
  }
  bool taken = false;
  std::string other_error;
  for (xcb_void_cookie_t cookie : cookies) {
    XcbPtr<xcb_generic_error_t> error(xcb_request_check(xcb, cookie));
    if (error == nullptr) continue;
    // BadAccess means another client already holds this combination.
    if (error->error_code == XCB_ACCESS) {
      taken = true;
    } else if (other_error.empty()) {
      other_error = DescribeError(*error);
    }
  }
  if (!taken && other_error.empty()) {
    if (Status healthy = c.Healthy(); !healthy.ok()) return healthy;
    return Status();
  }
  // Nothing stays half-grabbed: ungrabbing a combination this client did not grab does nothing.
  UngrabKeys();
  if (taken) {
    return Status::Error(keys_.text +
                         " is already taken by another application; choose another shortcut.");
  }
  return Status::Error("The X server refused to grab " + keys_.text + ": " + other_error);
}

void GlobalShortcut::UngrabKeys() {
  if (grabs_.empty()) return;
  xcb_connection_t* xcb = connection_->xcb();
  for (const KeyGrab& grab : grabs_) {
    xcb_ungrab_key(xcb, grab.keycode, connection_->root(), grab.modifiers);
  }
  grabs_.clear();
  (void)connection_->Sync();
}

void GlobalShortcut::Listen() {
  xcb_connection_t* xcb = connection_->xcb();
  for (;;) {
    // Queued events are drained before sleeping, because poll does not wake for events xcb has
    // already read from the socket.
    while (Event event = Event(xcb_poll_for_event(xcb))) {
      const uint8_t type = EventType(*event);
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) continue;
      const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(*event);
      if (type == XCB_KEY_RELEASE && !detectable_auto_repeat_) {
        // Without XKB's help a repeat is a release and a press with the same time, sent together.
        Event next(xcb_poll_for_queued_event(xcb));
        if (next != nullptr && EventType(*next) == XCB_KEY_PRESS) {
          const auto& again = reinterpret_cast<const xcb_key_press_event_t&>(*next);
          if (again.detail == key.detail && again.time == key.time) {
            ++repeats_dropped_;
            continue;
          }
        }
        HandleKey(key, false);
        if (next != nullptr &&
            (EventType(*next) == XCB_KEY_PRESS || EventType(*next) == XCB_KEY_RELEASE)) {
          HandleKey(reinterpret_cast<const xcb_key_press_event_t&>(*next),
                    EventType(*next) == XCB_KEY_PRESS);
        }
        continue;
      }
      HandleKey(key, type == XCB_KEY_PRESS);
    }
    // The connection is checked only once the queue is empty, so events that arrived before a
    // break are still handled.
    if (Status healthy = connection_->Healthy(); !healthy.ok()) {
      on_event_({ShortcutEvent::Kind::kLost, XCB_CURRENT_TIME,
                 "The shortcut " + keys_.text + " stopped working: " + healthy.error() + "."});
      return;
    }
    pollfd fds[2] = {{xcb_get_file_descriptor(xcb), POLLIN, 0}, {wake_.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) {
      on_event_({ShortcutEvent::Kind::kLost, XCB_CURRENT_TIME,
                 "The shortcut " + keys_.text + " stopped working: cannot wait for the X server: " +
                     std::strerror(errno) + "."});
      return;
    }
    // A readable wake_ means the destructor asked the thread to stop, and no event is sent for it.
    if (fds[1].revents & POLLIN) return;
  }
}

// pressed_ turns repeated presses into one kPressed, and a release is reported only after a
// reported press, so the events alternate between pressed and released.
void GlobalShortcut::HandleKey(const xcb_key_press_event_t& key, bool press) {
  const bool ours = std::any_of(grabs_.begin(), grabs_.end(),
                                [&](const KeyGrab& grab) { return grab.keycode == key.detail; });
  if (!ours) return;  // another key pressed while the grab is active
  if (press) {
    if (pressed_) {
      ++repeats_dropped_;
      return;
    }
    pressed_ = true;
    on_event_({ShortcutEvent::Kind::kPressed, key.time, {}});
  } else if (pressed_) {
    pressed_ = false;
    on_event_({ShortcutEvent::Kind::kReleased, key.time, {}});
  }
}

}  // namespace x11desktop
