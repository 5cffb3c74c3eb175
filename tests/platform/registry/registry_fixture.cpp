/*
 * Gives each test a new temporary directory as LUMIDISC_ROOT and collects the keys it opens;
 * teardown closes those keys first, then resets the busy timeout and the earlier root.
 */
#include "registry_fixture.h"

#include <cstdlib>

#include "support/test_support.h"

namespace lumi::test {

void RegistryTest::SetUp() {
  old_root_ = std::getenv("LUMIDISC_ROOT");
  root_ = MakeTempDir("root");
  // No flush: the registry must notice the new root by itself.
  setenv("LUMIDISC_ROOT", root_.c_str(), 1);
}

void RegistryTest::TearDown() {
  for (HKEY key : open_) RegCloseKey(key);
  // A test may have set the timeout to 0, which would outlast it in this process.
  RegSetBusyTimeout(10000);
  setenv("LUMIDISC_ROOT", old_root_.c_str(), 1);
}

HKEY RegistryTest::Create(HKEY root, const char* path) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr))
      << path;
  return Track(key);
}

HKEY RegistryTest::Track(HKEY key) {
  if (key) open_.push_back(key);
  return key;
}

std::string WideBytes(const std::u16string& text) {
  std::u16string with_nul = text;
  with_nul.push_back(u'\0');
  // UTF-16 units take 2 bytes: "ab" plus NUL gives 6.
  return std::string(reinterpret_cast<const char*>(with_nul.data()), with_nul.size() * 2);
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

}  // namespace lumi::test
