/*
 * Gives each test a temporary folder and loads a copy of the probe library from it. Registry
 * values and files the probe reads at load must be written between SetUp and Load, because dlopen
 * runs the probe's static set-up. TearDown closes the library and removes the debug output
 * setting, so neither carries over to the next test.
 */
#include "probe_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include "registry/registry.h"
#include "support/test_support.h"

void ProbeTest::SetUp() { folder_ = lumi::test::MakeTempDir("probe"); }

void ProbeTest::TearDown() {
  if (handle_) dlclose(handle_);
  unsetenv("LUMIDISC_DEBUG_OUTPUT");
}

const ModHelpersProbe& ProbeTest::Load() {
  CopyTestLibrary("modhelpers_probe.so", "modhelpers_probe.so");
  const std::string path = folder_ + "/modhelpers_probe.so";
  // The copy's new path makes the loader map a separate image, with fresh globals, instead of
  // reusing an earlier one.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    // The function returns a reference, so there is nothing valid to return after a failed load.
    std::abort();
  }
  auto entry = reinterpret_cast<ModHelpersProbeFn>(dlsym(handle_, kModHelpersProbeEntry));
  if (!entry) std::abort();
  return *entry();
}

void ProbeTest::CaptureDebugOutput() {
  debug_file_ = folder_ + "/debug.txt";
  setenv("LUMIDISC_DEBUG_OUTPUT", debug_file_.c_str(), 1);
}

std::string ProbeTest::DebugOutput() const {
  // No file means nothing was written, which tests compare with "".
  if (!std::filesystem::exists(debug_file_)) return "";
  return lumi::test::ReadFile(debug_file_);
}

void ProbeTest::CopyTestLibrary(const std::string& file, const std::string& relative_target) {
  const std::filesystem::path target = std::filesystem::path(folder_) / relative_target;
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::copy_file(std::filesystem::path(lumi::test::TestLibDir()) / file, target,
                             std::filesystem::copy_options::overwrite_existing);
}

void SetMachineDword(const std::string& key, const std::string& name, DWORD value) {
  ASSERT_TRUE(lumi::RegWriteDword(HKEY_LOCAL_MACHINE, key, name, value));
}

void SetMachineString(const std::string& key, const std::string& name, const std::string& value) {
  ASSERT_TRUE(lumi::RegWriteString(HKEY_LOCAL_MACHINE, key, name, value));
}
