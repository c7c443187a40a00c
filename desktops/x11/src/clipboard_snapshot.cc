/*
 * Copies every data target the CLIPBOARD owner offers into a ClipboardSnapshot, over a connection
 * of its own. SnapshotClipboard asks the owner for TARGETS and drops duplicates, unnamed atoms and
 * meta targets. It then converts each remaining target through one hidden-window requestor, with a
 * byte budget that shrinks as data is kept. The type atoms are named in a second batch once all
 * conversions are done. A failure to connect or convert, or a total past `limit`, gives a NotKept
 * snapshot with a sentence for the user, and a clipboard with no owner gives a default snapshot.
 */
#include "x11desktop/clipboard_snapshot.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "hidden_window.h"
#include "selection_reading.h"

namespace x11desktop {
namespace {

ClipboardSnapshot NotKept(std::string reason) {
  return {ClipboardSnapshot::State::kNotKept, {}, std::move(reason)};
}

// Targets that say something about the selection or act on it instead of holding its data.
bool IsMetaTarget(std::string_view name) {
  static constexpr std::string_view kMeta[] = {"TARGETS", "MULTIPLE", "TIMESTAMP", "DELETE",
                                               "SAVE_TARGETS"};
  // The listed names must match exactly; any name that starts with INSERT_ (seven characters,
  // hence the substr length) also counts.
  return std::find(std::begin(kMeta), std::end(kMeta), name) != std::end(kMeta) ||
         name.substr(0, 7) == "INSERT_";
}

// The names of `atoms`, asked for in one batch; an empty name for an atom the server lacks.
std::vector<std::string> AtomNames(Connection& c, const std::vector<xcb_atom_t>& atoms) {
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(atoms.size());
  // Every request goes out before any reply is read, so the round trips overlap instead of costing
  // one each.
  for (xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(c.xcb(), atom));
  std::vector<std::string> names;
  for (xcb_get_atom_name_cookie_t cookie : cookies) {
    XcbPtr<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c.xcb(), cookie, nullptr));
    names.push_back(reply != nullptr ? std::string(xcb_get_atom_name_name(reply.get()),
                                                   static_cast<size_t>(
                                                       xcb_get_atom_name_name_length(reply.get())))
                                     : std::string());
  }
  return names;
}

// `limit` is in bytes, and the shift by 20 gives whole MiB rounded down: 3,500,000 bytes reads as
// 3.
std::string TooLarge(size_t limit) {
  return "The clipboard held more than " + std::to_string(limit >> 20) +
         " MiB, too much to keep, so it was not kept.";
}

}  // namespace

ClipboardSnapshot SnapshotClipboard(const char* display, size_t limit,
                                    std::chrono::milliseconds timeout) {
  const auto cannot = [](const std::string& why) {
    return NotKept("The clipboard could not be kept: " + why + ".");
  };
  auto opened = Connection::Open(display);
  if (!opened.ok()) return cannot(opened.error());
  Connection& c = **opened;
  xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, incr = XCB_ATOM_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  if (Status status = c.InternAtoms({{"CLIPBOARD", &clipboard},
                                     {"TARGETS", &targets},
                                     {"INCR", &incr},
                                     {"_X11DESKTOP_CLIPBOARD_KEEP", &property}});
      !status.ok()) {
    return cannot(status.error());
  }
  XcbPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c.xcb(), xcb_get_selection_owner(c.xcb(), clipboard), nullptr));
  if (owner == nullptr) return cannot(c.Healthy().error());
  // No owner means an empty clipboard, which is not a failure, so the default snapshot is returned
  // rather than NotKept.
  if (owner->owner == XCB_NONE) return {};

  const SelectionRequestor requestor{c, CreateHiddenWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE),
                                     property, incr};
  std::vector<xcb_atom_t> offered;
  auto listed = ConvertSelection(requestor, clipboard, targets, timeout);
  if (!listed.ok()) return cannot(listed.error());
  if (listed->outcome == Conversion::Outcome::kAnswered && listed->value.format == 32 &&
      listed->value.type == XCB_ATOM_ATOM) {
    const std::string& bytes = listed->value.bytes;
    // The reply holds 32-bit atoms, and the integer division drops any trailing partial atom. The
    // bytes are copied into the vector because the string's buffer need not be aligned for
    // xcb_atom_t.
    offered.resize(bytes.size() / sizeof(xcb_atom_t));
    std::copy_n(bytes.data(), offered.size() * sizeof(xcb_atom_t),
                reinterpret_cast<char*>(offered.data()));
  } else {
    // An owner that lists no targets may still give text.
    offered = {c.ewmh()->UTF8_STRING, XCB_ATOM_STRING};
  }
  // Atoms keep the order in which they first appear, so targets are converted in the order the
  // owner listed them.
  std::vector<xcb_atom_t> unique;
  for (xcb_atom_t atom : offered) {
    if (atom != XCB_ATOM_NONE && std::find(unique.begin(), unique.end(), atom) == unique.end()) {
      unique.push_back(atom);
    }
  }
  const std::vector<std::string> names = AtomNames(c, unique);

  ClipboardSnapshot snapshot{ClipboardSnapshot::State::kKept, {}, {}};
  std::vector<xcb_atom_t> types;
  size_t kept = 0;
  for (size_t i = 0; i < unique.size(); ++i) {
    // The name is what the snapshot records as the target, so an atom the server cannot name is
    // skipped.
    if (names[i].empty() || IsMetaTarget(names[i])) continue;
    // The budget is whatever is left of `limit`, so it bounds the total over all targets and not
    // each one. With a 10 MiB limit and 4 MiB already kept, the next target may use at most 6 MiB.
    auto converted = ConvertSelection(requestor, clipboard, unique[i], timeout, limit - kept);
    if (!converted.ok()) return cannot(converted.error());
    if (converted->outcome == Conversion::Outcome::kTooLarge) return NotKept(TooLarge(limit));
    // A refused target is left out, and the other targets are still kept.
    if (converted->outcome == Conversion::Outcome::kRefused) continue;
    kept += converted->value.bytes.size();
    types.push_back(converted->value.type);
    snapshot.contents.push_back(
        {names[i], {}, converted->value.format, std::move(converted->value.bytes)});
  }
  // contents and types grow together in the loop, so index i of type_names belongs to contents[i].
  const std::vector<std::string> type_names = AtomNames(c, types);
  for (size_t i = 0; i < snapshot.contents.size(); ++i) {
    // A type the server cannot name is given as the target's own.
    snapshot.contents[i].type = type_names[i].empty() ? snapshot.contents[i].target : type_names[i];
  }
  // The connection is checked once at the end, because AtomNames turns a failed reply into an
  // empty name rather than an error.
  if (Status healthy = c.Healthy(); !healthy.ok()) return cannot(healthy.error());
  if (snapshot.contents.empty()) {
    return NotKept("The clipboard's owner gave none of the data it offered, so nothing was kept.");
  }
  return snapshot;
}

}  // namespace x11desktop
