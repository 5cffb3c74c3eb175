// What every benchmark program needs before it measures: a private
// LUMIDISC_ROOT or work folder, and the mean time of a body run many times.
#pragma once

#include <stdlib.h>

#include <chrono>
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

// Seconds per run of `body`, over `runs` runs.
template <typename Body>
double SecondsPerRun(Body body, int runs) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

}  // namespace lumi::bench
