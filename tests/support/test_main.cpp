#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/process_guard.h"
#include "support/test_support.h"
#include "support/thread_start_check.h"

int main(int argc, char** argv) {
  // First of all: the guard must not share anything the tests set up.
  lumi::test::StartProcessGuard();
  ::testing::InitGoogleTest(&argc, argv);
  lumi::test::InstallThreadStartCheck();
  // Created before anything reads the environment: state of one test
  // process never leaks into another's.
  const std::string root = lumi::test::TestRoot();
  const int result = RUN_ALL_TESTS();
  if (!std::getenv("LUMI_KEEP_TEST_ROOT")) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  return result;
}
