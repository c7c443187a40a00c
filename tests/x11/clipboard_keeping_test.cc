// Keeping the user's clipboard while Ondrel borrows it: what another client offered (xclip with a
// text or a PNG, an editor with its many targets) is read whole, Ondrel's text is offered and
// fetched, and afterwards the other client's data is offered again byte for byte. And an offer's
// fetch is confirmed with the client that fetched it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "clipboard_fixture.h"
#include "test_desktop.h"
#include "x11desktop/clipboard.h"
#include "x11desktop/clipboard_snapshot.h"

namespace x11desktop::testing {
namespace {

using State = ClipboardSnapshot::State;

// A real PNG picture of `width` x `height` pixels, with a pattern that compresses poorly at size.
std::string Png(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < stride; ++x) {
      seed = seed * 1103515245 + 12345;
      pixels[y * stride + x] = static_cast<unsigned char>(seed >> 16);
    }
  }
  cairo_surface_mark_dirty(surface);
  std::string png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

class ClipboardKeepingTest : public ClipboardFixture {
 protected:
  // Ondrel borrows the clipboard as a dictation does: offers its text, which a reader fetches.
  void BorrowForDictation() {
    ASSERT_TRUE(owner_->Offer("Meet at the station at nine.").ok());
    auto read = ReadClipboard();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(*read, "Meet at the station at nine.");
  }

  xcb_window_t SelectionOwner() {
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    EXPECT_TRUE(connection().InternAtoms({{"CLIPBOARD", &clipboard}}).ok());
    XcbPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection().xcb(), xcb_get_selection_owner(connection().xcb(), clipboard), nullptr));
    return owner != nullptr ? owner->owner : XCB_NONE;
  }
};

TEST_F(ClipboardKeepingTest, WhatXclipOfferedIsOfferedAgainByteForByte) {
  struct Case {
    const char* label;
    std::string target;
    std::string data;
  };
  const std::string text = "The user's own words. Caf\xc3\xa9 \xe2\x9c\x93\n";
  const Case cases[] = {
      {"text", "UTF8_STRING", text},
      {"PNG", "image/png", Png(64, 48)},
      // Larger than one property: read and offered again in pieces.
      {"PNG in pieces", "image/png", Png(1200, 1200)},
  };
  ASSERT_GT(cases[2].data.size(), owner_->incremental_threshold());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto xclip = OwnWithXclip(c.data, c.target);
    ASSERT_NE(xclip, nullptr);

    ClipboardSnapshot snapshot = SnapshotClipboard();
    ASSERT_EQ(snapshot.state, State::kKept) << snapshot.reason;
    ASSERT_EQ(snapshot.contents.size(), 1u);  // xclip offers one target, besides TARGETS
    EXPECT_EQ(snapshot.contents[0].target, c.target);
    EXPECT_TRUE(snapshot.contents[0].data == c.data);

    BorrowForDictation();
    Status restored = owner_->Restore(std::move(snapshot));
    ASSERT_TRUE(restored.ok()) << restored.error();
    xclip.reset();  // only Ondrel can answer now
    const std::string read = ReadWithXclip(c.target);
    EXPECT_EQ(read.size(), c.data.size());
    EXPECT_TRUE(read == c.data) << "the restored data differs";
  }
}

TEST_F(ClipboardKeepingTest, AnEditorsCopyKeepsEveryTarget) {
  Started editor = Start(Mousepad());
  ASSERT_NE(editor.window, XCB_NONE);
  for (char letter : std::string("typed")) {
    ASSERT_TRUE(keyboard().SendChord({}, static_cast<Keysym>(letter)).ok());
  }
  // The editor copies what it holds.
  ASSERT_TRUE(owner_->Offer("before the editor's copy").ok());
  const Keysym control[] = {kKeysymControlL};
  ASSERT_TRUE(keyboard().SendChord(control, kKeysymA).ok());
  (void)applications().Ping(editor.window, After(std::chrono::seconds(2)));
  ASSERT_TRUE(keyboard().SendChord(control, kKeysymC).ok());
  ASSERT_TRUE(owner_->WaitUntilLost(After(kPatience))) << "the editor copied nothing";
  const std::string copied = ReadWithXclip("UTF8_STRING");
  ASSERT_FALSE(copied.empty());

  ClipboardSnapshot snapshot = SnapshotClipboard();
  ASSERT_EQ(snapshot.state, State::kKept) << snapshot.reason;
  EXPECT_GE(snapshot.contents.size(), 2u);
  for (const ClipboardItem& item : snapshot.contents) {
    EXPECT_NE(item.target, "TARGETS");
    EXPECT_NE(item.target, "TIMESTAMP");
    EXPECT_NE(item.target, "MULTIPLE");
  }
  const ClipboardContents kept = snapshot.contents;

  BorrowForDictation();
  ASSERT_TRUE(owner_->Restore(std::move(snapshot)).ok());
  // Every target the editor offered reads back as it was, with the editor out of the way.
  editor.program->Terminate(After(kPatience));
  ClipboardSnapshot again = SnapshotClipboard();
  ASSERT_EQ(again.state, State::kKept) << again.reason;
  EXPECT_EQ(again.contents, kept);
  EXPECT_EQ(ReadWithXclip("UTF8_STRING"), copied);
}

