// Pairs: the project's path timed against its anchor in the same program and
// the same run, and the verdict against the pair's target.
//
// A paired benchmark times both sides in alternation (PairedRuns) and
// records them with SetPair. RunBenchmarks runs the program's benchmarks
// and, at the end, prints one line per pair:
//   "pair NAME: ours X, anchor Y, ratio R (target T): met"
// where X and Y are the medians over the repetitions
// (--benchmark_repetitions; one run: its own figures) and R is their ratio.
// scripts/bench collects these lines into its final table.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lumi::bench {

// Whether the ratio ours / anchor must stay at most the target (times) or
// reach at least it (rates, such as bytes per second).
enum class Goal { kAtMost, kAtLeast };

// Records one pair on `state`: ours and anchor in one unit.
inline void SetPair(benchmark::State& state, double ours, double anchor, double target, Goal goal = Goal::kAtMost) {
  state.counters["ours"] = ours;
  state.counters["anchor"] = anchor;
  state.counters["ratio"] = anchor > 0 ? ours / anchor : 0;
  state.counters["target"] = target;
  state.counters["at_least"] = goal == Goal::kAtLeast ? 1 : 0;
}

// Records a pair whose target is a bound on our own figure (`ours` at most
// `ceiling`, in its unit); the anchor is shown beside it.
inline void SetPairWithCeiling(benchmark::State& state, double ours, double anchor, double ceiling) {
  SetPair(state, ours, anchor, 0);
  state.counters["ceiling"] = ceiling;
}

// Runs `ours` and `anchor` (each returning its figure for one run, lower is
// better unless noted) `pairs` times in alternation, the anchor first, and
// gives the median of each side: a busy machine slows single runs, and the
// median of interleaved runs keeps such swings from favouring either side.
struct PairFigures {
  double ours = 0;
  double anchor = 0;
};

inline double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

template <typename Ours, typename Anchor>
PairFigures PairedRuns(int pairs, Ours ours, Anchor anchor) {
  std::vector<double> our_runs, anchor_runs;
  for (int i = 0; i < pairs; ++i) {
    anchor_runs.push_back(anchor());
    our_runs.push_back(ours());
  }
  return {MedianOf(our_runs), MedianOf(anchor_runs)};
}

// Nanoseconds per run of `body` over `runs` runs.
template <typename Body>
double NsPerRun(Body body, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Shows the console figures and keeps every pair's counters: the medians
// under repetitions, else the single run's.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    double ours = 0, anchor = 0, target = 0, ceiling = 0;
    bool at_least = false;
    bool from_median = false;
    bool failed = false;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) Keep(run);
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints every pair's verdict; false when a pair missed its target or
  // could not be measured.
  bool PrintVerdicts() const {
    bool all_met = true;
    for (const auto& [name, pair] : pairs_) {
      if (pair.failed || pair.anchor <= 0) {
        std::printf("pair %s: not measured: not met\n", name.c_str());
        all_met = false;
        continue;
      }
      const double ratio = pair.ours / pair.anchor;
      if (pair.ceiling > 0) {
        const bool met = pair.ours <= pair.ceiling;
        all_met = all_met && met;
        std::printf("pair %s: anchor %.4g, ratio %.2f, ours %.4g (target at most %.4g): %s\n", name.c_str(),
                    pair.anchor, ratio, pair.ours, pair.ceiling, met ? "met" : "not met");
        continue;
      }
      const bool met = pair.at_least ? ratio >= pair.target : ratio <= pair.target;
      all_met = all_met && met;
      std::printf("pair %s: ours %.4g, anchor %.4g, ratio %.2f (target %s%.2f): %s\n", name.c_str(), pair.ours,
                  pair.anchor, ratio, pair.at_least ? "at least " : "", pair.target, met ? "met" : "not met");
    }
    return all_met;
  }

 private:
  static double Counter(const Run& run, const char* name) {
    const auto it = run.counters.find(name);
    return it == run.counters.end() ? 0 : it->second.value;
  }

  void Keep(const Run& run) {
    const std::string name = run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) return;
    if (run.error_occurred) {
      pairs_[name].failed = true;
      return;
    }
    if (run.counters.find("ratio") == run.counters.end()) return;
    Pair& pair = pairs_[name];
    if (pair.from_median && !median) return;  // the median stands for the repetitions
    pair.ours = Counter(run, "ours");
    pair.anchor = Counter(run, "anchor");
    pair.target = Counter(run, "target");
    pair.at_least = Counter(run, "at_least") != 0;
    pair.ceiling = Counter(run, "ceiling");
    pair.from_median = median;
  }

  std::map<std::string, Pair> pairs_;
};

// Runs the program's benchmarks and prints the verdict of every pair.
inline int RunBenchmarks(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  reporter.PrintVerdicts();
  std::fflush(stdout);
  return 0;
}

}  // namespace lumi::bench
