#include "driver.h"

#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace ondrel::bench {
namespace {

struct Case {
  std::string name;
  Operation prepare;
  Operation operation;
};

std::vector<Case>& Cases() {
  static auto* cases = new std::vector<Case>();
  return *cases;
}

// Operations run before counting starts, so one-time initialisation (descriptor tables, the first
// growth of a table, lazy binding) is not counted.
constexpr int kWarmUpOperations = 100;

const Case* Find(const char* name) {
  for (const Case& c : Cases()) {
    if (c.name == name) return &c;
  }
  std::fprintf(stderr, "no case named %s\n", name);
  return nullptr;
}

void RunOperations(Operation operation, long count) {
  for (long i = 0; i < count; ++i) operation();
}

int Count(const char* name, long count, int threads) {
  const Case* c = Find(name);
  if (c == nullptr) return 2;
  c->prepare();
  RunOperations(c->operation, kWarmUpOperations);
  if (threads <= 1) {
    CALLGRIND_ZERO_STATS;
    RunOperations(c->operation, count);
    CALLGRIND_DUMP_STATS_AT(name);
    return 0;
  }
  // The threads are started and warmed up (their thread-local storage, their first spare blocks)
  // before counting, and released together.
  std::latch ready(threads);
  std::latch start(1);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      RunOperations(c->operation, kWarmUpOperations);
      ready.count_down();
      start.wait();
      RunOperations(c->operation, count / threads);
    });
  }
  ready.wait();
  CALLGRIND_ZERO_STATS;
  start.count_down();
  for (std::thread& worker : workers) worker.join();
  CALLGRIND_DUMP_STATS_AT(name);
  return 0;
}

// The wall-clock seconds that `threads` threads take to run `count` operations each, started
// together once all of them exist.
double RunOnThreads(Operation operation, long count, int threads) {
  std::latch start(threads + 1);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      RunOperations(operation, count);
    });
  }
  const auto begin = std::chrono::steady_clock::now();
  start.arrive_and_wait();
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Each round runs every case once on one thread and once on two (in turn first and second), each
// run about `seconds` long, and prints one line per case: `<case> <rate on two threads / rate on
// one>`. The cases of a round and the two runs of a pair follow each other closely, so that they
// meet the machine in the same state.
int Scaling(int rounds, double seconds, int argc, char** cases) {
  std::vector<const Case*> selected;
  std::vector<long> counts;
  for (int i = 0; i < argc; ++i) {
    const Case* c = Find(cases[i]);
    if (c == nullptr) return 2;
    c->prepare();
    RunOperations(c->operation, kWarmUpOperations);
    // As many operations as one thread runs in about `seconds`.
    const double one = RunOnThreads(c->operation, 2000, 1) / 2000;
    selected.push_back(c);
    counts.push_back(std::max(1000L, static_cast<long>(seconds / one)));
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < selected.size(); ++i) {
      double one = 0;
      double two = 0;
      if (round % 2 == 0) {
        one = RunOnThreads(selected[i]->operation, counts[i], 1);
        two = RunOnThreads(selected[i]->operation, counts[i], 2);
      } else {
        two = RunOnThreads(selected[i]->operation, counts[i], 2);
        one = RunOnThreads(selected[i]->operation, counts[i], 1);
      }
      // Two threads ran twice the operations.
      std::printf("%s %.4f\n", selected[i]->name.c_str(), 2 * one / two);
    }
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

void AddCase(const char* name, Operation prepare, Operation operation, Timing timing,
             void (*timed)(benchmark::State&)) {
  Cases().push_back(Case{name, prepare, operation});
  benchmark::RegisterBenchmark(name, timed)->MeasureProcessCPUTime();
  if (timing == Timing::kProcessCpuAndTwoThreads) {
    benchmark::RegisterBenchmark((std::string(name) + "_threads").c_str(), timed)
        ->Threads(1)
        ->Threads(2)
        ->UseRealTime();
  }
  if (timing == Timing::kProcessCpuOnOneAndTwoThreads) {
    benchmark::RegisterBenchmark((std::string(name) + "_on_two").c_str(), timed)
        ->Threads(2)
        ->MeasureProcessCPUTime();
  }
}

int Main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--count") == 0) {
    return Count(argv[2], std::atol(argv[3]), argc >= 5 ? std::atoi(argv[4]) : 1);
  }
  if (argc >= 5 && std::strcmp(argv[1], "--scaling") == 0) {
    return Scaling(std::atoi(argv[2]), std::atof(argv[3]), argc - 4, argv + 4);
  }
  for (const Case& c : Cases()) c.prepare();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace ondrel::bench

int main(int argc, char** argv) { return ondrel::bench::Main(argc, argv); }
