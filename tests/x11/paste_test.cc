// Control+V through XTEST reaches real applications and makes them paste the clipboard, whatever
// modifier keys the user holds and whatever the keyboard layout, also one without a V key; and a
// key no key of the layout types is typed all the same, with the keyboard map as it was afterwards.
#include <gtest/gtest.h>

#include <iostream>

#include "test_desktop.h"
#include "x11desktop/clipboard.h"

namespace x11desktop::testing {
namespace {

struct PasteCase {
  const TestApp& app;
  std::vector<Keysym> held;  // what the user holds while the paste is sent
  const char* layout;        // for setxkbmap
  const char* variant;       // of the layout; "" for the plain one
};

class PasteTest : public DesktopTest, public ::testing::WithParamInterface<PasteCase> {};

// Reads back what an editor holds: select all, copy, and ask the editor for the clipboard.
// The editor handles the first chord before the second is sent: GTK at times misreads a chord
// whose Control goes down in the same millisecond as the previous one's went up.
std::string EditorText(Applications& applications, xcb_window_t window, Keyboard& keyboard,
                       ClipboardOwner& owner) {
  const Keysym control[] = {kKeysymControlL};
  EXPECT_TRUE(keyboard.SendChord(control, kKeysymA).ok());
  (void)applications.Ping(window, After(std::chrono::seconds(2)));
  EXPECT_TRUE(keyboard.SendChord(control, kKeysymC).ok());
  if (!owner.WaitUntilLost(After(std::chrono::seconds(5)))) return "<the editor copied nothing>";
  auto text = ReadClipboard();
  return text.ok() ? *text : "<" + text.error() + ">";
}

TEST_P(PasteTest, TheFocusedApplicationPastesTheClipboard) {
  const PasteCase& c = GetParam();
  if (std::string(c.layout) != "us" || *c.variant != '\0') SetLayout(c.layout, c.variant);
  ASSERT_TRUE(keyboard().Refresh().ok());
  // Without a V key on the layout, the chord's key goes on a spare keycode.
  EXPECT_EQ(keyboard().KeycodeFor(kKeysymV).ok(), std::string(c.layout) != "ru");
  Started app = Start(c.app);
  ASSERT_NE(app.window, XCB_NONE);

  auto owner = ClipboardOwner::Create();
  ASSERT_TRUE(owner.ok()) << owner.error();
  const std::string text = "Meet at the station at nine. Caf\xc3\xa9 \xe2\x9c\x93";
  ASSERT_TRUE((*owner)->Offer(text).ok());
  for (Keysym key : c.held) ASSERT_TRUE(keyboard().Hold(key).ok());

  const std::vector<xcb_keysym_t> map = KeyboardMap();
  const auto sent = Clock::now();
  Status pasted = keyboard().Paste();
  ASSERT_TRUE(pasted.ok()) << pasted.error();
  EXPECT_EQ(KeyboardMap(), map);
  EXPECT_TRUE((*owner)->WaitForTextRequest(After(std::chrono::seconds(5))))
      << c.app.label << " did not ask for the clipboard";
  if (auto asked = (*owner)->first_text_request()) {
    std::cout << c.app.label << ": paste sent -> text requested in "
              << std::chrono::duration<double, std::milli>(*asked - sent).count() << " ms\n";
  }
  ASSERT_TRUE(keyboard().ReleaseModifiers().ok());
  // The text has reached the application and it has acted on it before the next keys (Qt fetches
  // the clipboard while it handles the keystroke, so the next keys wait for it anyway).
  (void)applications().Ping(app.window, After(std::chrono::seconds(2)));

  if (&c.app == &ZenityEntry()) {
    ASSERT_TRUE(keyboard().SendChord({}, kKeysymReturn).ok());
    EXPECT_EQ(app.program->ReadOutput(After(kPatience)), text + "\n");
  } else {
    EXPECT_EQ(EditorText(applications(), app.window, keyboard(), **owner), text);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Applications, PasteTest,
    ::testing::Values(
        PasteCase{Mousepad(), {}, "us", ""}, PasteCase{Mousepad(), {kKeysymShiftL}, "us", ""},
        PasteCase{FeatherPad(), {}, "us", ""}, PasteCase{FeatherPad(), {kKeysymShiftL}, "us", ""},
        PasteCase{ZenityEntry(), {}, "us", ""}, PasteCase{ZenityEntry(), {kKeysymShiftL}, "us", ""},
        PasteCase{ZenityEntry(), {kKeysymShiftL, kKeysymAltL}, "us", ""},
        PasteCase{Mousepad(), {}, "us", "dvorak"},
        PasteCase{FeatherPad(), {kKeysymShiftL}, "us", "dvorak"},
        // No key types V (nor A or C): each chord maps it on a spare keycode.
        PasteCase{Mousepad(), {}, "ru", ""}, PasteCase{FeatherPad(), {}, "ru", ""},
        PasteCase{ZenityEntry(), {kKeysymShiftL}, "ru", ""}),
    [](const ::testing::TestParamInfo<PasteCase>& param_info) {
      std::string name = param_info.param.app.label;
      for (Keysym key : param_info.param.held) name += key == kKeysymShiftL ? "_shift" : "_alt";
      if (std::string(param_info.param.layout) != "us")
        name += std::string("_") + param_info.param.layout;
      if (*param_info.param.variant != '\0') name += std::string("_") + param_info.param.variant;
      return name;
    });

// A keysym no key of a layout types, and the UTF-8 text it makes.
struct UnmappedCase {
  const char* layout;
  Keysym keysym;
  const char* typed;
};

class TypingTest : public DesktopTest, public ::testing::WithParamInterface<UnmappedCase> {};

TEST_P(TypingTest, AKeysymNoKeyTypesReachesTheEditorAndTheMapIsRestored) {
  const UnmappedCase& c = GetParam();
  if (std::string(c.layout) != "us") SetLayout(c.layout);
  Started app = Start(Mousepad());
  ASSERT_NE(app.window, XCB_NONE);
  auto owner = ClipboardOwner::Create();
  ASSERT_TRUE(owner.ok()) << owner.error();
  ASSERT_TRUE((*owner)->Offer("not the editor's text").ok());
  ASSERT_TRUE(keyboard().Refresh().ok());
  ASSERT_FALSE(keyboard().KeycodeFor(c.keysym).ok());

  const std::vector<xcb_keysym_t> map = KeyboardMap();
  Status typed = keyboard().SendChord({}, c.keysym);
  ASSERT_TRUE(typed.ok()) << typed.error();
  EXPECT_EQ(KeyboardMap(), map);
  EXPECT_EQ(EditorText(applications(), app.window, keyboard(), **owner), c.typed);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TypingTest,
                         ::testing::Values(UnmappedCase{"us", 0x00e9, "\xc3\xa9"},   // eacute
                                           UnmappedCase{"ru", 0x00f1, "\xc3\xb1"}),  // ntilde
                         [](const ::testing::TestParamInfo<UnmappedCase>& param_info) {
                           return std::string(param_info.param.layout);
                         });

}  // namespace
}  // namespace x11desktop::testing
