/*
 * Runs child programs with their standard output on a pipe and follows them until they end. Start
 * spawns the program with the caller's environment entries replacing inherited ones of the same
 * name, and keeps the pid, a pidfd and the pipe's read end. Wait, Terminate and the destructor
 * reap the child with waitpid, sleeping on the pidfd between tries. ReadMore, ReadOutput and
 * ReadLine fill and drain one shared buffer of output.
 */
#include "x11desktop/programs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace x11desktop {
namespace {

int PollMilliseconds(Deadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Rounds up so poll never wakes before the deadline. With 2.7 ms left the count is 2 and poll
  // gets 3. A past deadline gives 0, which only checks.
  return left <= 0 ? 0 : static_cast<int>(left) + 1;
}

}  // namespace

Result<std::unique_ptr<Program>> Program::Start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment,
                                                int standard_error, int standard_input) {
  if (argv.empty()) return Result<std::unique_ptr<Program>>::Error("no program to start");
  int output[2];
  // Close-on-exec keeps both ends out of the child, except the copy that dup2 puts on its standard
  // output. The parent closes its own write end below, so reading sees end of file once the
  // child's copies close.
  if (pipe2(output, O_CLOEXEC) != 0) {
    return Result<std::unique_ptr<Program>>::Error(std::string("pipe: ") + std::strerror(errno));
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) env_storage.emplace_back(*e);
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    // An entry replaces every inherited one that starts with its name and '='. So PATH=/x drops
    // the inherited PATH=... but keeps PATHEXT=...
    std::erase_if(env_storage, [&](const std::string& e) { return e.starts_with(name); });
    env_storage.push_back(entry);
  }
  std::vector<char*> env;
  for (std::string& e : env_storage) env.push_back(e.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  if (standard_error >= 0)
    posix_spawn_file_actions_adddup2(&actions, standard_error, STDERR_FILENO);
  if (standard_input >= 0) posix_spawn_file_actions_adddup2(&actions, standard_input, STDIN_FILENO);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (error != 0) {
    close(output[0]);
    return Result<std::unique_ptr<Program>>::Error("cannot start " + argv[0] + ": " +
                                                   std::strerror(error));
  }
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return std::unique_ptr<Program>(new Program(pid, pidfd, output[0]));
}

Program::~Program() {
  if (!exit_status_) {
    // The child gets SIGTERM and one second to end, then SIGKILL and up to five more seconds to be
    // reaped, before the descriptors close.
    if (!Terminate(After(std::chrono::seconds(1)))) {
      kill(pid_, SIGKILL);
      Wait(After(std::chrono::seconds(5)));
    }
  }
  if (pidfd_ >= 0) close(pidfd_);
  if (output_fd_ >= 0) close(output_fd_);
}

std::optional<int> Program::Wait(Deadline deadline) {
  if (exit_status_) return exit_status_;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child killed by a signal reports 128 plus the signal's number, so SIGTERM (15) gives
      // 143. The status is kept, so later calls return it without calling waitpid.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline || pidfd_ < 0) return std::nullopt;
    pollfd fd{pidfd_, POLLIN, 0};
    poll(&fd, 1, PollMilliseconds(deadline));
  }
}

std::optional<int> Program::Terminate(Deadline deadline) {
  if (!exit_status_) kill(pid_, SIGTERM);
  return Wait(deadline);
}

// Appends one read's bytes to the buffer and returns true. It returns false on timeout, and also
// on end of file or a read error; in those cases the pipe is closed and every later call returns
// false at once.
bool Program::ReadMore(Deadline deadline) {
  char buffer[4096];
  while (output_fd_ >= 0) {
    pollfd fd{output_fd_, POLLIN, 0};
    const int ready = poll(&fd, 1, PollMilliseconds(deadline));
    if (ready == 0) return false;
    if (ready < 0 && errno == EINTR) continue;
    const ssize_t n = read(output_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(output_fd_);
      output_fd_ = -1;
      return false;
    }
    read_.append(buffer, static_cast<size_t>(n));
    return true;
  }
  return false;
}

std::string Program::ReadOutput(Deadline deadline) {
  while (ReadMore(deadline)) {
  }
  return std::exchange(read_, std::string());
}

std::optional<std::string> Program::ReadLine(Deadline deadline) {
  for (;;) {
    if (const size_t end = read_.find('\n'); end != std::string::npos) {
      std::string line = read_.substr(0, end);
      read_.erase(0, end + 1);
      return line;
    }
    if (!ReadMore(deadline)) return std::nullopt;
  }
}

Result<ProgramWithWindow> StartWithWindow(Applications& applications,
                                          const std::vector<std::string>& argv, Deadline deadline,
                                          const std::vector<std::string>& environment,
                                          int standard_error) {
  auto program = Program::Start(argv, environment, standard_error);
  if (!program.ok()) return program.status();
  auto window = applications.WaitForWindowOf((*program)->pid(), deadline);
  // Returning here destroys the started program, and its destructor terminates it.
  if (!window.ok()) return Result<ProgramWithWindow>::Error(argv[0] + ": " + window.error());
  return ProgramWithWindow{std::move(*program), *window};
}

}  // namespace x11desktop
