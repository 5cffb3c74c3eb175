// The build routines on a builder over a fresh graph, with settings that
// last one test and the Windows version a test asks for.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder_fixture.h"
#include "core/registry_helpers.h"
#include "graph/graph_process_flags.h"
#include "graph/graph_routines.h"

namespace graphtest {

// Settings written for one test and removed after it.
class ScopedSettings {
 public:
  ScopedSettings() = default;
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  ~ScopedSettings() {
    for (auto& [hive, name] : written_) RegDeleteNamedValue(hive, GetSettingsRegistryRoot().c_str(), name.c_str());
  }
  void Set(const char* name, DWORD value, HKEY hive = HKEY_CURRENT_USER) {
    RegWriteDword(hive, GetSettingsRegistryRoot().c_str(), name, value);
    written_.emplace_back(hive, name);
  }

 private:
  std::vector<std::pair<HKEY, std::string>> written_;
};

class RoutinesOnGraph : public BuilderOnGraph {
 protected:
  std::unique_ptr<GraphRoutines> routines;
  ScopedSettings settings;

  void SetUp() override {
    BuilderOnGraph::SetUp();
    ProcessGraphFlags().Reset();
    routines = std::make_unique<GraphRoutines>(&builder);
  }
  void TearDown() override {
    routines.reset();
    BuilderOnGraph::TearDown();
    ProcessGraphFlags().Reset();
    unsetenv("LUMIDISC_OS_VERSION");
  }
  static void WindowsVersion(const char* version) { setenv("LUMIDISC_OS_VERSION", version, 1); }
};

}  // namespace graphtest
