// No exception crosses the C boundary, and a call that an exception ends is still answered exactly
// once: in words when nobody had answered it yet, not again when somebody had. Memory running out
// is the usual cause; a failing operator new makes it happen where a real shortage would.
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rpc/callback.h"
#include "rpc/request.h"
#include "rpc/rpc_test_service.h"
#include "rpc/transport.h"
#include "support/answer_log.h"
#include "support/failing_allocations.h"
#include "support/fake_host.h"

namespace kz::testing {
namespace {

using google::protobuf::StringValue;

struct InboundCase {
  const char* label;
  std::string request;
  size_t fail_allocations_from;  // SIZE_MAX: none fails
  bool replied;
  std::string answer;  // the rejection text, or the echoed text
};

TEST(ExceptionsTest, InboundCallsEndedByAnExceptionAreAnsweredOnceAndNothingIsThrown) {
  if (!AllocationsAreReplaced()) GTEST_SKIP() << "operator new cannot be replaced here";
  RpcTestService service("echo:");
  kz::rpc::RegisterService(&service);
  const InboundCase cases[] = {
      {"memory runs out while a 64 MiB request is decoded", EncodedText(std::string(64 << 20, 'r')),
       32 << 20, false, "RPC failed: out of memory."},
      {"the method throws before it answers", EncodedText(kThrowBeforeAnswering), SIZE_MAX, false,
       "RPC failed: the service method ended with an exception."},
      {"the method throws after it answered", EncodedText(kThrowAfterAnswering), SIZE_MAX, true,
       std::string("echo:") + kThrowAfterAnswering},
      {"memory runs out while the response is encoded", EncodedText(kAnswerWhileMemoryRunsOut),
       SIZE_MAX, false, "RPC failed: out of memory."},
  };
  uint64_t id = 0;
  for (const InboundCase& c : cases) {
    SCOPED_TRACE(c.label);
    ++id;
    {
      FailAllocationsFrom failing(c.fail_allocations_from);
      EXPECT_NO_THROW(::invoke(id, "RpcTestService", "Echo", c.request.data(), c.request.size(),
                               &AnswerLog::Reply, &AnswerLog::Reject));
    }
    std::vector<Answer> answers = AnswerLog::ForId(id);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].replied, c.replied);
    if (c.replied) {
      StringValue echoed;
      ASSERT_TRUE(echoed.ParseFromString(answers[0].payload));
      EXPECT_EQ(echoed.value(), c.answer);
    } else {
      EXPECT_EQ(answers[0].payload, c.answer);
    }
  }
}

TEST(ExceptionsTest, AppMainWhileMemoryRunsOutThrowsNothingAndALaterOneStartsTheServices) {
  if (!AllocationsAreReplaced()) GTEST_SKIP() << "operator new cannot be replaced here";
  {
    FailAllocationsFrom failing(0);
    EXPECT_NO_THROW(::AppMain());
  }
  ::AppMain();
  Answer answer = InvokeOnce(1, "RecordingOverlayService", "Hide", "");
  EXPECT_TRUE(answer.replied) << answer.payload;
}

TEST(ExceptionsTest, SecondAppMainMakesNothing) {
  if (!AllocationsAreReplaced()) GTEST_SKIP() << "operator new cannot be replaced here";
  ::AppMain();
  const size_t before = AllocationCount();
  ::AppMain();
  EXPECT_EQ(AllocationCount(), before);
}

TEST(ExceptionsTest, HostAnswersThatCannotBeDeliveredWholeReachTheCallerInWordsAndThrowNothing) {
  if (!AllocationsAreReplaced()) GTEST_SKIP() << "operator new cannot be replaced here";
  FakeHost::Install();
  std::vector<kz::rpc::Result<StringValue>> outcomes;
  auto collect = [&outcomes](kz::rpc::Result<StringValue> result) {
    outcomes.push_back(std::move(result));
  };
  kz::rpc::Request<StringValue, StringValue>("HostService", "Large", StringValue(), collect);
  kz::rpc::Request<StringValue, StringValue>(
      "HostService", "Throwing", StringValue(),
      [](kz::rpc::Result<StringValue>) { throw std::runtime_error("the caller gave up"); });
  std::vector<HostCall> calls = FakeHost::Calls();
  ASSERT_EQ(calls.size(), 2u);

  const std::string large_reply = EncodedText(std::string(64 << 20, 'h'));
  {
    FailAllocationsFrom failing(32 << 20);
    EXPECT_NO_THROW(calls[0].reply(calls[0].id, large_reply.data(), large_reply.size()));
  }
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_FALSE(outcomes[0].value.has_value());
  EXPECT_EQ(outcomes[0].error, "RPC failed: out of memory.");

  // The caller's own exception stops at the answer entry: the host may be C.
  EXPECT_NO_THROW(calls[1].reject(calls[1].id, "no"));
  EXPECT_NO_THROW(calls[0].reply(calls[0].id, nullptr, 0));  // answered already: ignored
  EXPECT_EQ(outcomes.size(), 1u);
}

}  // namespace
}  // namespace kz::testing
