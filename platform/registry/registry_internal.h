// What the registry's API, .reg text and tool code share: resolving an HKEY
// (a predefined root or an open handle) to its hive and key.
#pragma once

#include <memory>
#include <string>

#include "registry/hive.h"
#include "registry/registry.h"

namespace lumi::registry {

// The predefined roots by index.
enum RootIndex : int { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2, kRootCount = 3 };

struct KeyRef {
  std::shared_ptr<Hive> hive;
  int64_t id = kRootKey;
  REGSAM sam = 0;
  int root = -1;  // the hive's RootIndex
  bool predefined = false;
};

// ERROR_INVALID_HANDLE for a null, closed or unknown handle.
LONG ResolveKey(HKEY key, KeyRef& out);
// The current hive of a root, following $LUMIDISC_ROOT.
std::shared_ptr<Hive> CurrentHive(int root);
HKEY PredefinedKey(int root);
const char* RootName(int root);  // "HKEY_LOCAL_MACHINE", ...

// ERROR_ACCESS_DENIED unless the key was opened with every right in `needed`.
inline LONG Access(const KeyRef& ref, REGSAM needed) {
  return (ref.sam & needed) == needed ? ERROR_SUCCESS : static_cast<LONG>(ERROR_ACCESS_DENIED);
}

}  // namespace lumi::registry
