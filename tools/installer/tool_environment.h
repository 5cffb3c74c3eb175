// Everything the install tool learns from its surroundings, gathered once
// from settings so that a run depends on nothing else.
//
// Settings: Root()/os.ini, sections [Hardware] (keys Cpuid, Processors,
// BoardNameFile) and [Programs] (key RegisterMceApp); the environment
// variables LUMIDISC_CPUID, LUMIDISC_PROCESSORS, LUMIDISC_BOARD_NAME_FILE
// and LUMIDISC_REGISTERMCEAPP win over them. The OS identity and the drive
// map are the platform's own settings.
#pragma once

#include <memory>
#include <string>

#include "cpuid_source.h"
#include "paths/paths.h"

namespace lumi::instavo {

struct ToolEnvironment {
  std::string toolFolder;         // native, no trailing '/'
  std::string toolFolderWindows;  // Windows form when under a mapped drive, else native; no trailing '\'
  OsIdentity os;
  std::unique_ptr<CpuidSource> cpu;
  std::string boardNameFile;       // default /sys/class/dmi/id/board_name
  std::string registerMceProgram;  // native program; empty: not installed
};

// The settings of this process, with the tool's folder given (the folder of
// the running program in the product).
ToolEnvironment LoadToolEnvironment(const std::string& tool_folder);

// The tool's folder in Windows form: with `trailing_separator` a missing
// trailing '\' is added, without it a trailing '\' is removed.
std::string GetModuleFolder(const ToolEnvironment& env, bool trailing_separator);

// The native folder for `folder`, created when missing; the documents
// folder when it cannot be made.
std::string GetShellFolderPath(KnownFolder folder);

}  // namespace lumi::instavo
