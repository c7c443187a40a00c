#include "diagnostics_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace engine {
namespace {

// Written once by OpenDiagnosticsLog, before other threads read it.
std::atomic<int> log_descriptor{-1};

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

std::string DiagnosticsLogPath(const std::string& output_dir) {
  if (!output_dir.empty()) return output_dir + "/ondrel.log";
  std::string state_home;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state_home = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    state_home = std::string(home) + "/.local/state";
  } else {
    state_home = ".";
  }
  return state_home + "/ondrel/ondrel.log";
}

bool OpenDiagnosticsLog(const std::string& path, std::string* error) {
  std::error_code failure;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, failure);
  if (failure) {
    *error = "cannot create " + folder.string() + ": " + failure.message();
    return false;
  }
  // Closed on exec: a program that is to write into it gets it as its standard error by dup2.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  log_descriptor.store(fd, std::memory_order_release);
  return true;
}

int DiagnosticsLogDescriptor() { return log_descriptor.load(std::memory_order_acquire); }

void WriteDiagnostic(std::string_view text) {
  const int fd = DiagnosticsLogDescriptor();
  const int target = fd >= 0 ? fd : STDERR_FILENO;
  std::string line(text);
  line += '\n';
  WriteAll(target, line);
}

}  // namespace engine
