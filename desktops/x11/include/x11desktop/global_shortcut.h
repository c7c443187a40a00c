// A shortcut the user holds in any application: a passive key grab on the root window, so that the
// X server hands the key to this object instead of the focused application.
//
// The key is grabbed with its modifiers under every combination of the lock modifiers (Caps Lock,
// and Num Lock and Scroll Lock where the modifier map carries them), so that it works whichever of
// them is on. Auto-repeat is made detectable through XKB: a held key gives one press and one
// release, and the presses the server repeats are dropped here. While the key is down the server
// sends every key event to this object (the grab is active then), so its release is seen even when
// the user lets go of the modifiers first. A key sent through XTEST then (a paste's Control+V)
// comes here too and reaches no application: paste after the release.
//
// The grab stays on the keys that typed the keysym when it was made: after a layout switch the
// shortcut is on the same key.
//
// Threads: the object waits for key events on a thread of its own, over a connection of its own,
// and runs the callback there, one event at a time. The callback must not throw or destroy the
// object. The public functions may be called from any thread.
#ifndef X11DESKTOP_GLOBAL_SHORTCUT_H_
#define X11DESKTOP_GLOBAL_SHORTCUT_H_

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/shortcut_text.h"
#include "x11desktop/status.h"
#include "x11desktop/wake_signal.h"

namespace x11desktop {

// What happened to the shortcut.
struct ShortcutEvent {
  enum class Kind {
    kPressed,   // the user pressed the key with the shortcut's modifiers
    kReleased,  // the user let go of the key after a press
    kLost,      // the connection to the X server broke; no event comes after this one
  };
  Kind kind;
  xcb_timestamp_t time = XCB_CURRENT_TIME;  // the server's time of the key event
  std::string error;                        // kLost: why
};

class GlobalShortcut {
 public:
  using Callback = std::function<void(const ShortcutEvent&)>;

  // Parses `text` (see shortcut_text.h), connects to `display` (nullptr: $DISPLAY), grabs the key
  // and starts the thread that reports it to `on_event`. Fails with a sentence when the text does
  // not parse, no key of the keyboard types the key, or another application holds the shortcut
  // ("Ctrl+Alt+Space is already taken by another application; choose another shortcut."); nothing
  // stays grabbed then.
  static Result<std::unique_ptr<GlobalShortcut>> Grab(std::string_view text, Callback on_event,
                                                      const char* display = nullptr);
  // Stops the thread and lets go of the key; no callback runs after this returns. A press that was
  // reported gets no release.
  ~GlobalShortcut();
  GlobalShortcut(const GlobalShortcut&) = delete;
  GlobalShortcut& operator=(const GlobalShortcut&) = delete;

  const ShortcutKeys& keys() const { return keys_; }
  // Key presses the server repeated while the key was held, dropped rather than reported.
  uint64_t repeats_dropped() const { return repeats_dropped_; }

 private:
  // One grab: a keycode with a modifier mask.
  struct KeyGrab {
    xcb_keycode_t keycode;
    uint16_t modifiers;
  };

  GlobalShortcut(ShortcutKeys keys, Callback on_event, std::unique_ptr<Connection> connection)
      : keys_(std::move(keys)),
        on_event_(std::move(on_event)),
        connection_(std::move(connection)) {}
  // Grabs every keycode that types the key under every lock combination, or none of them.
  Status GrabKeys();
  void UngrabKeys();
  void Listen();
  void HandleKey(const xcb_key_press_event_t& key, bool press);

  const ShortcutKeys keys_;
  const Callback on_event_;
  std::unique_ptr<Connection> connection_;
  std::vector<KeyGrab> grabs_;
  bool detectable_auto_repeat_ = false;  // else repeats come as a release and a press
  bool pressed_ = false;                 // listening thread only
  std::atomic<uint64_t> repeats_dropped_{0};
  WakeSignal wake_;  // ends Listen
  std::thread thread_;
};

}  // namespace x11desktop

#endif  // X11DESKTOP_GLOBAL_SHORTCUT_H_
