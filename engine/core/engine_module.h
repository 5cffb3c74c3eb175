// Where the engine module lives. Files that belong beside the engine
// (QVAud.dat, Playvex.ini, the maker's filter modules) are found through
// EngineModulePath(); tests point it at a temporary folder.
#pragma once

#include <string>

// Full native path of the engine module (Playvex.so, or the program that
// holds the engine's objects), or the test override.
std::string EngineModulePath();
std::string EngineModuleFolder();
// Test seam: a path such as "<tmp>/Playvex.so"; empty restores the real one.
void SetEngineModulePathForTesting(const std::string& path);
