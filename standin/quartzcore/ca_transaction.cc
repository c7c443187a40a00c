/*
 * Commits the implicit transaction: every animation queued since the last commit gets one shared
 * begin time, so those added in the same turn start together.
 */
#include <QuartzCore/CATransaction.h>

#include <utility>

#include "quartzcore/implicit_transaction.h"
#include "simulation/platform_state.h"

void quartzcore::ImplicitTransaction::Commit() {
  std::vector<objc::StrongRef<CAAnimation>> committing;
  // The swap leaves the queue empty. The local references keep the animations alive through the
  // loop even if their layers drop them.
  committing.swap(waiting);
  if (committing.empty()) return;
  const CFTimeInterval now = CACurrentMediaTime();
  for (CAAnimation* animation : committing) {
    // An animation given a begin time of its own after it was queued keeps that time.
    if (animation->beginTime() == 0) animation->setBeginTime(now);
  }
}

void CATransaction::flush() { standin::internal::CommitImplicitTransaction(); }

namespace standin::internal {

void CommitImplicitTransaction() { TheSimulatedPlatform().transaction.Commit(); }

}  // namespace standin::internal
