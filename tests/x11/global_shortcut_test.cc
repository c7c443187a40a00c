// The global shortcut against a real X server: texts parsed into keys, the key grabbed from the
// focused application whatever lock is on, one press and one release for a held key, and a
// shortcut another client holds refused without a trace.
#include "x11desktop/global_shortcut.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "own_x_server.h"
#include "test_desktop.h"
#include "x11desktop/clipboard.h"

namespace x11desktop::testing {
namespace {

constexpr Keysym kSpace = 0x0020;
constexpr Keysym kD = 0x0064;
constexpr Keysym kH = 0x0068;
constexpr Keysym kX = 0x0078;
constexpr Keysym kF9 = 0xffc6;
constexpr Keysym kCapsLock = 0xffe5;
constexpr Keysym kNumLock = 0xff7f;

TEST(ShortcutTextTest, ParsesModifiersAndKey) {
  struct Case {
    const char* text;
    bool control, alt, shift, super;
    Keysym keysym;
  };
  const Case cases[] = {
      {"Ctrl+Alt+Space", true, true, false, false, kSpace},
      {"  control + alt + space ", true, true, false, false, kSpace},
      {"Super+h", false, false, false, true, 0x0068},
      {"Super+D", false, false, false, true, 0x0044},  // case tells "D" and "d" apart
      {"Meta+d", false, false, false, true, kD},
      {"Ctrl+Shift+F9", true, false, true, false, kF9},
      {"ctrl+shift+f9", true, false, true, false, kF9},
      {"F9", false, false, false, false, kF9},
      {"Alt+Esc", false, true, false, false, 0xff1b},
      {"Ctrl++", true, false, false, false, 0x002b},
      {"Ctrl+eacute", true, false, false, false, 0x00e9},
      {"Ctrl+\xc3\xa9", true, false, false, false, 0x00e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto keys = ParseShortcut(c.text);
    ASSERT_TRUE(keys.ok()) << keys.error();
    EXPECT_EQ(keys->control, c.control);
    EXPECT_EQ(keys->alt, c.alt);
    EXPECT_EQ(keys->shift, c.shift);
    EXPECT_EQ(keys->super, c.super);
    EXPECT_EQ(keys->keysym, c.keysym);
  }
}

TEST(ShortcutTextTest, SaysWhatItCannotUse) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "The shortcut is empty; write one such as Ctrl+Alt+Space."},
      {"   ", "The shortcut is empty; write one such as Ctrl+Alt+Space."},
      {"Ctrl+",
       "The shortcut \"Ctrl+\" has no key after its modifiers; end it with a key such as Space."},
      {"Ctrl+Shift",
       "The shortcut \"Ctrl+Shift\" has no key after its modifiers; end it with a key such as "
       "Space."},
      {"Hyper+D",
       "\"Hyper\" in the shortcut \"Hyper+D\" is not a modifier; use Ctrl, Alt, Shift or Super."},
      {"Ctrl+Spcae",
       "\"Spcae\" in the shortcut \"Ctrl+Spcae\" is not a key name; name a key such as Space, F9 "
       "or "
       "D."},
      {"Ctrl++Space", "The shortcut \"Ctrl++Space\" has an empty part between two + signs."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto keys = ParseShortcut(c.text);
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error(), c.error);
  }
}

// The events a shortcut reported, for the test's thread to wait on.
class Recorder {
 public:
  GlobalShortcut::Callback callback() {
    return [this](const ShortcutEvent& event) {
      std::lock_guard lock(mutex_);
      kinds_.push_back(event.kind);
      last_error_ = event.error;
      changed_.notify_all();
    };
  }
  // Waits until `count` events have come; the events so far.
  std::vector<ShortcutEvent::Kind> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, After(kPatience), [&] { return kinds_.size() >= count; });
    return kinds_;
  }
  std::string last_error() {
    std::lock_guard lock(mutex_);
    return last_error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ShortcutEvent::Kind> kinds_;
  std::string last_error_;
};

using Kind = ShortcutEvent::Kind;
const std::vector<Kind> kPressedReleased = {Kind::kPressed, Kind::kReleased};

