/*
 * Checks how ParseCommandLine picks the desktop and takes the shortcut options. Each case lists
 * only the arguments that follow argv[0], and the Parse helper adds the program name in front.
 * Each case sets the three positional fields of LaunchEnvironment and expects one desktop name, or
 * one exact error message for a refused line. The second field is the one printed as DISPLAY.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

// Parses `arguments` as the launcher's, after argv[0].
bool Parse(std::vector<const char*> arguments, const LaunchEnvironment& environment,
           LaunchOptions* options, std::string* error) {
  // The vector is taken by value, so the caller's list keeps its shape; data() then gives the
  // contiguous argv array that ParseCommandLine reads.
  arguments.insert(arguments.begin(), "ondrel_launcher");
  return ParseCommandLine(static_cast<int>(arguments.size()), arguments.data(), environment,
                          options, error);
}

// The window acts on the desktop it is shown on; a headless session, a window drawn off screen or
// one with no display, on the simulated desktop; a desktop named by the user always wins.
TEST(CommandLineTest, TheWindowOnADisplayActsOnThatDisplaysDesktop) {
  // One launch: the arguments after argv[0], the three environment fields in declaration order,
  // and the desktop name the parse must choose.
  struct Case {
    std::vector<const char*> arguments;
    LaunchEnvironment environment;
    const char* desktop;
  };
  // Traced examples: {"--window"} with DISPLAY ":3" and the third field "offscreen" gives
  // "simulated", while with "xcb" or unset it gives "x11". Without --window, DISPLAY alone still
  // gives "simulated". A set first field or a --desktop argument decides, whatever DISPLAY says.
  const Case cases[] = {
      {{"--window"}, {nullptr, ":3", nullptr}, "x11"},
      {{"--window"}, {nullptr, ":3", "xcb"}, "x11"},
      {{"--window"}, {nullptr, ":3", "offscreen"}, "simulated"},
      {{"--window"}, {nullptr, "", nullptr}, "simulated"},
      {{"--window"}, {nullptr, nullptr, nullptr}, "simulated"},
      {{"--window"}, {"simulated", ":3", nullptr}, "simulated"},
      {{"--window", "--desktop", "simulated"}, {nullptr, ":3", nullptr}, "simulated"},
      {{"--window", "--desktop=x11"}, {nullptr, nullptr, "offscreen"}, "x11"},
      {{}, {nullptr, ":3", nullptr}, "simulated"},
      {{"--desktop", "x11"}, {nullptr, nullptr, nullptr}, "x11"},
      {{}, {"x11", nullptr, nullptr}, "x11"},
  };
  // A fresh LaunchOptions per case, so no field set by an earlier case can be mistaken for this
  // one's result.
  for (const Case& c : cases) {
    LaunchOptions options;
    std::string error;
    ASSERT_TRUE(Parse(c.arguments, c.environment, &options, &error)) << error;
    // A Case has no name, so the failure message names it by its argument count and DISPLAY,
    // printing "(unset)" for a null pointer.
    EXPECT_EQ(options.desktop, c.desktop)
        << c.arguments.size()
        << " arguments, DISPLAY=" << (c.environment.display ? c.environment.display : "(unset)");
  }
}

TEST(CommandLineTest, TheShortcutAndItsModeForOneRun) {
  LaunchOptions options;
  std::string error;
  ASSERT_TRUE(
      Parse({"--window", "--shortcut", "Super+D", "--shortcut-mode=toggle"}, {}, &options, &error))
      << error;
  EXPECT_EQ(options.shortcut, "Super+D");
  EXPECT_EQ(options.shortcut_mode, "toggle");

  // `options` still holds "Super+D" and "toggle" from the first parse, so these checks pass only
  // if parsing overwrites both fields rather than leaving unset ones as they were.
  ASSERT_TRUE(Parse({"--window"}, {}, &options, &error)) << error;
  EXPECT_EQ(options.shortcut, std::nullopt) << "the settings' shortcut stands";
  EXPECT_EQ(options.shortcut_mode, std::nullopt);

  struct Case {
    std::vector<const char*> arguments;
    const char* error;
  };
  // A bare flag and an empty "=" value get the same message, and a shortcut flag without --window
  // is refused even when a script path follows it.
  const Case refused[] = {
      {{"--window", "--shortcut"}, "--shortcut needs keys, for example Ctrl+Alt+Space."},
      {{"--window", "--shortcut="}, "--shortcut needs keys, for example Ctrl+Alt+Space."},
      {{"--window", "--shortcut-mode"}, "--shortcut-mode needs hold or toggle."},
      {{"--window", "--shortcut-mode", "sideways"},
       "unknown shortcut mode 'sideways': use hold or toggle."},
      {{"--shortcut", "Super+D"}, "--shortcut works with the window: add --window."},
      {{"--shortcut-mode", "hold", "script.txt"},
       "--shortcut-mode works with the window: add --window."},
  };
  for (const Case& c : refused) {
    // The same `error` string is reused, so the exact comparison also shows that each refusal
    // replaces the previous message.
    EXPECT_FALSE(Parse(c.arguments, {}, &options, &error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace engine
