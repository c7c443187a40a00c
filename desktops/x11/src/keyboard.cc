#include "x11desktop/keyboard.h"

#include <xcb/xcb_ewmh.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window_protocols.h"

namespace x11desktop {
namespace {

// How long the server waits between the user's modifiers going up or down and the chord.
constexpr uint32_t kModifierSettleMilliseconds = 10;
// How long the focused window's client may take to handle a chord typed on a spare keycode before
// the map is restored all the same.
constexpr auto kFocusedClientTimeout = std::chrono::seconds(2);
// The most keysyms a keycode carries: the map's width is one byte.
constexpr int kMostKeysymsPerKeycode = 255;

std::string KeysymText(Keysym keysym) {
  char text[32];
  std::snprintf(text, sizeof text, "keysym 0x%x", keysym);
  return text;
}

}  // namespace

Result<std::unique_ptr<Keyboard>> Keyboard::Create(Connection& connection) {
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection.xcb(), &xcb_test_id);
  if (xtest == nullptr || !xtest->present) {
    return Result<std::unique_ptr<Keyboard>>::Error("the X server lacks the XTEST extension");
  }
  std::unique_ptr<Keyboard> keyboard(new Keyboard(connection));
  if (Status status = keyboard->Refresh(); !status.ok()) return status;
  return keyboard;
}

Status Keyboard::Refresh() {
  xcb_connection_t* xcb = connection_.xcb();
  // xcb_key_symbols asks for the keyboard map now and reads the answer on first use.
  symbols_.reset(xcb_key_symbols_alloc(xcb));
  if (symbols_ == nullptr) return Status::Error("cannot read the keyboard map: out of memory");

  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_modifier_mapping_reply_t> modifiers(
      xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), &error));
  if (error != nullptr) {
    Status status = Status::Error("cannot read the modifier map: " + DescribeError(*error));
    std::free(error);
    symbols_.reset();
    return status;
  }
  if (modifiers == nullptr) {
    symbols_.reset();
    return connection_.Healthy();
  }
  // The keyboard map's answer came before this one, so XCB holds it: xcb_key_symbols reads it now,
  // while the connection certainly works (it would take a missing answer for a map and crash).
  (void)xcb_key_symbols_get_keysym(symbols_.get(), xcb_get_setup(xcb)->min_keycode, 0);

  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  modifier_keys_.clear();
  for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(modifiers.get()); ++i) {
    if (keycodes[i] != 0) modifier_keys_.push_back(keycodes[i]);
  }
  return Status();
}

Result<xcb_keycode_t> Keyboard::KeycodeFor(Keysym keysym) const {
  if (symbols_ == nullptr) return Result<xcb_keycode_t>::Error("no keyboard map");
  // Column by column: a key with the keysym at level 1 of group 1 comes first.
  XcbPtr<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(symbols_.get(), keysym));
  if (keycodes != nullptr && keycodes.get()[0] != XCB_NO_SYMBOL) return keycodes.get()[0];
  return Result<xcb_keycode_t>::Error("no key of the keyboard map types " + KeysymText(keysym));
}

Result<xcb_keycode_t> Keyboard::SpareKeycode() const {
  const xcb_setup_t* setup = xcb_get_setup(connection_.xcb());
  for (int keycode = setup->max_keycode; keycode >= setup->min_keycode; --keycode) {
    const auto key = static_cast<xcb_keycode_t>(keycode);
    if (std::find(modifier_keys_.begin(), modifier_keys_.end(), key) != modifier_keys_.end()) {
      continue;
    }
    bool spare = true;
    for (int column = 0; spare && column < kMostKeysymsPerKeycode; ++column) {
      spare = xcb_key_symbols_get_keysym(symbols_.get(), key, column) == XCB_NO_SYMBOL;
    }
    if (spare) return key;
  }
  return Result<xcb_keycode_t>::Error(
      "every keycode carries a keysym, so none is free to map it on");
}

Status Keyboard::MapKeycode(xcb_keycode_t keycode, Keysym keysym) {
  const xcb_keysym_t keysyms[] = {keysym};
  Status status = connection_.Check(
      xcb_change_keyboard_mapping_checked(connection_.xcb(), 1, keycode, 1, keysyms));
  if (!status.ok()) return Status::Error("cannot change the keyboard map: " + status.error());
  return status;
}

void Keyboard::WaitForFocusedClient() {
  xcb_connection_t* xcb = connection_.xcb();
  XcbPtr<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
  if (focus == nullptr) return;
  const Deadline deadline = After(kFocusedClientTimeout);
  // The focus may be on a window inside the client's top-level one: the first window up the tree
  // that takes part in pings is asked.
  for (xcb_window_t window = focus->focus; window != XCB_NONE &&
                                           window != XCB_INPUT_FOCUS_POINTER_ROOT &&
                                           window != connection_.root();) {
    auto protocols = ReadProtocols(connection_, window);
    if (!protocols.ok()) return;
    if (std::find(protocols->begin(), protocols->end(), connection_.ewmh()->_NET_WM_PING) !=
        protocols->end()) {
      // The answer goes to the root, which this connection must watch for it.
      XcbPtr<xcb_get_window_attributes_reply_t> root(xcb_get_window_attributes_reply(
          xcb, xcb_get_window_attributes(xcb, connection_.root()), nullptr));
      if (root == nullptr) return;
      const uint32_t answers = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
      if ((root->your_event_mask & answers) != answers) {
        const uint32_t mask = root->your_event_mask | answers;
        xcb_change_window_attributes(xcb, connection_.root(), XCB_CW_EVENT_MASK, &mask);
      }
      (void)PingClient(connection_, window, ++last_ping_, deadline);
      return;
    }
    XcbPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(xcb, xcb_query_tree(xcb, window), nullptr));
    if (tree == nullptr) return;
    window = tree->parent;
  }
}

