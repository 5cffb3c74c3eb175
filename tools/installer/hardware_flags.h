// The two interface flags that depend on the hardware: UI_AMDSingleCore
// (one single-core AMD processor) and UI_IsLowProfile (a board listed in
// the DXVA whitelist).
#pragma once

#include <string>

#include "tool_environment.h"

namespace lumi::instavo {

// Sets HKLM "SOFTWARE\Ardentis\Media\DVD" UI_AMDSingleCore = 1 on a
// machine with one single-core AMD processor; writes nothing otherwise.
void DoDetectCPU(ToolEnvironment& env);

// The motherboard's product name (first line of the board name file,
// blanks trimmed); false when there is none.
bool QueryBoardProduct(const ToolEnvironment& env, std::string& product);
// 1 when the board's name, between single quotes, occurs in the
// whitelist of the ini file.
int IsBoardInDxvaWhitelist(const ToolEnvironment& env, const std::string& ini_path);
// "SOFTWARE\" followed by startup.ini's [Path] DATA_PATH.
std::string GetDataKeyPath(const ToolEnvironment& env);
// Writes UI_IsLowProfile (0 or 1) under GetDataKeyPath every time.
void UpdateLowProfileFlag(const ToolEnvironment& env, int& flag);

}  // namespace lumi::instavo
