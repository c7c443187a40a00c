// Clipboard texts of every size between the owner, the reader and xclip, another real client:
// texts larger than one property travel incrementally both ways, and the clipboard keeps
// working after the X server closed the owner's connection.
#include <gtest/gtest.h>

#include <string>

#include "clipboard_fixture.h"
#include "test_desktop.h"
#include "x11desktop/clipboard.h"

namespace x11desktop::testing {
namespace {

class ClipboardTransferTest : public ClipboardFixture {
 protected:
  // `size` bytes of numbered lines with accented letters, so that a piece lost, repeated or out of
  // order shows.
  static std::string Text(size_t size) {
    std::string text;
    text.reserve(size + 32);
    for (size_t line = 0; text.size() < size; ++line) {
      text += "line " + std::to_string(line) + " caf\xc3\xa9\n";
    }
    text.resize(size, 'x');
    // No character cut in two at the end.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0)
      text.back() = 'x';
    return text;
  }
};

TEST_F(ClipboardTransferTest, TextsOfEverySizeGoBothWays) {
  const size_t threshold = owner_->incremental_threshold();
  ASSERT_GE(threshold, 4096u);
  struct Case {
    const char* label;
    size_t size;
  };
  const Case cases[] = {
      {"small", 1000},
      {"just below the threshold", threshold - 1},
      {"at the threshold", threshold},
      {"just above the threshold", threshold + 1},
      {"20 MiB", size_t{20} << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = Text(c.size);

    ASSERT_TRUE(owner_->Offer(text).ok());
    auto read = ReadClipboard();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(*read == text) << "read " << read->size() << " bytes of " << text.size();
    EXPECT_TRUE(owner_->WaitForTextRequest(After(kPatience)));
    const std::string xclip_read = ReadWithXclip();
    EXPECT_TRUE(xclip_read == text) << "xclip read " << xclip_read.size() << " bytes";

    auto xclip = OwnWithXclip(text);
    ASSERT_NE(xclip, nullptr);
    auto from_xclip = ReadClipboard();
    ASSERT_TRUE(from_xclip.ok()) << from_xclip.error();
    EXPECT_TRUE(*from_xclip == text) << "read " << from_xclip->size() << " bytes from xclip";
  }

  ASSERT_TRUE(owner_->Offer("an ordinary text after the large ones").ok());
  auto read = ReadClipboard();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "an ordinary text after the large ones");
  EXPECT_EQ(ReadWithXclip(), "an ordinary text after the large ones");
}

TEST_F(ClipboardTransferTest, AnOwnerWhoseConnectionTheServerClosedOffersAgain) {
  ASSERT_TRUE(owner_->Offer("first").ok());
  xcb_atom_t clipboard = XCB_ATOM_NONE;
  ASSERT_TRUE(connection().InternAtoms({{"CLIPBOARD", &clipboard}}).ok());
  XcbPtr<xcb_get_selection_owner_reply_t> holder(xcb_get_selection_owner_reply(
      connection().xcb(), xcb_get_selection_owner(connection().xcb(), clipboard), nullptr));
  ASSERT_NE(holder, nullptr);
  // The server closes the owner's connection, as it does after a request it cannot take.
  xcb_kill_client(connection().xcb(), holder->owner);
  ASSERT_TRUE(connection().Sync().ok());
  ASSERT_TRUE(owner_->WaitUntilLost(After(kPatience)));

  ASSERT_TRUE(owner_->Offer("second").ok());
  auto read = ReadClipboard();
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, "second");
}

}  // namespace
}  // namespace x11desktop::testing
