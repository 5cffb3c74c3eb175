// Every registry test runs against its own fresh state root.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/registry.h"

namespace lumi::test {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates (or opens) a key for reading and writing; fails the test on error.
  HKEY Create(HKEY root, const char* path);
  // Closed at TearDown.
  HKEY Track(HKEY key);

  std::string root_;  // this test's $LUMIDISC_ROOT
  std::string old_root_;

 private:
  std::vector<HKEY> open_;
};

// Bytes of a UTF-16 text as a W call hands them over (NUL included).
std::string WideBytes(const std::u16string& text);
std::string Bytes(std::initializer_list<int> bytes);

}  // namespace lumi::test