// A window of the test's own with the input focus, which records the keys it receives.
class FocusedWindow {
 public:
  // Takes the focus for `window`, made on `connection`, until destroyed.
  FocusedWindow(std::unique_ptr<Connection> connection, xcb_window_t window)
      : connection_(std::move(connection)), window_(window) {
    xcb_connection_t* xcb = connection_->xcb();
    focus_.reset(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    xcb_change_window_attributes(xcb, window_, XCB_CW_EVENT_MASK, &events);
    xcb_set_input_focus(xcb, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    EXPECT_TRUE(connection_->Sync().ok());
  }
  ~FocusedWindow() {
    if (focus_ != nullptr) {
      xcb_set_input_focus(connection_->xcb(), focus_->revert_to, focus_->focus, XCB_CURRENT_TIME);
    }
    xcb_destroy_window(connection_->xcb(), window_);
    (void)connection_->Sync();
  }

  // The keycodes of the key presses received until the release of `marker`, which the test sends
  // after the keys it checks: the server delivers a client's events in order.
  std::vector<xcb_keycode_t> PressesUntil(xcb_keycode_t marker, uint16_t* marker_state) {
    std::vector<xcb_keycode_t> presses;
    const bool seen = connection_->WaitUntil(After(kPatience), [&](const xcb_generic_event_t& e) {
      const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(e);
      if (EventType(e) == XCB_KEY_PRESS) presses.push_back(key.detail);
      if (EventType(e) != XCB_KEY_RELEASE || key.detail != marker) return false;
      *marker_state = key.state;
      return true;
    });
    EXPECT_TRUE(seen) << "the marker key never reached the focused window";
    return presses;
  }

 private:
  std::unique_ptr<Connection> connection_;
  XcbPtr<xcb_get_input_focus_reply_t> focus_;
  xcb_window_t window_ = XCB_NONE;
};

class GlobalShortcutTest : public DesktopTest {
 protected:
  // Presses the modifiers and the key, lets go of the key, then of the modifiers.
  void PressAndRelease(const std::vector<Keysym>& modifiers, Keysym key) {
    for (Keysym modifier : modifiers) ASSERT_TRUE(keyboard().Hold(modifier).ok());
    ASSERT_TRUE(keyboard().Hold(key).ok());
    ASSERT_TRUE(keyboard().Release(key).ok());
    ASSERT_TRUE(keyboard().ReleaseModifiers().ok());
  }
  void Tap(Keysym key) {
    ASSERT_TRUE(keyboard().Hold(key).ok());
    ASSERT_TRUE(keyboard().Release(key).ok());
  }
  // The modifier and lock state of the keyboard now.
  uint16_t ModifierState() {
    XcbPtr<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(
        connection().xcb(), xcb_query_pointer(connection().xcb(), connection().root()), nullptr));
    return pointer != nullptr ? pointer->mask : 0;
  }
  std::unique_ptr<FocusedWindow> FocusOwnWindow() {
    auto connection = Connection::Open();
    EXPECT_TRUE(connection.ok()) << connection.error();
    if (!connection.ok()) return nullptr;
    const xcb_window_t window = CreateBackdrop(**connection, Rect{10, 10, 50, 50}, 0x808080);
    return std::make_unique<FocusedWindow>(std::move(*connection), window);
  }
  xcb_keycode_t Keycode(Keysym keysym) {
    auto keycode = keyboard().KeycodeFor(keysym);
    EXPECT_TRUE(keycode.ok()) << keycode.error();
    return keycode.ok() ? *keycode : 0;
  }
};

struct GrabCase {
  const char* label;
  const char* shortcut;
  std::vector<Keysym> modifiers;
  Keysym key;
  Keysym lock;  // a lock key turned on for the press; 0: none
};

class GrabbedKeyTest : public GlobalShortcutTest, public ::testing::WithParamInterface<GrabCase> {};

TEST_P(GrabbedKeyTest, ReportsPressAndReleaseAndTheFocusedWindowGetsNoKey) {
  const GrabCase& c = GetParam();
  Recorder recorder;
  auto shortcut = GlobalShortcut::Grab(c.shortcut, recorder.callback());
  ASSERT_TRUE(shortcut.ok()) << shortcut.error();
  auto window = FocusOwnWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(keyboard().Refresh().ok());
  if (c.lock != 0) Tap(c.lock);

  PressAndRelease(c.modifiers, c.key);
  EXPECT_EQ(recorder.WaitFor(2), kPressedReleased);
  Tap(kX);
  uint16_t state = 0;
  const std::vector<xcb_keycode_t> presses = window->PressesUntil(Keycode(kX), &state);
  if (c.lock != 0) Tap(c.lock);

  EXPECT_EQ(std::count(presses.begin(), presses.end(), Keycode(c.key)), 0)
      << "the focused window received the shortcut's key";
  EXPECT_EQ(std::count(presses.begin(), presses.end(), Keycode(kX)), 1);
  // The lock was on while the shortcut was pressed.
  if (c.lock == kCapsLock) {
    EXPECT_NE(state & XCB_MOD_MASK_LOCK, 0);
  } else if (c.lock == kNumLock) {
    EXPECT_NE(state & XCB_MOD_MASK_2, 0);  // Num Lock's bit on Xvfb's map
  }
  EXPECT_EQ(ModifierState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), 0) << "a lock stayed on";
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, GrabbedKeyTest,
    ::testing::Values(
        GrabCase{"CtrlAltSpace", "Ctrl+Alt+Space", {kKeysymControlL, kKeysymAltL}, kSpace, 0},
        GrabCase{"CtrlAltSpace_NumLock",
                 "Ctrl+Alt+Space",
                 {kKeysymControlL, kKeysymAltL},
                 kSpace,
                 kNumLock},
        GrabCase{"CtrlAltSpace_CapsLock",
                 "Ctrl+Alt+Space",
                 {kKeysymControlL, kKeysymAltL},
                 kSpace,
                 kCapsLock},
        GrabCase{"SuperH", "Super+H", {kKeysymSuperL}, kH, 0},
        GrabCase{"SuperH_CapsLock", "Super+H", {kKeysymSuperL}, kH, kCapsLock},
        GrabCase{"CtrlShiftF9_NumLock",
                 "Ctrl+Shift+F9",
                 {kKeysymControlL, kKeysymShiftL},
                 kF9,
                 kNumLock}),
    [](const ::testing::TestParamInfo<GrabCase>& param_info) {
      return std::string(param_info.param.label);
    });

