/*
 * Gives tests a private root folder, numbered folders below it, file helpers and the locations of
 * built files. TestRoot creates the root on its first call and MakeTempDir goes through it, so
 * either may come first.
 */
#include <cstdio>
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumi::test {

const std::string& TestRoot() {
  static const std::string root = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumitest.XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    // Replaces an inherited value, so code that reads the variable later works in the fresh
    // folder.
    setenv("LUMIDISC_ROOT", pattern.c_str(), 1);
    unsetenv("LUMIDISC_DEBUG_OUTPUT");
    return pattern;
  }();
  return root;
}

std::string MakeTempDir(const std::string& hint) {
  static std::atomic<int> counter{0};
  // The counter is shared by all hints: "user" and then "dir" give user.0 and dir.1.
  const std::string path = TestRoot() + "/tmp/" + hint + "." + std::to_string(counter++);
  std::filesystem::create_directories(path);
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // This does not stop the test; the caller still gets a string, empty if the file could not be
  // opened.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string StageDir() {
  const char* dir = std::getenv("LUMI_STAGE_DIR");
  // An empty variable counts as unset.
  return dir && *dir ? dir : LUMI_DEFAULT_STAGE_DIR;
}

std::string TestLibDir() {
  const char* dir = std::getenv("LUMI_TEST_LIB_DIR");
  return dir && *dir ? dir : LUMI_DEFAULT_TEST_LIB_DIR;
}

std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // The command's exit status is dropped, so a failing command still returns what it printed.
  pclose(pipe);
  return out;
}

}  // namespace lumi::test
