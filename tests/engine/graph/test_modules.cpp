// Test doubles of outside modules, installed where the engine looks.
#include <fstream>

#include "graph_test_kit.h"
#include "paths/paths.h"
#include "support/test_support.h"

namespace graphtest {

HMODULE InstallTestModule(const char* library, const std::string& folder, const char* as) {
  // CTest passes only the first environment variable of a discovered
  // test, so fall back on the build layout (tests/bin beside tests/lib).
  std::string libs = lumi::test::TestLibDir();
  if (libs.empty()) libs = lumi::DirectoryOf(lumi::DirectoryOf(lumi::ProgramPath())) + "/lib";
  std::ifstream in(libs + "/" + library, std::ios::binary);
  if (!in.good()) return nullptr;
  const std::string target = folder + "/" + as;
  std::ofstream(target, std::ios::binary) << in.rdbuf();
  return LoadLibraryA(target.c_str());
}

}  // namespace graphtest
