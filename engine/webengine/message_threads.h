// Where the threads that carry the page's calls run. A call through the web channel passes four
// threads in turn and back: the renderer's main thread (the page's script) hands it to the
// renderer's I/O thread, which writes it to the browser's I/O thread, which hands it to the
// browser's main thread (the host object, the library's main queue); the answer goes back the same
// way. Each hand-off wakes the next thread. Where waking a thread on another CPU is slow (a virtual
// machine wakes an idle CPU through its hypervisor), those wake-ups are most of what a small call
// costs; kept on one CPU, each hand-off is a switch on that CPU. Every other thread of the engine
// (raster, compositing, the thread pools) stays free to run anywhere.
//
// Threads: any thread; the functions read /proc and ask the kernel, and keep no state. A thread
// started later by a kept thread inherits its one CPU, as threads inherit their creator's CPUs.
#ifndef ENGINE_WEBENGINE_MESSAGE_THREADS_H_
#define ENGINE_WEBENGINE_MESSAGE_THREADS_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The names Chromium gives the I/O threads of its browser and child processes, as the kernel keeps
// them (15 bytes).
inline constexpr std::string_view kBrowserIoThreadName = "Chrome_IOThread";
inline constexpr std::string_view kChildIoThreadName = "Chrome_ChildIOT";

// One thread that carries the page's calls, and what it is ("browser main", "renderer I/O", ...).
struct MessageThread {
  pid_t thread = 0;
  std::string role;
};

// How the window mode places the message threads, from ONDREL_MESSAGE_THREADS: "shared" (the
// default) keeps them on one CPU, "spread" leaves them to the scheduler.
enum class MessageThreadPlacement { kShared, kSpread };

// The placement `value` asks for (unset or empty: shared). Anything else is shared, with a
// `warning` that says so.
MessageThreadPlacement MessageThreadPlacementFrom(const char* value, std::string* warning);

// Adds the main thread of `process` and its thread named `io_thread_name` to `threads`, as
// "<role> main" and "<role> I/O". False, with `error`, when the process is gone or has no such
// thread.
bool FindMessageThreads(pid_t process, std::string_view io_thread_name, std::string_view role,
                        std::vector<MessageThread>* threads, std::string* error);

// The message threads of this process (the browser) and of its page's `renderer` process, in the
// order a call passes them going out.
bool FindPageMessageThreads(pid_t renderer, std::vector<MessageThread>* threads,
                            std::string* error);

// Restricts every one of `threads` to the CPU the calling thread runs on now, which `cpu` gets.
// False, with `error`, when the kernel refuses one (those before it stay restricted).
bool KeepOnOneCpu(const std::vector<MessageThread>& threads, int* cpu, std::string* error);

// The CPUs the kernel lets `thread` run on, as it lists them ("0-3", "1"); empty when the thread
// is gone.
std::string AllowedCpus(pid_t thread);

}  // namespace engine

#endif  // ENGINE_WEBENGINE_MESSAGE_THREADS_H_