TEST_F(GlobalShortcutTest, TheEditorWithTheFocusTypesNothingOfTheShortcut) {
  Started editor = Start(Mousepad());
  ASSERT_NE(editor.window, XCB_NONE);
  Recorder recorder;
  // Shift+D would type a "D" into the editor if the editor got it.
  auto shortcut = GlobalShortcut::Grab("Shift+D", recorder.callback());
  ASSERT_TRUE(shortcut.ok()) << shortcut.error();

  PressAndRelease({kKeysymShiftL}, kD);
  EXPECT_EQ(recorder.WaitFor(2), kPressedReleased);
  ASSERT_TRUE(keyboard().SendChord({}, kX).ok());

  // What the editor holds: select all, copy, read.
  auto owner = ClipboardOwner::Create();
  ASSERT_TRUE(owner.ok()) << owner.error();
  ASSERT_TRUE((*owner)->Offer("not the editor's text").ok());
  const Keysym control[] = {kKeysymControlL};
  ASSERT_TRUE(keyboard().SendChord(control, kKeysymA).ok());
  (void)applications().Ping(editor.window, After(std::chrono::seconds(2)));
  ASSERT_TRUE(keyboard().SendChord(control, kKeysymC).ok());
  ASSERT_TRUE((*owner)->WaitUntilLost(After(kPatience))) << "the editor copied nothing";
  auto text = ReadClipboard();
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "x");
}

TEST_F(GlobalShortcutTest, AHeldKeyGivesOnePressAndOneRelease) {
  Recorder recorder;
  auto shortcut = GlobalShortcut::Grab("Ctrl+Alt+Space", recorder.callback());
  ASSERT_TRUE(shortcut.ok()) << shortcut.error();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const uint64_t repeats_before = (*shortcut)->repeats_dropped();
    ASSERT_TRUE(keyboard().Hold(kKeysymControlL).ok());
    ASSERT_TRUE(keyboard().Hold(kKeysymAltL).ok());
    ASSERT_TRUE(keyboard().Hold(kSpace).ok());
    // The server repeats the held key (after its repeat delay); the test waits for two repeats.
    const Deadline deadline = After(kPatience);
    while ((*shortcut)->repeats_dropped() < repeats_before + 2 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GE((*shortcut)->repeats_dropped(), repeats_before + 2) << "the key never repeated";
    // Modifiers let go first, as users often do: the key's release is reported all the same.
    ASSERT_TRUE(keyboard().ReleaseModifiers().ok());
    ASSERT_TRUE(keyboard().Release(kSpace).ok());
    std::vector<Kind> expected;
    for (int i = 0; i <= round; ++i)
      expected.insert(expected.end(), {Kind::kPressed, Kind::kReleased});
    EXPECT_EQ(recorder.WaitFor(expected.size()), expected);
  }
}

