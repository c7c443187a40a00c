// Control+V through XTEST reaches real applications and makes them paste the clipboard, whatever
// modifier keys the user holds and whatever the keyboard layout.
#include <gtest/gtest.h>

#include <iostream>

#include "test_desktop.h"
#include "x11desktop/clipboard.h"

namespace x11desktop::testing {
namespace {

struct PasteCase {
  const TestApp& app;
  std::vector<Keysym> held;    // what the user holds while the paste is sent
  const char* layout_variant;  // of the "us" layout; "" for the plain one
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
  if (*c.layout_variant != '\0') SetLayout("us", c.layout_variant);
  Started app = Start(c.app);
  ASSERT_NE(app.window, XCB_NONE);

  auto owner = ClipboardOwner::Create();
  ASSERT_TRUE(owner.ok()) << owner.error();
  const std::string text = "Meet at the station at nine. Caf\xc3\xa9 \xe2\x9c\x93";
  ASSERT_TRUE((*owner)->Offer(text).ok());
  for (Keysym key : c.held) ASSERT_TRUE(keyboard().Hold(key).ok());

  const auto sent = Clock::now();
  ASSERT_TRUE(keyboard().Paste().ok());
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
    ::testing::Values(PasteCase{Mousepad(), {}, ""}, PasteCase{Mousepad(), {kKeysymShiftL}, ""},
                      PasteCase{FeatherPad(), {}, ""}, PasteCase{FeatherPad(), {kKeysymShiftL}, ""},
                      PasteCase{ZenityEntry(), {}, ""},
                      PasteCase{ZenityEntry(), {kKeysymShiftL}, ""},
                      PasteCase{ZenityEntry(), {kKeysymShiftL, kKeysymAltL}, ""},
                      PasteCase{Mousepad(), {}, "dvorak"},
                      PasteCase{FeatherPad(), {kKeysymShiftL}, "dvorak"}),
    [](const ::testing::TestParamInfo<PasteCase>& param_info) {
      std::string name = param_info.param.app.label;
      for (Keysym key : param_info.param.held) name += key == kKeysymShiftL ? "_shift" : "_alt";
      if (*param_info.param.layout_variant != '\0')
        name += std::string("_") + param_info.param.layout_variant;
      return name;
    });

}  // namespace
}  // namespace x11desktop::testing
