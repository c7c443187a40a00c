// The process's one owner of the X11 CLIPBOARD: the session's `clipboard` directive and the page's
// setClipboardText offer their text through it, so a session that reads a document back knows
// whether the editor has asked for the text a paste put there.
//
// Threads: any; the owner answers requests on a thread of its own.
#ifndef ENGINE_X11_DESKTOP_CLIPBOARD_H_
#define ENGINE_X11_DESKTOP_CLIPBOARD_H_

#include <string>

#include "x11desktop/clipboard.h"

namespace engine {

// The owner, connected to $DISPLAY on first use and kept until the process exits; nullptr with
// `*error` when it cannot connect.
x11desktop::ClipboardOwner* DesktopClipboard(std::string* error);

// Offers `text` on the CLIPBOARD; false with `*error` when that fails.
bool OfferDesktopClipboard(const std::string& text, std::string* error);

}  // namespace engine

#endif  // ENGINE_X11_DESKTOP_CLIPBOARD_H_
