// Keeping the user's clipboard while Ondrel borrows it: before Ondrel offers its text, a snapshot
// asks the CLIPBOARD's owner for every target it offers (the text in each of its forms, an image,
// a file list...) and keeps the data; ClipboardOwner::Restore later offers all of it again, same
// targets, same bytes, so that the user's clipboard is as it was.
//
// The targets that describe the selection rather than hold data (TARGETS, MULTIPLE, TIMESTAMP,
// DELETE, SAVE_TARGETS, INSERT_*) are not kept; targets the owner refuses are left out. Data larger
// than a quarter of the X server's largest request is read in pieces (INCR).
//
// Threads: SnapshotClipboard opens a connection per call and may be called from any thread.
#ifndef X11DESKTOP_CLIPBOARD_SNAPSHOT_H_
#define X11DESKTOP_CLIPBOARD_SNAPSHOT_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "x11desktop/clipboard.h"

namespace x11desktop {

// The most a snapshot keeps: larger content is not kept at all, rather than in part.
inline constexpr size_t kClipboardKeepLimit = size_t{64} << 20;

// What the clipboard held when the snapshot was taken.
struct ClipboardSnapshot {
  enum class State {
    kNoOwner,  // nobody owned the CLIPBOARD: restoring leaves it without an owner
    kKept,     // `contents` holds every target's data
    kNotKept,  // the content could not be kept; `reason` says why, as a sentence
  };
  State state = State::kNoOwner;
  ClipboardContents contents;
  std::string reason;
};

// Reads everything the CLIPBOARD's owner offers, within `limit` bytes in all. `timeout` applies to
// each answer; an owner that lets one pass is given up on (kNotKept), so that a hung application
// costs one timeout, not one per target. Connects to `display` (nullptr: $DISPLAY).
ClipboardSnapshot SnapshotClipboard(const char* display = nullptr,
                                    size_t limit = kClipboardKeepLimit,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace x11desktop

#endif  // X11DESKTOP_CLIPBOARD_SNAPSHOT_H_
