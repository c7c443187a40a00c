// The main thread's implicit Core Animation transaction: the animations added since the last
// commit that wait for their begin time. One instance, owned by the simulated platform
// (simulation/platform_state.h).
//
// Threads: main thread only.
#ifndef STANDIN_QUARTZCORE_IMPLICIT_TRANSACTION_H_
#define STANDIN_QUARTZCORE_IMPLICIT_TRANSACTION_H_

#include <QuartzCore/CAAnimation.h>
#include <objc/strong_ref.h>

#include <vector>

namespace quartzcore {

struct ImplicitTransaction {
  std::vector<objc::StrongRef<CAAnimation>> waiting;

  // Gives every waiting animation whose begin time is still 0 the same begin time: now.
  void Commit();
  // Back to a new process: nothing waits.
  void Reset() { waiting.clear(); }
};

}  // namespace quartzcore

namespace standin::internal {

// Commits the main thread's implicit transaction: the run loop calls it at the end of each turn.
// Main thread only.
void CommitImplicitTransaction();

}  // namespace standin::internal

#endif  // STANDIN_QUARTZCORE_IMPLICIT_TRANSACTION_H_
