// Media Center, auto-play and shell-host registration of the disc player.
#pragma once

#include <string>

#include "tool_environment.h"

namespace lumi::instavo {

extern const char kShellHostKey[];
extern const char kMceEventHandlerKey[];
extern const char kMceHandlerKey[];
extern const char kStartMenuKey[];

// The native processor architecture is AMD64.
bool IsAmd64(const ToolEnvironment& env);
// The Media Center shell (Windows folder\eHome\ehshell.exe) is present.
bool MediaCenterShellExists(const ToolEnvironment& env);

// 1 when the key was written (install) or deleted (uninstall).
int RegisterShellHost(const ToolEnvironment& env, bool install);
// HideDVD in the Start Menu key, only when that key exists.
bool SetHideDvd(const ToolEnvironment& env, DWORD value);
bool SetMceAutoPlayHandler(const ToolEnvironment& env, bool install);
bool SetExplorerAutoPlayHandlers(const ToolEnvironment& env, bool install);
// Starts the registration program (hidden, not waited for) with
// "/allusers" or "/allusers /u" and the tool's RegMCE.xml. Nothing is done
// when no program is configured.
void StartMceRegistration(const ToolEnvironment& env, bool install);

}  // namespace lumi::instavo
