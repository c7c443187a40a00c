// What the dictation's paste needs of the desktop's clipboard beyond holding the transcript: the
// proof that the application fetched it, and the user's own clipboard given back afterwards.
//
// Before the transcript goes on the clipboard, what the clipboard held is kept (when the user wants
// it back); once an application has fetched the transcript, the kept content is offered again. An
// application that never fetches it leaves the transcript on the clipboard, where the user can
// still paste it.
//
// Threads: SetKeepPreviousClipboard and KeepPreviousClipboard from any thread; a PasteFetchWaiter
// blocks and runs on a worker thread, never the GUI thread.
#ifndef ENGINE_PASTE_FETCH_H_
#define ENGINE_PASTE_FETCH_H_

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace engine {

// What became of the text put on the clipboard last.
struct PasteFetch {
  // An application fetched it.
  bool fetched = false;
  // Its process, when the desktop says.
  std::optional<pid_t> fetcher;
  // The clipboard holds again what it held before the text went on it.
  bool clipboard_restored = false;
  // Why it does not, when it was meant to; empty otherwise.
  std::string restore_problem;
};

// Whether putting text on the clipboard keeps what it held, to give it back after the paste.
void SetKeepPreviousClipboard(bool keep);
bool KeepPreviousClipboard();

// Waits up to `timeout` for an application to fetch the text put on the clipboard last, then gives
// back what was kept.
using PasteFetchWaiter = PasteFetch (*)(std::chrono::milliseconds timeout);

}  // namespace engine

#endif  // ENGINE_PASTE_FETCH_H_
