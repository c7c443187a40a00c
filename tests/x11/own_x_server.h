// An X server of a test's own, managed by openbox, for tests that end it while a client runs: Xvfb
// on a free display, apart from the display the other tests share.
//
// Threads: the test's thread only.
#ifndef TESTS_X11_OWN_X_SERVER_H_
#define TESTS_X11_OWN_X_SERVER_H_

#include <memory>
#include <string>

#include "x11desktop/programs.h"

namespace x11desktop::testing {

class OwnXServer {
 public:
  // Starts Xvfb and openbox, and returns once the window manager manages the screen; adds a test
  // failure when that does not happen (ok() is false then).
  OwnXServer();
  ~OwnXServer();
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N", as DISPLAY names it.
  const std::string& display() const { return display_; }
  // Ends the server as a crash would (SIGKILL) and waits until it has gone; every client's
  // connection breaks.
  void Kill();

 private:
  int quiet_ = -1;  // /dev/null, for the programs' messages
  std::string home_;
  std::unique_ptr<Program> server_;
  std::unique_ptr<Program> window_manager_;
  std::string display_;
};

}  // namespace x11desktop::testing

#endif  // TESTS_X11_OWN_X_SERVER_H_
