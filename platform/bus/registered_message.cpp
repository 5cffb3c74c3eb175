// Registered window messages: one value per text for the whole session,
// kept in an append-only table under the runtime folder.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "bus/bus_window.h"
#include "paths/paths.h"
#include "types/hresult.h"
#include "types/text.h"

namespace lumi::bus {
namespace {

constexpr UINT kFirst = 0xC000;
constexpr UINT kCount = 0x4000;
constexpr size_t kMaxUnits = 255;  // an atom name's limit

std::mutex g_lock;
std::map<std::string, UINT>& Cache() {
  static auto* cache = new std::map<std::string, UINT>;
  return *cache;
}

bool IsReserved(UINT value) { return value == 0xC500 || value == 0xC600; }

// One table line: the value in 4 hex digits, a blank, the folded name with
// blanks, controls, '%' and DEL written as %XX.
std::string Escape(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

UINT FirstRegisteredMessageCandidate(const std::string& folded_utf8) {
  uint32_t hash = 0x811C9DC5u;
  for (unsigned char c : folded_utf8) {
    hash ^= c;
    hash *= 0x01000193u;
  }
  return kFirst + hash % kCount;
}

UINT RegisterMessage(const std::string& utf8) {
  if (utf8.empty() || Utf8ToUtf16(utf8).size() > kMaxUnits) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string name = AsciiLower(utf8);
  std::lock_guard<std::mutex> hold(g_lock);
  auto cached = Cache().find(name);
  if (cached != Cache().end()) return cached->second;

  const std::string path = RuntimeFolder() + "/messages";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) {
    if (fd >= 0) close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  // Every process reads the whole table under the lock, so the values it
  // caches are the session's.
  std::set<UINT> taken;
  const std::string escaped = Escape(name);
  UINT found = 0;
  const std::string table = ReadAll(fd);
  size_t start = 0;
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    if (end == std::string::npos) break;  // a line cut by a crash: ignored
    const std::string line = table.substr(start, end - start);
    start = end + 1;
    unsigned value = 0;
    int used = 0;
    if (line.size() < 6 || std::sscanf(line.c_str(), "%4x%n", &value, &used) != 1 || used != 4 || line[4] != ' ' ||
        value < kFirst || value >= kFirst + kCount) {
      continue;
    }
    taken.insert(value);
    if (!found && line.compare(5, std::string::npos, escaped) == 0) found = value;
  }
  if (!found) {
    UINT candidate = FirstRegisteredMessageCandidate(name);
    for (UINT tries = 0; tries < kCount; ++tries) {
      if (!IsReserved(candidate) && !taken.count(candidate)) {
        found = candidate;
        break;
      }
      candidate = candidate + 1 == kFirst + kCount ? kFirst : candidate + 1;
    }
    char head[8];
    std::snprintf(head, sizeof(head), "%04X ", found);
    // A line cut short by a crash is closed first so the new one stands alone.
    const std::string prefix = (!table.empty() && table.back() != '\n') ? "\n" : "";
    if (!found || !WriteAll(fd, prefix + head + escaped + "\n")) {
      flock(fd, LOCK_UN);
      close(fd);
      SetLastError(found ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
      return 0;
    }
  }
  flock(fd, LOCK_UN);
  close(fd);
  Cache()[name] = found;
  return found;
}

}  // namespace lumi::bus

UINT RegisterWindowMessageA(const char* text) { return text ? lumi::bus::RegisterMessage(text) : 0; }

UINT RegisterWindowMessageW(const char16_t* text) {
  if (!text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return lumi::bus::RegisterMessage(lumi::Utf16ToUtf8(text));
}
