// CATransaction: layer changes are grouped into transactions. The main thread has an implicit one
// that the run loop commits at the end of each turn (after each main-queue task); every animation
// added during it without a begin time of its own gets one begin time, the commit's, so animations
// added together run in step. Until then such an animation's begin time reads 0 and it is not
// running yet.
//
// Threads: main thread only, like the layers.
#ifndef STANDIN_INCLUDE_QUARTZCORE_CATRANSACTION_H_
#define STANDIN_INCLUDE_QUARTZCORE_CATRANSACTION_H_

class CATransaction {
 public:
  // Commits the implicit transaction now instead of at the end of the run loop's turn.
  static void flush();

  CATransaction() = delete;
};

#endif  // STANDIN_INCLUDE_QUARTZCORE_CATRANSACTION_H_
