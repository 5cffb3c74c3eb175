// What every benchmark program needs before it measures: a private
// LUMIDISC_ROOT, and the mean time of a body run many times.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <string>

namespace lumi::bench {

// Makes a fresh folder under /tmp and points LUMIDISC_ROOT at it; empty when
// the folder cannot be made.
inline std::string MakeBenchRoot() {
  char root[] = "/tmp/lumibench.XXXXXX";
  if (!mkdtemp(root)) return {};
  setenv("LUMIDISC_ROOT", root, 1);
  return root;
}

// Seconds per run of `body`, over `runs` runs.
template <typename Body>
double SecondsPerRun(Body body, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

}  // namespace lumi::bench
