// Synthetic keystrokes through the XTEST extension, mapped through the server's keyboard map (read
// with xcb_key_symbols) so that layouts other than US type the keys asked for. A keysym that no key
// of the layout types (Control+V on a Cyrillic layout, an accented letter on the US one) is mapped
// on a spare keycode, one that carries no keysym, for the chord; the map is restored afterwards,
// once the focused window's client has handled the chord where it answers pings (else at once).
//
// Events the server must keep apart in time (a chord after the release of the user's modifiers, or
// right after another chord) are held back by the server for a few milliseconds through XTEST's
// delay, never by sleeping here: GTK at times misreads a chord whose keys share a timestamp with
// modifier changes before it.
//
// A chord is sent with exactly the modifiers asked for: modifier keys the user holds are released
// before it and pressed again after it, because applications read the held modifiers from the key
// event's state (with Shift held a GTK entry pastes nothing and a Qt editor runs another command).
//
// Threads: one thread at a time per Keyboard. Every chord reads the keyboard map afresh, so a
// layout switched in between is followed.
#ifndef X11DESKTOP_KEYBOARD_H_
#define X11DESKTOP_KEYBOARD_H_

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xproto.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11desktop {

using Keysym = uint32_t;

// Keysyms the library names (values of X11/keysymdef.h).
inline constexpr Keysym kKeysymV = 0x0076;
inline constexpr Keysym kKeysymA = 0x0061;
inline constexpr Keysym kKeysymC = 0x0063;
inline constexpr Keysym kKeysymReturn = 0xff0d;
inline constexpr Keysym kKeysymShiftL = 0xffe1;
inline constexpr Keysym kKeysymControlL = 0xffe3;
inline constexpr Keysym kKeysymAltL = 0xffe9;
inline constexpr Keysym kKeysymSuperL = 0xffeb;

class Keyboard {
 public:
  // Fails when the server lacks XTEST.
  static Result<std::unique_ptr<Keyboard>> Create(Connection& connection);

  // Reads the keyboard and modifier maps again (after a layout change).
  Status Refresh();

  // The key that types `keysym` without a modifier (group 1, level 1), else any key that carries
  // it.
  Result<xcb_keycode_t> KeycodeFor(Keysym keysym) const;

  // Presses `modifiers` in order, taps `key`, releases the modifiers in reverse order, with every
  // other held modifier key released around the chord and pressed again after it. Returns once the
  // server has processed the events (not once an application acted on them), and, when `key` had
  // to be mapped on a spare keycode, once the map is restored. A modifier no key carries is an
  // error: a spare key would not act as one.
  Status SendChord(std::span<const Keysym> modifiers, Keysym key);
  // Control+V with exactly Control held: what makes X11 applications paste.
  Status Paste();

  // Presses or releases one key and leaves it so: a user holding it, for tests and sessions.
  Status Hold(Keysym keysym);
  Status Release(Keysym keysym);
  // Releases every modifier key that is down.
  Status ReleaseModifiers();
  // The keys that are down now and carry a modifier (Shift, Control, Alt...).
  Result<std::vector<xcb_keycode_t>> HeldModifierKeys();

 private:
  struct SymbolsDeleter {
    void operator()(xcb_key_symbols_t* symbols) const { xcb_key_symbols_free(symbols); }
  };

  explicit Keyboard(Connection& connection) : connection_(connection) {}
  Status FakeKey(uint8_t type, xcb_keycode_t keycode);
  // Sends one chord's events in a batch (see SendChord) and waits until the server processed them.
  Status TapChord(const std::vector<xcb_keycode_t>& modifiers, xcb_keycode_t key,
                  const std::vector<xcb_keycode_t>& held);
  // A keycode that carries no keysym and no modifier; fails when there is none.
  Result<xcb_keycode_t> SpareKeycode() const;
  // Sets the keysyms of one keycode (NoSymbol: none) and waits until the server has done it.
  Status MapKeycode(xcb_keycode_t keycode, Keysym keysym);
  // Waits until the client of the window with the input focus has handled the events sent so far,
  // when it answers pings; returns at once otherwise.
  void WaitForFocusedClient();

  Connection& connection_;
  std::unique_ptr<xcb_key_symbols_t, SymbolsDeleter> symbols_;  // the keyboard map, read at once
  std::vector<xcb_keycode_t> modifier_keys_;                    // every keycode of the modifier map
  Clock::time_point last_chord_end_;  // when the server had processed the last chord
  uint32_t last_ping_ = 0;            // the stamp of the last ping to a focused client
};

}  // namespace x11desktop

#endif  // X11DESKTOP_KEYBOARD_H_
