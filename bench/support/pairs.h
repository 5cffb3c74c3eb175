// Pairs: the project's path timed against its anchor in the same program and
// the same run, and the verdict against the pair's target.
//
// A paired benchmark times both sides in alternation (PairedRuns) and
// records them with SetPair. RunBenchmarks runs the program's benchmarks
// and, at the end, prints one line per pair:
//   "pair NAME: ours X, anchor Y, ratio R (target T): met"
// where X and Y are the medians over the repetitions
// (--benchmark_repetitions; one run: its own figures) and R is their ratio.
// A pair whose target is a count of calls per operation (SetCountTarget)
// shows its ratio as a figure only and is judged on the count:
//   "pair NAME: ours X, anchor Y, ratio R (figure only; C calls per UNIT,
//    target T): met"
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

// Makes the pair's target a count instead of its ratio: `measured` calls
// per `unit` against `target`, `met` as judged by the benchmark, which
// knows which calls each operation must make.
inline void SetCountTarget(benchmark::State& state, double measured, double target, bool met,
                           const std::string& unit) {
  state.counters["target"] = 0;
  state.counters["count"] = measured;
  state.counters["count_target"] = target;
  state.counters["count_met"] = met ? 1 : 0;
  state.SetLabel(unit);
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

// Times a pair in `state`'s one iteration (`pairs` alternating runs) and
// records it against `target` and, when `ceiling` is above 0, a bound on
// our own figure as well; a side whose figure came out 0 or less (a wrong
// answer) fails the benchmark with `wrong`.
template <typename Ours, typename Anchor>
void MeasurePair(benchmark::State& state, int pairs, Ours ours, Anchor anchor, double target, const char* wrong,
                 Goal goal = Goal::kAtMost, double ceiling = 0) {
  PairFigures figures;
  for (auto _ : state) figures = PairedRuns(pairs, ours, anchor);
  if (figures.ours <= 0 || figures.anchor <= 0) {
    state.SkipWithError(wrong);
    return;
  }
  SetPair(state, figures.ours, figures.anchor, target, goal);
  if (ceiling > 0) state.counters["ceiling"] = ceiling;
}

// Nanoseconds per run of `body` over `runs` runs.
template <typename Body>
double NsPerRun(Body body, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / runs;
}

// ns per call of `body` over `calls` calls, for a body that answers whether
// its call was right; -1 when one was not.
template <typename Body>
double CheckedNsPerCall(Body body, int calls) {
  bool right = true;
  const double ns = NsPerRun([&] { right = body() && right; }, calls);
  return right ? ns : -1;
}

// Times `call` (a body that answers whether its call was right) once per
// iteration, as a single benchmark; a wrong answer fails the benchmark.
template <typename Call>
void TimeCheckedCalls(benchmark::State& state, Call call) {
  bool right = true;
  for (auto _ : state) right = call() && right;
  if (!right) state.SkipWithError("a call gave a wrong answer");
}

// Two calls timed against each other: `pairs` alternating runs of `calls`
// calls of each (bodies as for CheckedNsPerCall), judged against `target`.
template <typename Ours, typename Anchor>
void MeasureCallPair(benchmark::State& state, int pairs, int calls, Ours ours, Anchor anchor, double target) {
  MeasurePair(
      state, pairs, [&] { return CheckedNsPerCall(ours, calls); }, [&] { return CheckedNsPerCall(anchor, calls); },
      target, "a call gave a wrong answer");
}

// Prints one pair's verdict line; true when it met its target.
inline bool PrintPairVerdict(const std::string& name, double ours, double anchor, double target, bool at_least) {
  const double ratio = ours / anchor;
  const bool met = at_least ? ratio >= target : ratio <= target;
  std::printf("pair %s: ours %.4g, anchor %.4g, ratio %.2f (target %s%.2f): %s\n", name.c_str(), ours, anchor, ratio,
              at_least ? "at least " : "", target, met ? "met" : "not met");
  return met;
}

// Shows the console figures and keeps every pair's counters: the medians
// under repetitions, else the single run's.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  struct Pair {
    double ours = 0, anchor = 0, target = 0, ceiling = 0;
    double count = 0, count_target = 0;  // a count target (SetCountTarget)
    bool counted = false, count_met = false;
    std::string unit;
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
  bool PrintVerdicts() {
    std::printf("\n");  // the console's colour codes end the line before
    bool all_met = true;
    for (const auto& [name, pair] : pairs_) {
      if (pair.failed || pair.anchor <= 0) {
        std::printf("pair %s: not measured: not met\n", name.c_str());
        all_met = false;
        continue;
      }
      const double ratio = pair.ours / pair.anchor;
      if (pair.counted) {
        all_met = all_met && pair.count_met;
        std::printf("pair %s: ours %.4g, anchor %.4g, ratio %.2f (figure only; %.4g calls per %s, target %g): %s\n",
                    name.c_str(), pair.ours, pair.anchor, ratio, pair.count, pair.unit.c_str(), pair.count_target,
                    pair.count_met ? "met" : "not met");
        continue;
      }
      if (pair.ceiling > 0 && pair.target <= 0) {
        const bool met = pair.ours <= pair.ceiling;
        all_met = all_met && met;
        std::printf("pair %s: anchor %.4g, ratio %.2f, ours %.4g (target at most %.4g): %s\n", name.c_str(),
                    pair.anchor, ratio, pair.ours, pair.ceiling, met ? "met" : "not met");
        continue;
      }
      if (pair.ceiling > 0) {
        // Both bounds: the ratio and our own figure.
        const bool met = ratio <= pair.target && pair.ours <= pair.ceiling;
        all_met = all_met && met;
        std::printf("pair %s: ours %.4g, anchor %.4g, ratio %.2f (target %.2f, ours at most %.4g): %s\n",
                    name.c_str(), pair.ours, pair.anchor, ratio, pair.target, pair.ceiling, met ? "met" : "not met");
        continue;
      }
      all_met = PrintPairVerdict(name, pair.ours, pair.anchor, pair.target, pair.at_least) && all_met;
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
    pair.counted = run.counters.find("count_met") != run.counters.end();
    pair.count = Counter(run, "count");
    pair.count_target = Counter(run, "count_target");
    pair.count_met = Counter(run, "count_met") != 0;
    pair.unit = run.report_label;
    pair.from_median = median;
  }

  std::map<std::string, Pair> pairs_;
};

// Runs the program's benchmarks and prints the verdict of every pair.
inline int RunBenchmarks(int* argc, char** argv) {
  PairReporter reporter;
  benchmark::Initialize(argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::fflush(stdout);
  reporter.PrintVerdicts();
  std::fflush(stdout);
  return 0;
}

}  // namespace lumi::bench
