// Programs started for a desktop session or a test: a child process with its standard output
// captured, ended when the handle goes away, and a wait for its first window.
//
// Threads: one thread at a time per Program.
#ifndef X11DESKTOP_PROGRAMS_H_
#define X11DESKTOP_PROGRAMS_H_

#include <sys/types.h>
#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "x11desktop/applications.h"
#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11desktop {

class Program {
 public:
  // Starts argv[0] (searched in PATH) with argv, standard output into a pipe this object reads,
  // standard error into `standard_error` and standard input from `standard_input` (-1: inherited);
  // `environment` entries ("NAME=value") are added to this process's.
  static Result<std::unique_ptr<Program>> Start(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment = {},
                                                int standard_error = -1, int standard_input = -1);
  // Ends the process (SIGTERM, then SIGKILL when it does not end within a second) unless it
  // ended already.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the process ends; its exit status (128 + signal when a signal ended it), or
  // nothing at the deadline.
  std::optional<int> Wait(Deadline deadline);
  // Sends SIGTERM and waits.
  std::optional<int> Terminate(Deadline deadline);
  // Everything the process wrote to standard output until it closed it, or until the deadline.
  std::string ReadOutput(Deadline deadline);
  // The next line of standard output, without its newline; nothing when the process closed it
  // first or the deadline passed (what was read stays for the next read).
  std::optional<std::string> ReadLine(Deadline deadline);

 private:
  Program(pid_t pid, int pidfd, int output_fd) : pid_(pid), pidfd_(pidfd), output_fd_(output_fd) {}
  // Appends what standard output has to `read_`, waiting until the deadline; false at its end or
  // the deadline.
  bool ReadMore(Deadline deadline);

  pid_t pid_;
  int pidfd_;
  int output_fd_;
  std::string read_;  // read from standard output, not yet returned
  std::optional<int> exit_status_;
};

// A started program with its first managed window.
struct ProgramWithWindow {
  std::unique_ptr<Program> program;
  xcb_window_t window = XCB_NONE;
};

// Starts a program (as Program::Start) and waits until the window manager manages a window whose
// _NET_WM_PID is the program's process id.
Result<ProgramWithWindow> StartWithWindow(Applications& applications,
                                          const std::vector<std::string>& argv, Deadline deadline,
                                          const std::vector<std::string>& environment = {},
                                          int standard_error = -1);

}  // namespace x11desktop

#endif  // X11DESKTOP_PROGRAMS_H_
