// What the benchmarks on an X11 desktop share: ending with a sentence when the desktop fails them,
// medians of times, and printing each figure against its target.
//
// Threads: any.
#ifndef BENCH_X11_FIGURES_H_
#define BENCH_X11_FIGURES_H_

#include <errno.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "x11desktop/connection.h"
#include "x11desktop/status.h"

namespace x11figures {

// Says `what` on standard error after the program's name and ends the program with status 2: the
// figures could not be measured.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(2);
}

// The value of `result`, or Fail with `what` and why.
template <typename T>
T Need(x11desktop::Result<T> result, const char* what) {
  if (!result.ok()) Fail(std::string(what) + ": " + result.error());
  return std::move(*result);
}

inline void Need(const x11desktop::Status& status, const char* what) {
  if (!status.ok()) Fail(std::string(what) + ": " + status.error());
}

inline double Milliseconds(x11desktop::Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// The middle value (the upper one of an even count); 0 for none.
inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A figure and the most it may be.
struct Figure {
  std::string name;
  double value;
  double target;
  std::string unit;
};

// Prints `<name> <value> <unit> (target <= <target> <unit>)` for each figure, "MISSED" after one
// above its target, then "N passed, M failed"; gives how many missed.
inline int PrintFigures(const std::vector<Figure>& figures) {
  int failed = 0;
  for (const Figure& figure : figures) {
    const bool passed = figure.value <= figure.target;
    failed += passed ? 0 : 1;
    std::printf("%s %.2f %s (target <= %.0f %s)%s\n", figure.name.c_str(), figure.value,
                figure.unit.c_str(), figure.target, figure.unit.c_str(), passed ? "" : "  MISSED");
  }
  std::printf("%zu passed, %d failed\n", figures.size() - failed, failed);
  return failed;
}

}  // namespace x11figures

#endif  // BENCH_X11_FIGURES_H_
