/*
 * Sorts command words into a record in one pass, and builds the script word list from such a
 * record. The list's class and instance words have the form the parser reads, so parsing the list
 * again recovers both.
 */
#include "host/script_args.h"

#include <initializer_list>

#include "types/text.h"

namespace {

bool OneOf(const std::string& key, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (key == word) return true;
  }
  return false;
}

}  // namespace

void ParseArguments(int count, const char* const* words, CScriptArgs* record) {
  // 0 is idle, 1 follows AUTOPLAY, 2 follows MOVIE after it; the next word no other branch takes
  // is then the drive. "/autoplay movie d:\" stores "D" and returns to 0.
  int autoplay = 0;
  for (int i = 1; i < count; ++i) {
    std::string word = words[i] ? words[i] : "";
    if (!word.empty() && word[0] == '/') word.erase(0, 1);
    // Only the first colon splits: "instance:a:b" has the value "a:b". Keys are upper-cased,
    // values keep their case.
    const size_t colon = word.find(':');
    const std::string key = lumi::AsciiUpper(word.substr(0, colon));
    const std::string value = colon == std::string::npos ? "" : word.substr(colon + 1);
    if (key == "INSTANCE") {
      // An empty value leaves an earlier one standing; otherwise the last word wins.
      if (!value.empty()) {
        record->instance = value;
        record->flags |= CScriptArgs::kInstanceTaken;
      }
    } else if (key == "CLASS") {
      if (!value.empty()) {
        record->klass = value;
        record->flags |= CScriptArgs::kClassTaken;
      }
    } else if (OneOf(key, {"CHROMELESS", "BZ", "VJ"})) {
      record->style = key;
    } else if (OneOf(key, {"PLAY", "PAUSE", "STOP", "NEXT", "PREV", "FWD", "REW"})) {
      record->play_command = key;
    } else if (key == "AUTOPLAY") {
      autoplay = 1;
    } else if (key == "MOVIE" && autoplay == 1) {
      autoplay = 2;
    } else if (OneOf(key, {"MINIMIZE", "RESTORE", "MAXIMIZE", "CLOSE", "HIDE", "SHOW"})) {
      record->show_state = key;
    } else if (key == "TESSELBOX") {
      record->shell_host = key;
    } else if (autoplay == 2) {
      record->autoplay_drive = key;
      autoplay = 0;
    }
  }
}

std::vector<std::string> BuildScriptArguments(const std::string& program, const CScriptArgs& record) {
  // Class and instance are the fixed constants; the record's own are not passed on.
  std::vector<std::string> args = {program, std::string("class:") + kScriptWindowClass,
                                   std::string("instance:") + kScriptInstance};
  if (!record.style.empty()) args.push_back("style:" + record.style);
  if (!record.play_command.empty()) args.push_back("playCmd:" + record.play_command);
  if (!record.show_state.empty()) args.push_back("showState:" + record.show_state);
  if (!record.autoplay_drive.empty()) args.push_back("AutoPlayDrive:" + record.autoplay_drive);
  if (!record.shell_host.empty()) args.push_back("TESSELBOX");
  args.push_back("REMOTE");
  args.push_back("MY_MOVIE");
  return args;
}
