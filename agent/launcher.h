// Starting the main program for remote keys, hotkeys, the tray menu and
// auto-played discs.
#pragma once

#include <functional>
#include <string>

#include "types/wintypes.h"

// Whether the main program runs: its instance mutex exists (asked without
// creating it, so a main program starting meanwhile is never misled) and
// HKCU "SoftWare\Ardentis\Media\DVD" "ZMCLaunched" is non-zero. The mutex
// name is "startup.ini" beside the agent, [App] Mutex, default
// "{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}".
bool IsMainProgramRunning(const std::u16string& agent_folder);

// Starts HKLM "SoftWare\Ardentis\Media\DVD" "Main" with the words in the
// agent's folder; unless forced, only when the main program does not run.
// 1 when a start was issued (whatever the start answered), else 0.
int LaunchMainProgram(const std::u16string& words, bool forced, const std::u16string& agent_folder);

// A window of class "eHome Render Window" titled "Windows Media Center"
// exists.
bool IsMediaCenterRunning();

// Starts the Media Center shell ("<Windows>\ehome\ehshell.exe", hidden)
// with the plug-in "<InstallPath>\Kernel\Tesselbox\TesselBox.mcl"; never
// on a "VK" model, and while the main program runs only when its window is
// hidden. True when a start was issued (whatever the start answered).
bool LaunchMCEPlugInDVD(const std::u16string& agent_folder);

// "AutoPlay Movie E:\\" for the drive letter; empty (and logged) for
// anything but an ASCII letter, which would change the command's words.
std::u16string AutoPlayWords(WPARAM drive);

// Whether "dvdwizard_closewmp" of [AUDIO] in Setting_Movie.ini (the app
// data folder's, else the customization folder's) asks to close the media
// player: its upper-cased value is "TRUE" (the default).
bool ShouldCloseMediaPlayer(const std::u16string& app_data_folder, const std::u16string& customization_folder);

// Test seam in place of ShellExecuteW (file, parameters, folder, show).
using ShellStarter = std::function<INT_PTR(const std::u16string&, const std::u16string&, const std::u16string&, INT)>;
void SetShellStarterForTesting(ShellStarter starter);
