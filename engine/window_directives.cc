/*
 * Implements the window-system session directives. "screens" parses each semicolon-separated
 * screen and hands the list to the standin screens; "show windows" describes each on-screen
 * window; "screenshot" parses its options and writes an image. Window reading and drawing run
 * through RunOnMainThreadAndWait while the session thread waits, and the results are printed on
 * the session's output afterwards. The screenshot directory is one process-wide string, set by
 * SetScreenshotDirectory and read by ScreenshotPath.
 */
#include "window_directives.h"

#include <AppKit/AppKit.h>
#include <QuartzCore/QuartzCore.h>
#include <cxxabi.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "main_thread.h"
#include "session.h"
#include "standin/screens.h"
#include "standin/screenshot.h"
#include "standin/windows.h"

namespace engine {
namespace {

// Allocated once and never freed, so it outlives static destruction; empty means the working
// directory is used.
std::string& ScreenshotDirectory() {
  static auto* directory = new std::string();
  return *directory;
}

// Names the object's dynamic type; when demangling fails (status not 0) the raw typeid name is
// used.
std::string ClassName(const NSObject* object) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(typeid(*object).name(), nullptr, nullptr, &status), &std::free);
  return status == 0 && name ? name.get() : typeid(*object).name();
}

// Prints as "(x, y, width, height)", e.g. "(0, 0, 800, 600)".
std::string Rect(CGRect rect) {
  std::ostringstream text;
  text << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
       << rect.size.height << ")";
  return text.str();
}

// The texts of the labels in `view` and below it, in order.
void CollectLabels(NSView* view, std::vector<std::string>* labels) {
  // Only text fields holding a string count; the walk is depth-first, so a view's text comes
  // before its subviews'.
  if (auto* field = dynamic_cast<NSTextField*>(view);
      field != nullptr && field->stringValue() != nullptr) {
    labels->push_back(field->stringValue()->UTF8String());
  }
  for (NSView* subview : view->subviewList()) CollectLabels(subview, labels);
}

// The animation keys of `layer` and its sublayers.
void CollectAnimations(CALayer* layer, std::vector<std::string>* keys) {
  // A view without a layer ends this branch.
  if (layer == nullptr) return;
  if (NSArray* names = layer->animationKeys(); names != nullptr) {
    for (NSUInteger i = 0; i < names->count(); ++i) {
      keys->push_back(static_cast<NSString*>(names->objectAtIndex(i))->UTF8String());
    }
  }
  if (NSArray* sublayers = layer->sublayers(); sublayers != nullptr) {
    for (NSUInteger i = 0; i < sublayers->count(); ++i) {
      CollectAnimations(static_cast<CALayer*>(sublayers->objectAtIndex(i)), keys);
    }
  }
}

std::string DescribeWindow(NSWindow* window) {
  std::ostringstream text;
  // One line per window: class, frame and level, then flags, then quoted labels and animation keys
  // when the content view has any.
  text << ClassName(window) << " frame " << Rect(window->frame()) << " level " << window->level();
  if (window->ignoresMouseEvents()) text << ", click-through";
  text << (window->isKeyWindow() ? ", key" : ", not key");
  text << (window->isMainWindow() ? ", main" : ", not main");
  if (NSView* content = window->contentView(); content != nullptr) {
    std::vector<std::string> labels;
    CollectLabels(content, &labels);
    for (const std::string& label : labels) text << ", \"" << label << "\"";
    std::vector<std::string> animations;
    CollectAnimations(content->layer(), &animations);
    if (!animations.empty()) {
      text << ", animating";
      for (const std::string& key : animations) text << " " << key;
    }
  }
  return text.str();
}

// The largest screen side and the farthest screen position, in points: far beyond any display, and
// small enough that the painter's work stays bounded.
constexpr double kLargestCoordinate = 1000000;

constexpr char kScreensUsage[] = "usage: screens <none | WxH[+X+Y][ menubar=N][ dock=N] [; ...]>";

