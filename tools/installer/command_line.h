// The install tool's command line: one action and one mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumi::instavo {

constexpr int32_t kActionUninstall = 0;
constexpr int32_t kActionInstall = 1;

constexpr int32_t kModeMvp = 0;
constexpr int32_t kModeDvd = 1;
constexpr int32_t kModeTv = 2;

struct CommandLineState {
  bool actionGiven = false;
  int32_t action = -1;
  int32_t mode = kModeMvp;
  bool mediaCenter = false;
};

// Reads every argument after the program name; each is lower-cased and
// compared whole, later switches override earlier ones, anything else is
// ignored. Returns actionGiven.
bool ParseCommandLine(CommandLineState& state, const std::vector<std::string>& arguments);

}  // namespace lumi::instavo
