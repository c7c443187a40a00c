#include "own_x_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "test_desktop.h"
#include "x11desktop/applications.h"
#include "x11desktop/desktop_entries.h"

namespace x11desktop::testing {

OwnXServer::OwnXServer() {
  quiet_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  char folder[] = "/tmp/x11-own-server.XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    ADD_FAILURE() << "cannot make a folder for the window manager";
    return;
  }
  home_ = folder;
  // Xvfb picks a free display and writes its number to standard output once it takes
  // connections.
  auto server = Program::Start(
      {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
      {}, quiet_);
  if (!server.ok()) {
    ADD_FAILURE() << server.error();
    return;
  }
  server_ = std::move(*server);
  const std::optional<std::string> number = server_->ReadLine(After(kPatience));
  if (!number || number->empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return;
  }
  const std::string display = ":" + *number;
  auto window_manager = Program::Start(
      {"openbox", "--sm-disable"},
      {"DISPLAY=" + display, "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config"}, quiet_);
  if (!window_manager.ok()) {
    ADD_FAILURE() << window_manager.error();
    return;
  }
  window_manager_ = std::move(*window_manager);
  auto connection = Connection::Open(display.c_str());
  if (!connection.ok()) {
    ADD_FAILURE() << connection.error();
    return;
  }
  auto applications = Applications::Create(**connection, DesktopEntryIndex::Load({}));
  if (!applications.ok()) {
    ADD_FAILURE() << applications.error();
    return;
  }
  if (Status managed = (*applications)->WaitForWindowManager(After(kPatience)); !managed.ok()) {
    ADD_FAILURE() << managed.error();
    return;
  }
  display_ = display;
}

OwnXServer::~OwnXServer() {
  window_manager_.reset();
  server_.reset();
  if (!home_.empty()) std::filesystem::remove_all(home_);
  if (quiet_ >= 0) close(quiet_);
}

void OwnXServer::Kill() {
  if (server_ == nullptr) return;
  kill(server_->pid(), SIGKILL);
  EXPECT_TRUE(server_->Wait(After(kPatience)).has_value()) << "Xvfb did not end";
}

}  // namespace x11desktop::testing