// Takes a decimal number from the front of `text`. Returns the text it took, empty when `text`
// does not start with a number; `*value` is infinite for a number out of range.
std::string_view TakeNumber(std::string_view* text, double* value) {
  // from_chars takes no leading plus or whitespace, so "800x+600" fails; a leading minus is taken,
  // which lets x and y be negative.
  const char* begin = text->data();
  const std::from_chars_result result =
      std::from_chars(begin, begin + text->size(), *value, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return {};
  // An out-of-range number such as "1e999" still consumes its characters; HUGE_VAL makes
  // CheckCoordinate reject it as not finite.
  if (result.ec == std::errc::result_out_of_range) *value = HUGE_VAL;
  const std::string_view taken(begin, static_cast<size_t>(result.ptr - begin));
  text->remove_prefix(taken.size());
  return taken;
}

// Why `value` (written `text`) cannot be the screen's `what`, a side when `side`, or empty.
std::string CheckCoordinate(const char* what, std::string_view text, double value, bool side) {
  const std::string named = std::string(what) + " " + std::string(text);
  // The written text is echoed back, e.g. "width inf is not a finite number".
  if (!std::isfinite(value)) return named + " is not a finite number";
  if (side && !(value > 0)) return named + " is not more than 0";
  if (std::fabs(value) > kLargestCoordinate) {
    return named + (side ? " is more than 1000000 points" : " is more than 1000000 points away");
  }
  return {};
}

// One screen: WxH[+X+Y][ menubar=N][ dock=N]. False with the reason in `*error`.
bool ParseScreen(std::string_view text, standin::ScreenSpec* screen, std::string* error) {
  // The first word is the geometry; any further words are name=value options.
  std::istringstream words{std::string(text)};
  std::string geometry;
  if (!(words >> geometry)) {
    *error = kScreensUsage;
    return false;
  }
  std::string_view rest = geometry;
  double width = 0, height = 0, x = 0, y = 0;
  const std::string_view width_text = TakeNumber(&rest, &width);
  // The "x" must be followed by something, so "800x" leaves the height empty and fails below.
  const bool has_x = !width_text.empty() && rest.size() > 1 && rest.front() == 'x';
  if (has_x) rest.remove_prefix(1);
  const std::string_view height_text = has_x ? TakeNumber(&rest, &height) : std::string_view();
  std::string_view x_text = "0", y_text = "0";
  // "800x600+10+20" traces as width 800, height 600, x 10, y 20, leaving rest empty.
  if (!height_text.empty() && rest.size() > 1 && rest.front() == '+') {
    rest.remove_prefix(1);
    x_text = TakeNumber(&rest, &x);
    if (!x_text.empty() && rest.size() > 1 && rest.front() == '+') {
      rest.remove_prefix(1);
      y_text = TakeNumber(&rest, &y);
    } else {
      // "+X" without "+Y" empties y_text, so the geometry is refused rather than y defaulting to
      // 0.
      y_text = {};
    }
  }
  // Trailing text such as "800x600px" leaves rest non-empty and gives the usage.
  if (height_text.empty() || x_text.empty() || y_text.empty() || !rest.empty()) {
    *error = kScreensUsage;
    return false;
  }
  *error = CheckCoordinate("width", width_text, width, true);
  if (error->empty()) *error = CheckCoordinate("height", height_text, height, true);
  if (error->empty()) *error = CheckCoordinate("x", x_text, x, false);
  if (error->empty()) *error = CheckCoordinate("y", y_text, y, false);
  if (!error->empty()) return false;

  double menu_bar = 0, dock = 0;
  for (std::string option; words >> option;) {
    const size_t equals = option.find('=');
    // An option without "=" gets an empty name and is refused here before its number is read.
    const std::string name = option.substr(0, equals == std::string::npos ? 0 : equals);
    if (name != "menubar" && name != "dock") {
      *error = kScreensUsage;
      return false;
    }
    std::string_view number = std::string_view(option).substr(equals + 1);
    double value = 0;
    if (TakeNumber(&number, &value).empty() || !number.empty()) {
      *error = kScreensUsage;
      return false;
    }
    // Zero means no bar; negative bars are refused.
    if (!std::isfinite(value) || value < 0) {
      *error = option + " is not a finite number of points, 0 or more";
      return false;
    }
    (name == "menubar" ? menu_bar : dock) = value;
  }
  // menubar=25 dock=80 fails on a screen 100 points high (105 > 100); a sum equal to the height is
  // allowed.
  if (menu_bar + dock > height) {
    std::ostringstream reason;
    reason << "menu bar and Dock (" << menu_bar << " + " << dock
           << " points) do not fit the screen's height of " << height << " points";
    *error = reason.str();
    return false;
  }
  *screen = standin::ScreenWithBars(CGRectMake(x, y, width, height), menu_bar, dock);
  return true;
}

}  // namespace

