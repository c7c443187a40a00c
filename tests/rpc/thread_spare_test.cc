// The block a thread keeps for the next decoding adapter it makes.
#include "rpc/thread_spare.h"

#include <gtest/gtest.h>

#include <thread>

namespace kz::testing {
namespace {

TEST(ThreadSpareTest, ThreadHandsOutTheBlockItGaveBackLast) {
  using Spare = kz::rpc::ThreadSpare<48>;
  // On a thread of its own, whose spare starts empty and is freed when it ends.
  std::thread([] {
    void* first = Spare::Take();
    Spare::Give(first);
    void* again = Spare::Take();
    EXPECT_EQ(again, first);

    // Two blocks out at once: the second is a block of its own; when both come back, the thread
    // keeps one and frees the other.
    void* other = Spare::Take();
    EXPECT_NE(other, again);
    Spare::Give(again);
    Spare::Give(other);
    EXPECT_EQ(Spare::Take(), first);
    Spare::Give(first);
  }).join();
}

// A thread-exit destructor that runs after the thread's spare was reclaimed and still makes and
// drops a block (as one answering a call would): the block is freed, not kept where nothing frees
// it any more. The leak check of the sanitizer build tells.
TEST(ThreadSpareTest, BlockGivenBackAfterTheThreadEndedIsFreed) {
  using Spare = kz::rpc::ThreadSpare<40>;
  struct LateUser {
    bool made = false;
    ~LateUser() { Spare::Give(Spare::Take()); }
  };
  std::thread([] {
    // Made before the spare's reclaimer, so destroyed after it.
    thread_local LateUser late_user;
    late_user.made = true;
    Spare::Give(Spare::Take());
  }).join();
}

}  // namespace
}  // namespace kz::testing
