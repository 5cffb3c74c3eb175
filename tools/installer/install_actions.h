// The install tool's two modes and its entry.
#pragma once

#include <string>
#include <vector>

#include "command_line.h"
#include "tool_environment.h"

namespace lumi::instavo {

// HKLM and then HKCU keys that a full uninstall removes when empty,
// deepest first.
extern const char* const kSuiteKeys[9];

void RunDvdMode(const CommandLineState& state, ToolEnvironment& env);
void RunMvpMode(const CommandLineState& state, ToolEnvironment& env);
// Parses `arguments` (the program first) and runs the chosen mode;
// always 0.
int RunInstavo(const std::vector<std::string>& arguments, ToolEnvironment& env);

}  // namespace lumi::instavo
