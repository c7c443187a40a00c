#include "webengine/message_threads.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

namespace engine {
namespace {

std::string TaskDirectory(pid_t process) { return "/proc/" + std::to_string(process) + "/task"; }

// The first line of a /proc file, without its line end; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The value of `key` in /proc/<thread>/status.
std::string StatusField(pid_t thread, std::string_view key) {
  std::ifstream status("/proc/" + std::to_string(thread) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == ':') {
      const size_t value = line.find_first_not_of(" \t", key.size() + 1);
      return value == std::string::npos ? std::string() : line.substr(value);
    }
  }
  return {};
}

}  // namespace

MessageThreadPlacement MessageThreadPlacementFrom(const char* value, std::string* warning) {
  const std::string_view asked = value == nullptr ? std::string_view() : std::string_view(value);
  if (asked == "spread") return MessageThreadPlacement::kSpread;
  if (!asked.empty() && asked != "shared") {
    *warning = "ONDREL_MESSAGE_THREADS is \"" + std::string(asked) +
               "\", which is neither \"shared\" nor \"spread\": keeping the message threads on "
               "one CPU";
  }
  return MessageThreadPlacement::kShared;
}

bool FindMessageThreads(pid_t process, std::string_view io_thread_name, std::string_view role,
                        std::vector<MessageThread>* threads, std::string* error) {
  // The process may end while its threads are read: nothing here throws.
  std::error_code failure;
  pid_t io_thread = 0;
  bool has_main = false;
  for (std::filesystem::directory_iterator entry(TaskDirectory(process), failure), end;
       !failure && entry != end; entry.increment(failure)) {
    const std::string name = entry->path().filename();
    const pid_t thread = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    if (thread == process) has_main = true;
    if (io_thread == 0 && FirstLine(entry->path() / "comm") == io_thread_name) io_thread = thread;
  }
  if (failure || !has_main) {
    *error = "process " + std::to_string(process) + " is gone";
    return false;
  }
  if (io_thread == 0) {
    *error = "process " + std::to_string(process) + " has no thread named " +
             std::string(io_thread_name);
    return false;
  }
  threads->push_back({process, std::string(role) + " main"});
  threads->push_back({io_thread, std::string(role) + " I/O"});
  return true;
}

bool FindPageMessageThreads(pid_t renderer, std::vector<MessageThread>* threads,
                            std::string* error) {
  std::vector<MessageThread> found;
  if (!FindMessageThreads(renderer, kChildIoThreadName, "renderer", &found, error) ||
      !FindMessageThreads(getpid(), kBrowserIoThreadName, "browser", &found, error)) {
    return false;
  }
  std::swap(found[2], found[3]);  // renderer main, renderer I/O, browser I/O, browser main
  threads->insert(threads->end(), found.begin(), found.end());
  return true;
}

bool KeepOnOneCpu(const std::vector<MessageThread>& threads, int* cpu, std::string* error) {
  const int here = sched_getcpu();
  if (here < 0) {
    *error = std::string("cannot tell which CPU this thread runs on: ") + std::strerror(errno);
    return false;
  }
  const size_t size = CPU_ALLOC_SIZE(here + 1);
  const auto free_set = [](cpu_set_t* set) { CPU_FREE(set); };
  const std::unique_ptr<cpu_set_t, decltype(free_set)> only(CPU_ALLOC(here + 1), free_set);
  if (only == nullptr) {
    *error = "cannot make a CPU set";
    return false;
  }
  CPU_ZERO_S(size, only.get());
  CPU_SET_S(here, size, only.get());
  for (const MessageThread& thread : threads) {
    if (sched_setaffinity(thread.thread, size, only.get()) != 0) {
      *error = "cannot keep the " + thread.role + " thread (" + std::to_string(thread.thread) +
               ") on CPU " + std::to_string(here) + ": " + std::strerror(errno);
      return false;
    }
  }
  *cpu = here;
  return true;
}

std::string AllowedCpus(pid_t thread) { return StatusField(thread, "Cpus_allowed_list"); }

}  // namespace engine
