// Loads a private copy of the helper probe for one test, after the test has
// written the settings the probe reads at load.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "probe_api.h"

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder the probe is loaded from (its DllPath.ini goes here).
  const std::string& Folder() const { return folder_; }
  // Loads the probe copy; its static set-up runs now.
  const ModHelpersProbe& Load();
  // Sends the debugger output to a file and reads it back.
  void CaptureDebugOutput();
  std::string DebugOutput() const;
  // Copies a test-only shared object into the probe's folder tree.
  void CopyTestLibrary(const std::string& file, const std::string& relative_target);

 private:
  std::string folder_;
  std::string debug_file_;
  void* handle_ = nullptr;
};

void SetMachineDword(const std::string& key, const std::string& name, DWORD value);
void SetMachineString(const std::string& key, const std::string& name, const std::string& value);
