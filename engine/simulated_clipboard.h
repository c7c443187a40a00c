// The simulated desktop's clipboard as the dictation's paste uses it (paste_fetch.h): the text put
// there by the page, the user's text kept and given back, an application's paste as the fetch.
//
// Threads: any; the functions share one lock.
#ifndef ENGINE_SIMULATED_CLIPBOARD_H_
#define ENGINE_SIMULATED_CLIPBOARD_H_

#include <chrono>
#include <string>

#include "paste_fetch.h"

namespace engine {

// Puts `text` on the simulated clipboard, first keeping what it held when KeepPreviousClipboard()
// says so. Never fails.
bool OfferSimulatedClipboard(const std::string& text, std::string* error);

// Waits until an application has pasted the text put there last, then puts back what was kept.
PasteFetch AwaitSimulatedPasteFetch(std::chrono::milliseconds timeout);

}  // namespace engine

#endif  // ENGINE_SIMULATED_CLIPBOARD_H_
