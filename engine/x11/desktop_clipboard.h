// The process's one owner of the X11 CLIPBOARD: the session's `clipboard` directive and the page's
// setClipboardText offer their text through it, so a session that reads a document back knows
// whether the editor has asked for the text a paste put there, and the dictation's paste learns
// that the application fetched it (paste_fetch.h). What the clipboard held before is kept, when the
// user wants it back, and offered again once the text was fetched.
//
// Threads: any; the owner answers requests on a thread of its own.
#ifndef ENGINE_X11_DESKTOP_CLIPBOARD_H_
#define ENGINE_X11_DESKTOP_CLIPBOARD_H_

#include <chrono>
#include <string>

#include "paste_fetch.h"
#include "x11desktop/clipboard.h"

namespace engine {

// The owner, connected to $DISPLAY on first use and kept until the process exits; nullptr with
// `*error` when it cannot connect.
x11desktop::ClipboardOwner* DesktopClipboard(std::string* error);

// Offers `text` on the CLIPBOARD, first keeping what another application offered there when
// KeepPreviousClipboard() says so; false with `*error` when the offer fails. Content too large or
// too slow to keep does not stop the offer: the paste's answer says it was not given back.
bool OfferDesktopClipboard(const std::string& text, std::string* error);

// Waits for an application to fetch the text offered last, then offers again what was kept.
PasteFetch AwaitDesktopPasteFetch(std::chrono::milliseconds timeout);

}  // namespace engine

#endif  // ENGINE_X11_DESKTOP_CLIPBOARD_H_
