// What every benchmark program needs before it measures: a private
// LUMIDISC_ROOT or work folder, and the mean time of a body run many times.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace lumi::bench {

// Makes a fresh folder only this process knows, in the temporary folder
// ($TMPDIR, else /tmp), named after `name`; empty when it cannot be made.
inline std::string MakeBenchFolder(const std::string& name) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
  if (!mkdtemp(folder.data())) return {};
  return folder;
}

// Makes a fresh private folder and points LUMIDISC_ROOT at it, so the figures
// never depend on (or touch) real state; empty when it cannot be made.
inline std::string MakeBenchRoot() {
  const std::string root = MakeBenchFolder("lumibench");
  if (!root.empty()) setenv("LUMIDISC_ROOT", root.c_str(), 1);
  return root;
}

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Seconds per run of `body`, over `runs` runs.
template <typename Body>
double SecondsPerRun(Body body, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Two ways of doing one thing, each returning ns per run, timed in
// alternation; on a busy machine single runs swing widely, so the fastest
// of `pairs` runs of each kind is the fair comparison.
struct Comparison {
  double ours_ns = 1e18;
  double base_ns = 1e18;
  double ratio() const { return ours_ns / base_ns; }
};

template <typename Ours, typename Base>
Comparison FastestOfAlternatingRuns(int pairs, Ours ours, Base base) {
  Comparison best;
  for (int i = 0; i < pairs; ++i) {
    best.base_ns = std::min(best.base_ns, base());
    best.ours_ns = std::min(best.ours_ns, ours());
  }
  return best;
}

}  // namespace lumi::bench
