// The drive map: drive letters mapped to native directories, kept in the
// text file Root()/drives.map ("X=/native/dir" lines, later lines win).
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

#include "paths/paths.h"
#include "types/hresult.h"
#include "types/text.h"

namespace lumi {
namespace {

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

// Letter -> directory as stored in the file (without the C: default).
std::map<char, std::string> ReadMap() {
  std::map<char, std::string> map;
  std::ifstream in(MapFile(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.size() < 2 || line[0] == ';' || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trim(line.substr(0, eq));
    if (name.size() == 2 && name[1] == ':') name.pop_back();  // "X:=" is accepted too
    if (name.size() != 1 || !ValidLetter(name[0])) continue;
    std::string dir = Trim(line.substr(eq + 1));
    // A relative directory is below the root, so a map can move with it.
    if (!dir.empty() && dir[0] != '/') dir = Root() + "/" + dir;
    if (dir.empty())
      map.erase(AsciiToUpper(name[0]));
    else
      map[AsciiToUpper(name[0])] = WithoutTrailingSlash(dir);
  }
  return map;
}

bool WriteMap(const std::map<char, std::string>& map) {
  if (!EnsureFolder(Root())) return false;
  std::string text;
  for (const auto& [letter, dir] : map) text += std::string(1, letter) + "=" + dir + "\n";
  std::string temp = MapFile() + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) ok = false;
    else done += static_cast<size_t>(n);
  }
  fchmod(fd, 0644);
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), MapFile().c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace

std::string DriveDirectory(char letter) {
  if (!ValidLetter(letter)) return "";
  letter = AsciiToUpper(letter);
  std::lock_guard<std::mutex> hold(MapLock());
  const auto map = ReadMap();
  const auto found = map.find(letter);
  if (found != map.end()) return found->second;
  if (letter == 'C') return Root() + "/drive_c";
  return "";
}

bool SetDriveDirectory(char letter, const std::string& directory) {
  if (!ValidLetter(letter)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  letter = AsciiToUpper(letter);
  std::lock_guard<std::mutex> hold(MapLock());
  auto map = ReadMap();
  if (directory.empty())
    map.erase(letter);
  else
    map[letter] = WithoutTrailingSlash(directory);
  if (!WriteMap(map)) {
    SetLastError(Win32ErrorFromErrno(errno));
    return false;
  }
  return true;
}

std::vector<char> MappedDrives() {
  std::lock_guard<std::mutex> hold(MapLock());
  auto map = ReadMap();
  map.emplace('C', Root() + "/drive_c");
  std::vector<char> letters;
  for (const auto& entry : map) letters.push_back(entry.first);
  return letters;
}

char DriveOfNativePath(const std::string& native_path) {
  if (native_path.empty() || native_path[0] != '/') return 0;
  std::map<char, std::string> map;
  {
    std::lock_guard<std::mutex> hold(MapLock());
    map = ReadMap();
  }
  map.emplace('C', Root() + "/drive_c");
  char best = 0;
  size_t best_length = 0;
  for (const auto& [letter, dir] : map) {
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
