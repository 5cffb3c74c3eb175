/*
 * Maps object names to file names and makes the folder that holds them. The name is folded before
 * it is either escaped or hashed, so both forms ignore ASCII case.
 */
#include "pipe/runtime_name.h"

#include <sys/stat.h>

#include <cstdio>

#include "paths/paths.h"

namespace lumi {
namespace {

uint64_t Fnv1a(std::string_view text, uint64_t basis) {
  uint64_t hash = basis;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// "%" and "~" are not plain, so an escaped name stays unambiguous: "A%b" becomes "a%25b".
bool PlainByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' || c == '{' ||
         c == '}';
}

}  // namespace

std::string RuntimeObjectFileName(std::string_view name) {
  std::string folded;
  for (char c : name) folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  std::string plain;
  for (char c : folded) {
    if (PlainByte(c)) {
      plain += c;
    } else {
      char hex[4];
      // Without the cast, a signed char 0xC3 would print as FFFFFFC3 and be cut to "%FF", merging
      // different names.
      std::snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned char>(c));
      plain += hex;
    }
  }
  // "." and ".." would name folders; an empty name is escaped likewise.
  if (!plain.empty() && plain.size() <= kMaxPlainName && plain != "." && plain != "..") return plain;
  // 40 bytes hold "~", two 16-digit hashes and the terminator.
  char hashed[40];
  std::snprintf(hashed, sizeof(hashed), "~%016llx%016llx",
                static_cast<unsigned long long>(Fnv1a(folded, 0xcbf29ce484222325ull)),
                static_cast<unsigned long long>(Fnv1a(folded, 0x84222325cbf29ce4ull)));
  return hashed;
}

std::string RuntimeObjectFolder(const char* kind) {
  const std::string folder = RuntimeFolder() + "/" + kind;
  EnsureFolder(folder);
  chmod(folder.c_str(), 0700);
  return folder;
}

}  // namespace lumi
