#include "x11desktop/keyboard.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>

namespace x11desktop {
namespace {

// How long the server waits between the user's modifiers going up or down and the chord.
constexpr uint32_t kModifierSettleMilliseconds = 10;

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
  const xcb_setup_t* setup = xcb_get_setup(xcb);
  min_keycode_ = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);

  xcb_generic_error_t* error = nullptr;
  XcbPtr<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
      xcb, xcb_get_keyboard_mapping(xcb, min_keycode_, count), &error));
  if (error != nullptr) {
    Status status = Status::Error("cannot read the keyboard map: " + DescribeError(*error));
    std::free(error);
    return status;
  }
  if (mapping == nullptr) return connection_.Healthy();
  keysyms_per_keycode_ = mapping->keysyms_per_keycode;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));

  XcbPtr<xcb_get_modifier_mapping_reply_t> modifiers(
      xcb_get_modifier_mapping_reply(xcb, xcb_get_modifier_mapping(xcb), nullptr));
  if (modifiers == nullptr) return connection_.Healthy();
  const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(modifiers.get());
  modifier_keys_.clear();
  for (int i = 0; i < xcb_get_modifier_mapping_keycodes_length(modifiers.get()); ++i) {
    if (keycodes[i] != 0) modifier_keys_.push_back(keycodes[i]);
  }
  return Status();
}

Result<xcb_keycode_t> Keyboard::KeycodeFor(Keysym keysym) const {
  if (keysyms_per_keycode_ == 0) return Result<xcb_keycode_t>::Error("no keyboard map");
  const size_t keys = keysyms_.size() / keysyms_per_keycode_;
  // Level 1 of group 1 first: that key types the keysym with no modifier held.
  for (size_t column = 0; column < keysyms_per_keycode_; ++column) {
    for (size_t key = 0; key < keys; ++key) {
      if (keysyms_[key * keysyms_per_keycode_ + column] == keysym) {
        return static_cast<xcb_keycode_t>(min_keycode_ + key);
      }
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "no key of the keyboard map types keysym 0x%x", keysym);
  return Result<xcb_keycode_t>::Error(text);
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
  auto key_code = KeycodeFor(key);
  if (!key_code.ok()) return key_code.status();
  auto held = HeldModifierKeys();
  if (!held.ok()) return held.status();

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
  for (xcb_keycode_t k : *held) fake(XCB_KEY_RELEASE, k);
  if (!held->empty()) delay = kModifierSettleMilliseconds;
  for (xcb_keycode_t k : chord) fake(XCB_KEY_PRESS, k);
  fake(XCB_KEY_PRESS, *key_code);
  fake(XCB_KEY_RELEASE, *key_code);
  for (auto it = chord.rbegin(); it != chord.rend(); ++it) fake(XCB_KEY_RELEASE, *it);
  if (!held->empty()) delay = kModifierSettleMilliseconds;
  for (xcb_keycode_t k : *held) fake(XCB_KEY_PRESS, k);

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

}  // namespace x11desktop

namespace x11desktop {

Status Keyboard::ReleaseModifiers() {
  auto held = HeldModifierKeys();
  if (!held.ok()) return held.status();
  for (xcb_keycode_t key : *held) {
    if (Status status = FakeKey(XCB_KEY_RELEASE, key); !status.ok()) return status;
  }
  return Status();
}

}  // namespace x11desktop
