#include "support/clean_transport.h"

#include "rpc/transport.h"
#include "support/answer_log.h"
#include "support/fake_host.h"

namespace kz::testing {

void CleanTransportBetweenTests::OnTestStart(const ::testing::TestInfo& /*test*/) {
  kz::rpc::Transport::GetInstance()->ResetForTesting();
  FakeHost::Reset();
  AnswerLog::Take();
}

}  // namespace kz::testing
