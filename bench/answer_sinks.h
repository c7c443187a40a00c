// The host's answer functions for inbound calls the benchmarks make: a reply is taken and dropped,
// a rejection ends the run, since it would measure a different path.
#ifndef BENCH_ANSWER_SINKS_H_
#define BENCH_ANSWER_SINKS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "opaque.h"

namespace ondrel::bench {

// Takes the reply's bytes and does nothing with them.
inline void Sink(uint64_t id, const char* data, size_t len) {
  Opaque(id);
  Opaque(data);
  Opaque(len);
}

// No benchmark call may be rejected.
inline void FailOnReject(uint64_t id, const char* error) {
  std::fprintf(stderr, "call %llu rejected: %s\n", static_cast<unsigned long long>(id), error);
  std::abort();
}

}  // namespace ondrel::bench

#endif  // BENCH_ANSWER_SINKS_H_