TEST_F(GlobalShortcutTest, AShortcutAnotherClientHoldsIsRefusedAndNothingStaysGrabbed) {
  Recorder first_events;
  auto first = GlobalShortcut::Grab("Ctrl+Alt+Space", first_events.callback());
  ASSERT_TRUE(first.ok()) << first.error();
  Recorder second_events;
  auto second = GlobalShortcut::Grab("Ctrl+Alt+Space", second_events.callback());
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(),
            "Ctrl+Alt+Space is already taken by another application; choose another shortcut.");
  // The first holder still gets the key.
  PressAndRelease({kKeysymControlL, kKeysymAltL}, kSpace);
  EXPECT_EQ(first_events.WaitFor(2), kPressedReleased);
  first->reset();

  // Another client holds one lock combination only (Ctrl+Alt+Space with Caps Lock on): the
  // refused shortcut leaves none of the other combinations grabbed, so that client can take them.
  auto other = Connection::Open();
  ASSERT_TRUE(other.ok());
  xcb_connection_t* xcb = (*other)->xcb();
  const xcb_keycode_t space = Keycode(kSpace);
  const uint16_t ctrl_alt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
  ASSERT_TRUE(
      (*other)
          ->Check(xcb_grab_key_checked(xcb, 1, (*other)->root(), ctrl_alt | XCB_MOD_MASK_LOCK,
                                       space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))
          .ok());
  auto refused = GlobalShortcut::Grab(" Ctrl+Alt+Space ", second_events.callback());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Ctrl+Alt+Space is already taken by another application; choose another shortcut.");
  EXPECT_TRUE((*other)
                  ->Check(xcb_grab_key_checked(xcb, 1, (*other)->root(), ctrl_alt, space,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))
                  .ok())
      << "the refused shortcut left its grab behind";

  // Once the other client lets go, the shortcut can be had, and gone with its object.
  other->reset();
  auto later = GlobalShortcut::Grab("Ctrl+Alt+Space", second_events.callback());
  ASSERT_TRUE(later.ok()) << later.error();
  later->reset();
  auto again = Connection::Open();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE((*again)
                  ->Check(xcb_grab_key_checked((*again)->xcb(), 1, (*again)->root(), ctrl_alt,
                                               space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC))
                  .ok())
      << "the destroyed shortcut kept its grab";
}

TEST_F(GlobalShortcutTest, AKeyNoKeyTypesIsRefused) {
  auto shortcut = GlobalShortcut::Grab("Ctrl+Cyrillic_a", [](const ShortcutEvent&) {});
  ASSERT_FALSE(shortcut.ok());
  EXPECT_EQ(shortcut.error(),
            "No key of this keyboard types \"Cyrillic_a\", so Ctrl+Cyrillic_a cannot be pressed; "
            "choose another shortcut.");
  EXPECT_EQ(GlobalShortcut::Grab("Ctrl+Nope", [](const ShortcutEvent&) {}).error(),
            "\"Nope\" in the shortcut \"Ctrl+Nope\" is not a key name; name a key such as Space, "
            "F9 or D.");
}

TEST(GlobalShortcutLossTest, TheEndOfTheXServerIsReportedOnce) {
  OwnXServer server;
  ASSERT_TRUE(server.ok());
  Recorder recorder;
  auto shortcut =
      GlobalShortcut::Grab("Ctrl+Alt+Space", recorder.callback(), server.display().c_str());
  ASSERT_TRUE(shortcut.ok()) << shortcut.error();
  server.Kill();
  EXPECT_EQ(recorder.WaitFor(1), std::vector<Kind>{Kind::kLost});
  EXPECT_EQ(recorder.last_error(),
            "The shortcut Ctrl+Alt+Space stopped working: the connection to the X server broke.");
  shortcut->reset();  // lets go of nothing, on a connection that is gone
  EXPECT_EQ(recorder.WaitFor(1).size(), 1u);
}

}  // namespace
}  // namespace x11desktop::testing
