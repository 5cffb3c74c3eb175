// The main program's command line: its words parsed into a record, and the
// script argument vector built from that record. The scripts never see the
// process's own words, only the vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CScriptArgs {
  enum : uint32_t { kClassTaken = 1, kInstanceTaken = 2 };
  uint32_t flags = 0;
  std::string klass;
  std::string instance;
  std::string style;           // "CHROMELESS", "BZ", "VJ"
  std::string play_command;    // "PLAY", "PAUSE", "STOP", "NEXT", "PREV", "FWD", "REW"
  std::string autoplay_drive;
  std::string show_state;      // "MINIMIZE", "RESTORE", "MAXIMIZE", "CLOSE", "HIDE", "SHOW"
  std::string shell_host;      // empty or "TESSELBOX"
};

constexpr char kScriptWindowClass[] = "Tessel(QXPalmetryMovie)";
constexpr char kScriptInstance[] = "{AB0953B1-754D-4629-A9EB-C0C2C7ED5178}";

// Reads words 1 to count - 1 into the record (word 0 is never read).
void ParseArguments(int count, const char* const* words, CScriptArgs* record);
// The script argument vector: the program path, the fixed class and
// instance words, the record's fields, "TESSELBOX", "REMOTE", "MY_MOVIE".
std::vector<std::string> BuildScriptArguments(const std::string& program, const CScriptArgs& record);
