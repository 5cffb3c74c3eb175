// Helpers shared by the C++ test suites.
#pragma once

#include <string>

namespace lumi::test {

// The fresh $LUMIDISC_ROOT of this test process.
const std::string& TestRoot();
// A new empty folder below the test root.
std::string MakeTempDir(const std::string& hint = "dir");
// Whole-file helpers; they fail the current test on error.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
// The staged deliverables (programs, Playvex.so, Lib/) and the folder of
// test-only shared objects.
std::string StageDir();
std::string TestLibDir();
// The standard output of a shell command (an outside tool a test checks
// against); empty when it cannot be started.
std::string CommandOutput(const std::string& command);

}  // namespace lumi::test