TEST_F(ClipboardKeepingTest, AClipboardWithoutAnOwnerIsLeftWithoutOne) {
  {
    auto gone = ClipboardOwner::Create();
    ASSERT_TRUE(gone.ok());
    ASSERT_TRUE((*gone)->Offer("gone soon").ok());
  }  // its connection closes, and the selection goes with it
  ClipboardSnapshot snapshot = SnapshotClipboard();
  EXPECT_EQ(snapshot.state, State::kNoOwner);
  BorrowForDictation();
  ASSERT_TRUE(owner_->Restore(snapshot).ok());
  EXPECT_EQ(SelectionOwner(), XCB_NONE);
  EXPECT_FALSE(owner_->owned());
  EXPECT_FALSE(ReadClipboard().ok());

  // A client that copied something after Ondrel's offer keeps the clipboard.
  BorrowForDictation();
  auto xclip = OwnWithXclip("copied meanwhile", "UTF8_STRING");
  ASSERT_NE(xclip, nullptr);
  ASSERT_TRUE(owner_->Restore(snapshot).ok());
  EXPECT_EQ(ReadWithXclip("UTF8_STRING"), "copied meanwhile");
}

TEST_F(ClipboardKeepingTest, ContentBeyondTheLimitIsNotKeptAndSaysSo) {
  auto xclip = OwnWithXclip(std::string(3 << 20, 'a'), "UTF8_STRING");
  ASSERT_NE(xclip, nullptr);
  ClipboardSnapshot snapshot = SnapshotClipboard(nullptr, size_t{2} << 20);
  EXPECT_EQ(snapshot.state, State::kNotKept);
  EXPECT_TRUE(snapshot.contents.empty());
  EXPECT_EQ(snapshot.reason,
            "The clipboard held more than 2 MiB, too much to keep, so it was not kept.");

  // Restoring it leaves Ondrel's text where it is and says why.
  BorrowForDictation();
  Status restored = owner_->Restore(snapshot);
  EXPECT_FALSE(restored.ok());
  EXPECT_EQ(restored.error(), snapshot.reason);
  EXPECT_EQ(*ReadClipboard(), "Meet at the station at nine.");
}

TEST_F(ClipboardKeepingTest, OfferedDataIsCheckedBeforeItIsOffered) {
  EXPECT_FALSE(owner_->Offer(ClipboardContents{}).ok());
  EXPECT_FALSE(owner_->Offer(ClipboardContents{{"x-odd", "x-odd", 32, "abcde"}}).ok());
  EXPECT_FALSE(owner_->Offer(ClipboardContents{{"x-odd", "x-odd", 12, "ab"}}).ok());
  // 16- and 32-bit data goes out as it came in, also in pieces, which end on whole units.
  std::string many_longs((owner_->incremental_threshold() / 4 + 1000) * 4, '\0');
  for (size_t i = 0; i < many_longs.size(); ++i) many_longs[i] = static_cast<char>(i % 251);
  const ClipboardContents wide = {{"x-words", "x-words", 16, std::string("\x01\x02\x03\x04", 4)},
                                  {"x-longs", "INTEGER", 32, std::string("\x05\x06\x07\x08", 4)},
                                  {"x-many-longs", "CARDINAL", 32, many_longs}};
  ASSERT_TRUE(owner_->Offer(wide).ok());
  ClipboardSnapshot snapshot = SnapshotClipboard();
  ASSERT_EQ(snapshot.state, State::kKept) << snapshot.reason;
  EXPECT_EQ(snapshot.contents, wide);
}

TEST_F(ClipboardKeepingTest, AFetchIsConfirmedWithTheClientThatAsked) {
  for (const TestApp* app : {&Mousepad(), &FeatherPad()}) {
    SCOPED_TRACE(app->label);
    Started editor = Start(*app);
    ASSERT_NE(editor.window, XCB_NONE);
    ASSERT_TRUE(owner_->Offer("Pasted by the editor.").ok());
    // Asking for the targets alone is no fetch.
    EXPECT_FALSE(ReadWithXclip("TARGETS").empty());
    EXPECT_FALSE(owner_->WaitForFetch(Clock::now()).has_value());

    ASSERT_TRUE(keyboard().Paste().ok());
    std::optional<ClipboardFetch> fetch = owner_->WaitForFetch(After(kPatience));
    ASSERT_TRUE(fetch.has_value()) << "the editor did not fetch the text";
    EXPECT_NE(fetch->requestor, XCB_NONE);
    EXPECT_EQ(fetch->pid, std::optional<pid_t>(editor.program->pid()));
    editor.program->Terminate(After(kPatience));
  }

  // A client whose windows name no process (this test's reader, xclip) is known all the same.
  ASSERT_TRUE(owner_->Offer("Read by a reader.").ok());
  ASSERT_TRUE(ReadClipboard().ok());
  std::optional<ClipboardFetch> fetch = owner_->WaitForFetch(After(kPatience));
  ASSERT_TRUE(fetch.has_value());
  EXPECT_NE(fetch->requestor, XCB_NONE);
  EXPECT_EQ(fetch->pid, std::optional<pid_t>(getpid()));
}

}  // namespace
}  // namespace x11desktop::testing
