// The completion handle on its own: exactly one answer, whatever the order of operations.
#include "rpc/callback.h"

#include <google/protobuf/empty.pb.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/answer_log.h"

namespace kz::testing {
namespace {

using google::protobuf::Empty;
using google::protobuf::StringValue;
using kz::rpc::Callback;

TEST(CallbackTest, CompleteThenRejectSendsOnlyTheReply) {
  {
    Callback<StringValue> callback(1, &AnswerLog::Reply, &AnswerLog::Reject);
    StringValue response;
    response.set_value("done");
    std::move(callback).Complete(response);
    std::move(callback).Reject("too late");
    std::move(callback).Complete(response);
  }
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].replied);
  EXPECT_EQ(answers[0].payload, std::string("\x0a\x04"
                                            "done",
                                            6));
}

TEST(CallbackTest, IsMadeFromAnswerFunctionsTheCallerKeeps) {
  const kz::rpc::ReplyFunction reply = &AnswerLog::Reply;
  const kz::rpc::RejectFunction reject = &AnswerLog::Reject;
  { Callback<Empty> callback(3, reply, reject); }
  ASSERT_TRUE(reply);  // copied in, not taken
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].payload, "RPC canceled: callback destroyed without completion.");
}

// Answer functions hold a plain function pointer or any other callable; an empty std::function is
// no function, so a handle made from one cannot answer and says nothing when dropped.
TEST(CallbackTest, AnswersThroughAnyCallable) {
  std::vector<std::string> heard;
  kz::rpc::ReplyFunction reply = [&heard](uint64_t id, const char* /*data*/, size_t len) {
    heard.push_back("reply " + std::to_string(id) + " " + std::to_string(len));
  };
  kz::rpc::RejectFunction reject = [&heard](uint64_t id, const char* error) {
    heard.push_back("reject " + std::to_string(id) + " " + error);
  };
  const kz::rpc::RejectFunction copied = reject;
  {
    Callback<Empty> completed(1, reply, reject);
    std::move(completed).Complete(Empty());
  }
  { Callback<Empty> dropped(2, std::move(reply), copied); }
  EXPECT_EQ(heard,
            (std::vector<std::string>{
                "reply 1 0", "reject 2 RPC canceled: callback destroyed without completion."}));

  const kz::rpc::RejectFunction none = std::function<void(uint64_t, const char*)>();
  EXPECT_FALSE(none);
  { Callback<Empty> silent(3, &AnswerLog::Reply, none); }
  EXPECT_TRUE(AnswerLog::Take().empty());
}

TEST(CallbackTest, RejectThenCompleteSendsOnlyTheRejection) {
  {
    Callback<Empty> callback(2, &AnswerLog::Reply, &AnswerLog::Reject);
    std::move(callback).Reject("");
    std::move(callback).Complete(Empty());
  }
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].replied);
  EXPECT_EQ(answers[0].payload, "");  // an empty text, not a null one
}

TEST(CallbackTest, EmptyResponseIsZeroBytes) {
  {
    Callback<Empty> callback(3, &AnswerLog::Reply, &AnswerLog::Reject);
    std::move(callback).Complete(Empty());
  }
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].replied);
  EXPECT_EQ(answers[0].payload.size(), 0u);
}

// Small responses are encoded on the stack, larger ones into a string: both arrive whole, also at
// the sizes where one way ends and the other begins.
TEST(CallbackTest, ResponsesOfEverySizeArriveWhole) {
  // StringValue of n characters: one tag byte, the length (two bytes from 128 on), the text.
  for (const size_t text_size :
       {size_t{1}, size_t{252}, size_t{253}, size_t{254}, size_t{100000}}) {
    SCOPED_TRACE(text_size);
    StringValue response;
    response.set_value(std::string(text_size, 'x'));
    const std::string expected = response.SerializeAsString();
    {
      Callback<StringValue> callback(5, &AnswerLog::Reply, &AnswerLog::Reject);
      std::move(callback).Complete(response);
    }
    std::vector<Answer> answers = AnswerLog::Take();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].replied);
    EXPECT_EQ(answers[0].payload, expected);
  }
}

TEST(CallbackTest, DroppedHandleCancelsOnce) {
  { Callback<Empty> callback(4, &AnswerLog::Reply, &AnswerLog::Reject); }
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 4u);
  EXPECT_EQ(answers[0].payload, "RPC canceled: callback destroyed without completion.");
}

// Threads that answer one handle at once, released together once all of them have started, so
// that their answers meet: one answer per call, whichever wins.
TEST(CallbackTest, RacingAnswersAnswerExactlyOnce) {
  constexpr uint64_t kCalls = 200;
  constexpr int kThreads = 4;
  for (uint64_t id = 0; id < kCalls; ++id) {
    Callback<Empty> callback(id, &AnswerLog::Reply, &AnswerLog::Reject);
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        started.fetch_add(1);
        while (started.load() < kThreads) std::this_thread::yield();
        if (t % 2 == 0) {
          std::move(callback).Complete(Empty());
        } else {
          std::move(callback).Reject("raced");
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  std::vector<Answer> answers = AnswerLog::Take();
  ASSERT_EQ(answers.size(), kCalls);
  for (uint64_t id = 0; id < kCalls; ++id) EXPECT_EQ(answers[id].id, id);
}

}  // namespace
}  // namespace kz::testing
