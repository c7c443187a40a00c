// Core Animation's clock.
#ifndef STANDIN_INCLUDE_QUARTZCORE_CABASE_H_
#define STANDIN_INCLUDE_QUARTZCORE_CABASE_H_

typedef double CFTimeInterval;

extern "C" {
// The media time in seconds: a monotonic clock that animations are timed against. Any thread.
CFTimeInterval CACurrentMediaTime(void);
}

#endif  // STANDIN_INCLUDE_QUARTZCORE_CABASE_H_
