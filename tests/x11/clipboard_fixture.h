// The fixture of the clipboard tests: a clipboard owner of the test's own, and xclip, another real
// client, to own the CLIPBOARD or read it.
//
// Threads: the test's thread only.
#ifndef TESTS_X11_CLIPBOARD_FIXTURE_H_
#define TESTS_X11_CLIPBOARD_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_desktop.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/programs.h"

namespace x11desktop::testing {

class ClipboardFixture : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    auto owner = ClipboardOwner::Create();
    ASSERT_TRUE(owner.ok()) << owner.error();
    owner_ = std::move(*owner);
    quiet_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  void TearDown() override {
    if (quiet_ >= 0) close(quiet_);
    DesktopTest::TearDown();
  }

  // Starts xclip owning the CLIPBOARD with `data`, as `target` when one is named (else as xclip
  // offers text); returns once it has taken the clipboard from owner_.
  std::unique_ptr<Program> OwnWithXclip(const std::string& data, const std::string& target = "") {
    EXPECT_TRUE(owner_->Offer("before xclip").ok());
    const std::string path = home() + "/xclip-input";
    std::ofstream(path, std::ios::binary) << data;
    auto xclip = Program::Start(
        WithTarget({"xclip", "-selection", "clipboard", "-quiet"}, target, {"-i", path}), {},
        quiet_);
    EXPECT_TRUE(xclip.ok()) << xclip.error();
    EXPECT_TRUE(owner_->WaitUntilLost(After(kPatience))) << "xclip did not take the clipboard";
    return xclip.ok() ? std::move(*xclip) : nullptr;
  }

  // What `xclip -o` gives of the CLIPBOARD, for `target` when one is named.
  std::string ReadWithXclip(const std::string& target = "") {
    auto xclip = Program::Start(WithTarget({"xclip", "-selection", "clipboard"}, target, {"-o"}),
                                {}, quiet_);
    if (!xclip.ok()) return "<" + xclip.error() + ">";
    std::string data = (*xclip)->ReadOutput(After(kPatience));
    EXPECT_EQ((*xclip)->Wait(After(kPatience)), std::optional<int>(0)) << target;
    return data;
  }

  std::unique_ptr<ClipboardOwner> owner_;
  int quiet_ = -1;  // /dev/null, for xclip's standard error

 private:
  // `before`, then `-t target` when a target is named, then `after`.
  static std::vector<std::string> WithTarget(std::vector<std::string> before,
                                             const std::string& target,
                                             const std::vector<std::string>& after) {
    if (!target.empty()) before.insert(before.end(), {"-t", target});
    before.insert(before.end(), after.begin(), after.end());
    return before;
  }
};

}  // namespace x11desktop::testing

#endif  // TESTS_X11_CLIPBOARD_FIXTURE_H_
