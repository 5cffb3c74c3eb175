// What every benchmark program needs before it measures: a private
// LUMIDISC_ROOT or work folder, and a file's bytes.
#pragma once

#include <stdlib.h>

#include <filesystem>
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

// A private LUMIDISC_ROOT for the program's run (see MakeBenchRoot), removed
// with everything in it when the program leaves main, on every way out.
class BenchRoot {
 public:
  BenchRoot() : path_(MakeBenchRoot()) {}
  ~BenchRoot() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  const std::string path_;
};

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace lumi::bench
