// Puts the library's process-wide transport back to its start state before every test of a binary
// that links ondrel_test_main, so that tests run whole in one process, in any order, see no
// service, host function, request id or pending call that an earlier test left behind. The
// recording host (FakeHost, AnswerLog) is cleared with it.
#ifndef TESTS_SUPPORT_CLEAN_TRANSPORT_H_
#define TESTS_SUPPORT_CLEAN_TRANSPORT_H_

#include <gtest/gtest.h>

namespace kz::testing {

// A gtest listener that cleans up at the start of every test.
class CleanTransportBetweenTests : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override;
};

}  // namespace kz::testing

#endif  // TESTS_SUPPORT_CLEAN_TRANSPORT_H_
