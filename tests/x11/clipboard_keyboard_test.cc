// The clipboard owner and the keyboard against the X server alone, without applications.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_desktop.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/keyboard.h"

namespace x11desktop::testing {
namespace {

using ClipboardTest = DesktopTest;
using KeyboardTest = DesktopTest;

TEST_F(ClipboardTest, ServesItsTextUntilAnotherOwnerTakesIt) {
  auto first = ClipboardOwner::Create();
  ASSERT_TRUE(first.ok()) << first.error();
  const std::string text = "Meet at the station at nine. Caf\xc3\xa9 \xe2\x9c\x93";
  ASSERT_TRUE((*first)->Offer(text).ok());
  EXPECT_TRUE((*first)->owned());

  auto read = ReadClipboard();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, text);
  EXPECT_EQ((*first)->text_requests(), 1u);
  EXPECT_TRUE((*first)->first_text_request().has_value());

  auto second = ClipboardOwner::Create();
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE((*second)->Offer("second").ok());
  EXPECT_TRUE((*first)->WaitUntilLost(After(kPatience)));
  auto again = ReadClipboard();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, "second");
}

TEST_F(ClipboardTest, ReadingWithoutAnOwnerFails) {
  {
    auto owner = ClipboardOwner::Create();
    ASSERT_TRUE(owner.ok()) << owner.error();
    ASSERT_TRUE((*owner)->Offer("gone soon").ok());
  }  // the owner's connection closes, and the selection goes with it
  auto read = ReadClipboard();
  EXPECT_FALSE(read.ok());
}

TEST_F(KeyboardTest, FollowsTheLayoutForTheKeyToPress) {
  auto us = keyboard().KeycodeFor(kKeysymV);
  ASSERT_TRUE(us.ok()) << us.error();
  SetLayout("us", "dvorak");
  ASSERT_TRUE(keyboard().Refresh().ok());
  auto dvorak = keyboard().KeycodeFor(kKeysymV);
  ASSERT_TRUE(dvorak.ok()) << dvorak.error();
  EXPECT_NE(*us, *dvorak);
  EXPECT_FALSE(keyboard().KeycodeFor(0x1234567).ok());
}

TEST_F(KeyboardTest, AChordLeavesTheUsersHeldModifiersHeld) {
  auto shift = keyboard().KeycodeFor(kKeysymShiftL);
  auto alt = keyboard().KeycodeFor(kKeysymAltL);
  ASSERT_TRUE(shift.ok() && alt.ok());
  ASSERT_TRUE(keyboard().Hold(kKeysymShiftL).ok());
  ASSERT_TRUE(keyboard().Hold(kKeysymAltL).ok());
  ASSERT_TRUE(keyboard().Paste().ok());
  auto held = keyboard().HeldModifierKeys();
  ASSERT_TRUE(held.ok());
  std::sort(held->begin(), held->end());
  std::vector<xcb_keycode_t> expected = {*shift, *alt};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*held, expected);  // Control was let go again, Shift and Alt are down as before
  ASSERT_TRUE(keyboard().ReleaseModifiers().ok());
  held = keyboard().HeldModifierKeys();
  ASSERT_TRUE(held.ok());
  EXPECT_TRUE(held->empty());
}

}  // namespace
}  // namespace x11desktop::testing

namespace x11desktop::testing {
namespace {

// What a focused window receives of a chord: each key event's key, whether pressed, and its state.
struct KeyEventSeen {
  xcb_keycode_t key;
  bool press;
  uint16_t state;
  bool operator==(const KeyEventSeen&) const = default;
};

TEST_F(KeyboardTest, TheFocusedWindowSeesControlVWithControlAlone) {
  auto receiver = Connection::Open();
  ASSERT_TRUE(receiver.ok());
  Connection& r = **receiver;
  const xcb_window_t window = CreateBackdrop(r, Rect{10, 10, 50, 50}, 0x808080);
  XcbPtr<xcb_get_input_focus_reply_t> focus(
      xcb_get_input_focus_reply(r.xcb(), xcb_get_input_focus(r.xcb()), nullptr));
  ASSERT_NE(focus, nullptr);
  const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
  xcb_change_window_attributes(r.xcb(), window, XCB_CW_EVENT_MASK, &events);
  xcb_set_input_focus(r.xcb(), XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  ASSERT_TRUE(r.Sync().ok());

  auto v = keyboard().KeycodeFor(kKeysymV);
  auto control = keyboard().KeycodeFor(kKeysymControlL);
  ASSERT_TRUE(v.ok() && control.ok());
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(keyboard().Hold(kKeysymShiftL).ok());
    ASSERT_TRUE(keyboard().Paste().ok());
    ASSERT_TRUE(keyboard().ReleaseModifiers().ok());
    std::vector<KeyEventSeen> seen;
    r.WaitUntil(After(kPatience), [&](const xcb_generic_event_t& event) {
      const uint8_t type = EventType(event);
      if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
      const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
      seen.push_back({key.detail, type == XCB_KEY_PRESS, key.state});
      return key.detail == *v && type == XCB_KEY_RELEASE;
    });
    // Shift down; Shift up; Control down; V down and up with Control; Control up; Shift down and
    // up.
    std::vector<KeyEventSeen> v_events;
    for (const KeyEventSeen& e : seen) {
      if (e.key == *v) v_events.push_back(e);
    }
    ASSERT_EQ(v_events.size(), 2u) << "round " << round;
    EXPECT_EQ(v_events[0], (KeyEventSeen{*v, true, XCB_MOD_MASK_CONTROL})) << "round " << round;
    EXPECT_EQ(v_events[1], (KeyEventSeen{*v, false, XCB_MOD_MASK_CONTROL})) << "round " << round;
    // The rest of this round's events (Control up, Shift down and up again).
    r.WaitUntil(After(kPatience), [&](const xcb_generic_event_t& event) {
      return EventType(event) == XCB_KEY_RELEASE &&
             reinterpret_cast<const xcb_key_press_event_t&>(event).state == XCB_MOD_MASK_SHIFT;
    });
  }
  // Focus goes back where the window manager had put it, for the tests after this one.
  xcb_set_input_focus(r.xcb(), focus->revert_to, focus->focus, XCB_CURRENT_TIME);
  ASSERT_TRUE(r.Sync().ok());
}

}  // namespace
}  // namespace x11desktop::testing