Status Keyboard::FakeKey(uint8_t type, xcb_keycode_t keycode) {
  return connection_.Check(xcb_test_fake_input_checked(connection_.xcb(), type, keycode,
                                                       XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
}

Result<std::vector<xcb_keycode_t>> Keyboard::HeldModifierKeys() {
  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_query_keymap_reply_t> keymap(
      xcb_query_keymap_reply(connection_.xcb(), xcb_query_keymap(connection_.xcb()), &error));
  if (error != nullptr) {
    auto result = Result<std::vector<xcb_keycode_t>>::Error(DescribeError(*error));
    std::free(error);
    return result;
  }
  if (keymap == nullptr) return connection_.Healthy();
  std::vector<xcb_keycode_t> held;
  for (xcb_keycode_t key : modifier_keys_) {
    const bool down = (keymap->keys[key / 8] >> (key % 8)) & 1;
    if (down && std::find(held.begin(), held.end(), key) == held.end()) held.push_back(key);
  }
  return held;
}

Status Keyboard::SendChord(std::span<const Keysym> modifiers, Keysym key) {
  // The user may have switched layouts since the last chord; two round trips are cheap next to
  // that.
  if (Status status = Refresh(); !status.ok()) return status;
  std::vector<xcb_keycode_t> chord;
  for (Keysym modifier : modifiers) {
    auto keycode = KeycodeFor(modifier);
    if (!keycode.ok()) return keycode.status();
    chord.push_back(*keycode);
  }
  auto held = HeldModifierKeys();
  if (!held.ok()) return held.status();
  auto key_code = KeycodeFor(key);
  if (key_code.ok()) return TapChord(chord, *key_code, *held);

  // No key types it: a spare keycode does for this chord.
  auto spare = SpareKeycode();
  if (!spare.ok()) return Status::Error(key_code.error() + ", and " + spare.error());
  if (Status mapped = MapKeycode(*spare, key); !mapped.ok()) return mapped;
  Status sent = TapChord(chord, *spare, *held);
  // Applications read the map when they handle the key, which may be after this call returned:
  // the map stays until the focused one has handled it.
  if (sent.ok()) WaitForFocusedClient();
  Status restored = MapKeycode(*spare, XCB_NO_SYMBOL);
  if (!sent.ok()) return sent;
  return restored;
}

Status Keyboard::TapChord(const std::vector<xcb_keycode_t>& modifiers, xcb_keycode_t key,
                          const std::vector<xcb_keycode_t>& held) {
  // Everything goes out in one batch; the checks below collect the errors afterwards.
  xcb_connection_t* xcb = connection_.xcb();
  std::vector<xcb_void_cookie_t> cookies;
  // The server holds an event back by its delay (XTEST's time field): the chord gets a later
  // timestamp than the release of the user's modifiers, without which GTK at times takes the chord
  // for another one and pastes nothing.
  uint32_t delay = 0;
  auto fake = [&](uint8_t type, xcb_keycode_t keycode) {
    cookies.push_back(xcb_test_fake_input_checked(xcb, type, keycode, delay, XCB_NONE, 0, 0, 0));
    delay = 0;
  };
  // The same holds for a chord right after the previous one: its Control would go down in the
  // millisecond the previous one's went up.
  if (Clock::now() - last_chord_end_ < std::chrono::milliseconds(kModifierSettleMilliseconds)) {
    delay = kModifierSettleMilliseconds;
  }
  for (xcb_keycode_t k : held) fake(XCB_KEY_RELEASE, k);
  if (!held.empty()) delay = kModifierSettleMilliseconds;
  for (xcb_keycode_t k : modifiers) fake(XCB_KEY_PRESS, k);
  fake(XCB_KEY_PRESS, key);
  fake(XCB_KEY_RELEASE, key);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
  if (!held.empty()) delay = kModifierSettleMilliseconds;
  for (xcb_keycode_t k : held) fake(XCB_KEY_PRESS, k);

  Status first_error;
  for (xcb_void_cookie_t cookie : cookies) {
    Status status = connection_.Check(cookie);
    if (first_error.ok() && !status.ok()) first_error = status;
  }
  last_chord_end_ = Clock::now();
  return first_error;
}

Status Keyboard::Paste() {
  const Keysym control[] = {kKeysymControlL};
  return SendChord(control, kKeysymV);
}

Status Keyboard::Hold(Keysym keysym) {
  auto keycode = KeycodeFor(keysym);
  if (!keycode.ok()) return keycode.status();
  return FakeKey(XCB_KEY_PRESS, *keycode);
}

Status Keyboard::Release(Keysym keysym) {
  auto keycode = KeycodeFor(keysym);
  if (!keycode.ok()) return keycode.status();
  return FakeKey(XCB_KEY_RELEASE, *keycode);
}

Status Keyboard::ReleaseModifiers() {
  auto held = HeldModifierKeys();
  if (!held.ok()) return held.status();
  for (xcb_keycode_t key : *held) {
    if (Status status = FakeKey(XCB_KEY_RELEASE, key); !status.ok()) return status;
  }
  return Status();
}

}  // namespace x11desktop
