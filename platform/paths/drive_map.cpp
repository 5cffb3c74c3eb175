// The drive map: drive letters mapped to native directories, images or
// device nodes, kept in the text file Root()/drives.map ("X=/native/path"
// lines with optional "|key=value" attributes, later lines win).
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "files/files.h"
#include "paths/paths.h"
#include "types/hresult.h"
#include "types/text.h"

namespace lumi {
namespace {

// Guards the map file against other threads. It is not recursive, so code that holds it must call
// ReadMap or ReadMapWithDefault, not DriveMapEntryOf or another function that takes it again.
std::mutex& MapLock() {
  static std::mutex lock;
  return lock;
}

std::string MapFile() { return Root() + "/drives.map"; }

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// "/a/b/" -> "/a/b"; "/" stays.
std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

bool ValidLetter(char letter) { return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'); }

// These characters separate attributes and lines in the map file. A field holding one would be
// read back as a further attribute or a further drive line.
bool ValidField(const std::string& text) { return text.find_first_of("|\r\n") == std::string::npos; }

// "dir|device=/dev/sr0|type=cdrom" -> entry. Unknown keys are kept out.
DriveMapEntry ParseEntry(const std::string& value) {
  DriveMapEntry entry;
  size_t bar = value.find('|');
  entry.path = Trim(value.substr(0, bar));
  while (bar != std::string::npos) {
    const size_t next = value.find('|', bar + 1);
    // For "dir|type=cdrom|bus=usb" the first bar is at 3 and the next at 14, so 14 - 3 - 1 = 10
    // characters are taken: "type=cdrom". The last attribute has no bar after it and runs to the
    // end.
    const std::string attribute = value.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
    bar = next;
    const size_t eq = attribute.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = AsciiLower(Trim(attribute.substr(0, eq)));
    const std::string field = Trim(attribute.substr(eq + 1));
    if (key == "device") entry.device = field;
    else if (key == "type") entry.type = AsciiLower(field);
    else if (key == "bus") entry.bus = AsciiLower(field);
    else if (key == "label") entry.label = field;
  }
  return entry;
}

std::string FormatEntry(const DriveMapEntry& entry) {
  std::string text = entry.path;
  if (!entry.device.empty()) text += "|device=" + entry.device;
  if (!entry.type.empty()) text += "|type=" + entry.type;
  if (!entry.bus.empty()) text += "|bus=" + entry.bus;
  if (!entry.label.empty()) text += "|label=" + entry.label;
  return text;
}

// Letter -> entry as stored in the file (without the C: default).
std::map<char, DriveMapEntry> ReadMap() {
  // A missing or unreadable file gives an empty map, not an error, because the first getline
  // already fails. Callers hold MapLock.
  std::map<char, DriveMapEntry> map;
  std::ifstream in(MapFile(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.size() < 2 || line[0] == ';' || line[0] == '#') continue;
    // The first "=" ends the letter; later ones belong to the path or its attributes, as in
    // "D=/mnt/d|type=cdrom".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trim(line.substr(0, eq));
    if (name.size() == 2 && name[1] == ':') name.pop_back();  // "X:=" is accepted too
    if (name.size() != 1 || !ValidLetter(name[0])) continue;
    DriveMapEntry entry = ParseEntry(line.substr(eq + 1));
    // A relative path is below the root, so a map can move with it.
    if (!entry.path.empty() && entry.path[0] != '/') entry.path = Root() + "/" + entry.path;
    // An empty path also cancels an earlier line for the same letter, so the last line decides
    // even when it unmaps.
    if (entry.path.empty()) {
      map.erase(AsciiToUpper(name[0]));
    } else {
      entry.path = WithoutTrailingSlash(entry.path);
      map[AsciiToUpper(name[0])] = entry;
    }
  }
  return map;
}

// For readers only. The setters start from ReadMap instead, so the C: default is not written to
// the file and keeps following Root().
std::map<char, DriveMapEntry> ReadMapWithDefault() {
  auto map = ReadMap();
  DriveMapEntry c;
  c.path = Root() + "/drive_c";
  // emplace does nothing when C is already there, so a mapping from the file beats the default.
  map.emplace('C', c);
  return map;
}

// Rewrites the whole file from the map, one line per letter in letter order. Comment lines and
// unknown attributes are not in the map and so do not survive a change.
bool WriteMap(const std::map<char, DriveMapEntry>& map) {
  if (!EnsureFolder(Root())) return false;
  std::string text;
  for (const auto& [letter, entry] : map) text += std::string(1, letter) + "=" + FormatEntry(entry) + "\n";
  SaveOptions options;
  options.new_file_mode = 0644;
  return SaveFile(MapFile(), text, options);
}

// What path translation sees of an entry: images have no directory, a
// device node is reached through its mount point.
std::string DirectoryOfEntry(const DriveMapEntry& entry) {
  struct stat info {};
  // stat follows links, so a link to an image counts as an image. When it fails, the path is
  // returned as mapped, which lets a drive point to a folder that is yet to be made.
  if (stat(entry.path.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode)) return "";
    if (S_ISBLK(info.st_mode)) return MountPointOfDevice(entry.path);
  }
  return entry.path;
}

}  // namespace

// A null `entry` just asks whether the letter is mapped. On false `entry` is left untouched.
bool DriveMapEntryOf(char letter, DriveMapEntry* entry) {
  if (!ValidLetter(letter)) return false;
  std::map<char, DriveMapEntry> map;
  {
    std::lock_guard<std::mutex> hold(MapLock());
    map = ReadMapWithDefault();
  }
  const auto found = map.find(AsciiToUpper(letter));
  if (found == map.end()) return false;
  if (entry) *entry = found->second;
  return true;
}

// Replaces all fields of the letter, so an attribute left empty here is dropped; SetDriveDirectory
// is the one that keeps them.
bool SetDriveMapEntry(char letter, const DriveMapEntry& entry) {
  if (!ValidLetter(letter) || !ValidField(entry.path) || !ValidField(entry.device) || !ValidField(entry.type) ||
      !ValidField(entry.bus) || !ValidField(entry.label)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  letter = AsciiToUpper(letter);
  // Held from the read to the write. Otherwise two threads changing different letters could both
  // start from the same map, and the later write would undo the earlier one.
  std::lock_guard<std::mutex> hold(MapLock());
  auto map = ReadMap();
  if (entry.path.empty()) {
    // Erasing C brings back its default on the next read.
    map.erase(letter);
  } else {
    DriveMapEntry stored = entry;
    stored.path = WithoutTrailingSlash(stored.path);
    stored.type = AsciiLower(stored.type);
    stored.bus = AsciiLower(stored.bus);
    map[letter] = stored;
  }
  if (!WriteMap(map)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

std::string DriveDirectory(char letter) {
  DriveMapEntry entry;
  if (!DriveMapEntryOf(letter, &entry)) return "";
  return DirectoryOfEntry(entry);
}

bool SetDriveDirectory(char letter, const std::string& directory) {
  if (!ValidLetter(letter) || !ValidField(directory)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  letter = AsciiToUpper(letter);
  std::lock_guard<std::mutex> hold(MapLock());
  auto map = ReadMap();
  // operator[] keeps the attributes of a letter already mapped and makes an entry with empty ones
  // for a new letter.
  if (directory.empty())
    map.erase(letter);
  else
    map[letter].path = WithoutTrailingSlash(directory);
  if (!WriteMap(map)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

std::vector<char> MappedDrives() {
  std::lock_guard<std::mutex> hold(MapLock());
  std::vector<char> letters;
  for (const auto& entry : ReadMapWithDefault()) letters.push_back(entry.first);
  return letters;
}

char DriveOfNativePath(const std::string& native_path) {
  if (native_path.empty() || native_path[0] != '/') return 0;
  std::map<char, DriveMapEntry> map;
  {
    // The lock covers just the file read. The loop below works on the copy, since DirectoryOfEntry
    // may call stat and read the mount table for each drive.
    std::lock_guard<std::mutex> hold(MapLock());
    map = ReadMapWithDefault();
  }
  char best = 0;
  size_t best_length = 0;
  for (const auto& [letter, entry] : map) {
    const std::string dir = DirectoryOfEntry(entry);
    if (dir.empty()) continue;
    // The character after the prefix must be a slash: "/mnt/ab" starts with "/mnt/a" but has "b"
    // at index 6, so it is not inside. "/" needs its own test because its slash is already part of
    // the prefix. The comparison is textual; links and ".." are not resolved.
    const bool holds = dir == "/" || native_path == dir ||
                       (native_path.compare(0, dir.size(), dir) == 0 && native_path[dir.size()] == '/');
    // The deepest mapped directory wins; on a tie the first letter.
    if (holds && (best == 0 || dir.size() > best_length)) {
      best = letter;
      best_length = dir.size();
    }
  }
  return best;
}

}  // namespace lumi
