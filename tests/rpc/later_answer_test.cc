// A service may move its completion handle out of the method and answer later, from another thread:
// the call is still answered exactly once, the request stays readable until then, and a moved
// handle that is dropped still cancels the call. A moved-from handle is empty.
#include <google/protobuf/empty.pb.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "rpc/callback.h"
#include "rpc/rpc_test_service.h"
#include "rpc/transport.h"
#include "support/answer_log.h"

namespace kz::testing {
namespace {

using google::protobuf::Empty;
using google::protobuf::StringValue;

class LaterAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override { kz::rpc::RegisterService(&service_); }

  // Sends EchoLater with `text`; the service keeps its handle and returns unanswered.
  void InvokeEchoLater(uint64_t id, const std::string& text) {
    // The request bytes are gone once invoke returns, as the host's are.
    std::string payload = EncodedText(text);
    ::invoke(id, "RpcTestService", "EchoLater", payload.data(), payload.size(), &AnswerLog::Reply,
             &AnswerLog::Reject);
    payload.assign(payload.size(), '\0');
  }

  RpcTestService service_{"later:"};
};

TEST_F(LaterAnswerTest, AnswerFromAnotherThreadArrivesOnceAndReadsTheRequest) {
  InvokeEchoLater(1, "the request, still alive");
  EXPECT_TRUE(AnswerLog::ForId(1).empty());

  std::thread::id answering_thread;
  std::thread worker([&] {
    answering_thread = std::this_thread::get_id();
    for (auto& answer : service_.TakeLaterAnswers()) answer();
  });
  worker.join();

  std::vector<Answer> answers = AnswerLog::ForId(1);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0].replied);
  StringValue response;
  ASSERT_TRUE(response.ParseFromString(answers[0].payload));
  EXPECT_EQ(response.value(), "later:the request, still alive");
  EXPECT_EQ(answers[0].thread, answering_thread);
}

// The thread that dispatched a call whose handle was moved out goes on with calls of the same
// request type, which recycle their request messages: none of them may decode into the request the
// moved handle holds.
TEST_F(LaterAnswerTest, HeldRequestIsNotReusedByTheThreadsNextCalls) {
  InvokeEchoLater(5, "held by the moved handle");
  for (uint64_t id = 6; id < 9; ++id) {
    const std::string payload = EncodedText(std::string(64, static_cast<char>('a' + id)));
    ::invoke(id, "RpcTestService", "Echo", payload.data(), payload.size(), &AnswerLog::Reply,
             &AnswerLog::Reject);
  }
  for (auto& answer : service_.TakeLaterAnswers()) answer();

  std::vector<Answer> answers = AnswerLog::ForId(5);
  ASSERT_EQ(answers.size(), 1u);
  StringValue response;
  ASSERT_TRUE(response.ParseFromString(answers[0].payload));
  EXPECT_EQ(response.value(), "later:held by the moved handle");
}

// Likewise when the handle is first moved on another thread than the method's.
TEST_F(LaterAnswerTest, RequestGoesWithTheHandleToTheThreadThatFirstMovesIt) {
  const std::string held = EncodedText("held by a handle moved elsewhere");
  ::invoke(10, "RpcTestService", "EchoLaterFromElsewhere", held.data(), held.size(),
           &AnswerLog::Reply, &AnswerLog::Reject);
  const std::string next = EncodedText(std::string(64, 'n'));
  ::invoke(11, "RpcTestService", "Echo", next.data(), next.size(), &AnswerLog::Reply,
           &AnswerLog::Reject);
  for (auto& answer : service_.TakeLaterAnswers()) answer();

  std::vector<Answer> answers = AnswerLog::ForId(10);
  ASSERT_EQ(answers.size(), 1u);
  StringValue response;
  ASSERT_TRUE(response.ParseFromString(answers[0].payload));
  EXPECT_EQ(response.value(), "later:held by a handle moved elsewhere");
}

TEST_F(LaterAnswerTest, MovedHandleThatIsDroppedStillCancelsOnce) {
  InvokeEchoLater(2, "never answered");
  service_.TakeLaterAnswers().clear();
  std::vector<Answer> answers = AnswerLog::ForId(2);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].replied);
  EXPECT_EQ(answers[0].payload, "RPC canceled: callback destroyed without completion.");
}

TEST(MovedFromHandleTest, IsEmptyAndTheHandleItMovedToAnswersOnce) {
  {
    kz::rpc::Callback<Empty> original(3, &AnswerLog::Reply, &AnswerLog::Reject);
    kz::rpc::Callback<Empty> moved(std::move(original));
    std::move(original).Complete(Empty());  // NOLINT(bugprone-use-after-move): empty, does nothing
    std::move(original).Reject("ignored");  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(AnswerLog::ForId(3).empty());
    std::move(moved).Reject("from the moved handle");
  }
  std::vector<Answer> answers = AnswerLog::ForId(3);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].payload, "from the moved handle");
}

}  // namespace
}  // namespace kz::testing