void SetScreenshotDirectory(const std::string& directory) { ScreenshotDirectory() = directory; }

std::string ScreenshotPath(const std::string& path) {
  // Absolute paths pass through unchanged.
  if (!path.empty() && path.front() == '/') return path;
  std::string directory = ScreenshotDirectory();
  if (directory.empty()) {
    char working[PATH_MAX];
    // If getcwd fails, "." is used and the path stays relative.
    directory = getcwd(working, sizeof working) != nullptr ? working : ".";
  }
  return directory + "/" + path;
}

bool ArrangeScreens(Session& session, std::string_view arguments, std::string* error) {
  std::vector<standin::ScreenSpec> screens;
  // "none" and empty arguments both leave the list empty, which prints "no screens".
  if (arguments != "none") {
    std::string all(arguments);
    std::istringstream parts(all);
    // Each ";" part is one screen, the first the main; a trailing ";" adds no part, but an empty
    // middle part fails parsing.
    for (std::string part; std::getline(parts, part, ';');) {
      standin::ScreenSpec screen;
      std::string reason;
      if (!ParseScreen(part, &screen, &reason)) {
        // The part is shown trimmed of spaces and tabs, and empty when it was only blanks.
        const size_t first = part.find_first_not_of(" \t");
        const size_t last = part.find_last_not_of(" \t");
        const std::string shown =
            first == std::string::npos ? "" : part.substr(first, last - first + 1);
        *error = "bad screen '" + shown + "': " + reason;
        return false;
      }
      screens.push_back(screen);
    }
  }
  // Reached only after every part parsed, so a bad part leaves the screens as they were.
  standin::ArrangeScreens(screens);
  if (screens.empty()) session.out() << "no screens\n";
  for (const standin::ScreenSpec& screen : screens) {
    session.out() << "screen " << Rect(screen.frame) << ", visible " << Rect(screen.visible_frame)
                  << "\n";
  }
  return true;
}

bool ShowWindows(Session& session, std::string*) {
  std::vector<std::string> lines;
  // Windows are read on the main thread and copied out as strings, so printing happens on the
  // session thread without touching AppKit.
  RunOnMainThreadAndWait([&] {
    for (NSWindow* window : standin::OnScreenWindows()) lines.push_back(DescribeWindow(window));
  });
  if (lines.empty()) session.out() << "no windows on screen\n";
  for (const std::string& line : lines) session.out() << "window: " << line << "\n";
  return true;
}

bool Screenshot(Session& session, std::string_view arguments, std::string* error) {
  static constexpr char kUsage[] = "usage: screenshot <file.png> [at <seconds>] [region X,Y,W,H]";
  std::istringstream words{std::string(arguments)};
  std::string path;
  if (!(words >> path)) {
    *error = kUsage;
    return false;
  }
  double seconds = 0;
  std::optional<CGRect> region;
  // Options may come in any order and repeat; a later "at" or "region" overrides an earlier one.
  for (std::string option; words >> option;) {
    double x = 0, y = 0, width = 0, height = 0;
    char comma1 = 0, comma2 = 0, comma3 = 0;
    // When "at" has no number the stream fails, "region" does not match, and the usage error
    // follows.
    if (option == "at" && words >> seconds) continue;
    // ">>" skips whitespace before each part, so "region 0,0,100,50" and "region 0, 0, 100, 50"
    // both give x 0, y 0, width 100, height 50; width and height must be positive.
    if (option == "region" && words >> x >> comma1 >> y >> comma2 >> width >> comma3 >> height &&
        comma1 == ',' && comma2 == ',' && comma3 == ',' && width > 0 && height > 0) {
      region = CGRectMake(x, y, width, height);
      continue;
    }
    *error = kUsage;
    return false;
  }
  // Resolved before drawing, so the printed path is the one written.
  path = ScreenshotPath(path);
  bool written = false;
  RunOnMainThreadAndWait([&] {
    standin::ScreenshotOptions options;
    options.scale = 2;
    options.region = region;
    // Animations are drawn as they will be `seconds` from now.
    options.time = CACurrentMediaTime() + seconds;
    written = standin::WriteScreenshot(path, options, error);
  });
  // `error` was handed to WriteScreenshot, which gives the reason for a failure.
  if (!written) return false;
  session.out() << "screenshot: " << path << "\n";
  return true;
}

}  // namespace engine
