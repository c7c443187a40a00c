// The session's directives on the real X11 desktop. They replace those that arrange and observe the
// simulated desktop:
//
//   start <program> [args...]   starts a real program and waits until its window is active
//   quit <app>                  ends a program the session started
//   focus <app>                 activates an application's window through the window manager
//   clipboard <text>            owns the CLIPBOARD selection with the text
//   hold <keys>...              presses modifier keys through XTEST (command is Super)
//   show apps                   the applications with windows, * before the active one
//   show document [app]         the text of an editor: select all and copy in it, then read it
//   show clipboard              what the CLIPBOARD's owner holds
//   screenshot <file.png>       the root window as the user sees it
//
// An <app> is a process id, an application id or a name. The directives that only the simulated
// desktop has (refuse, screens, focus none, show input, screenshot at/region) fail with
// "<directive> needs the simulated desktop"; the others (permission, show permissions, show
// windows, send, ask-permissions, help) work as they do there.
#ifndef ENGINE_X11_X11_DIRECTIVES_H_
#define ENGINE_X11_X11_DIRECTIVES_H_

#include <string>

namespace engine {

// Presses (`down`) or lets go of the keys of `shortcut` ("Ctrl+Alt+Space") through XTEST, as a user
// holding them would: the modifiers, then the key; on the way up, the key, then the modifiers.
// False with `*error` when the text is no shortcut or the keyboard cannot be reached. Any thread.
bool SendShortcutKeys(const std::string& shortcut, bool down, std::string* error);

// Installs the directives above for the sessions that run after this call. Main thread, before any
// session starts.
void AddX11Directives();

}  // namespace engine

#endif  // ENGINE_X11_X11_DIRECTIVES_H_
