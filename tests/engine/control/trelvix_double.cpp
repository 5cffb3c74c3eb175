// A double of the outside decoder-remap module "Trelvix": each call is
// kept in the module's own list, which the test reads through
// TrelvixDoubleCalls (lines "add {from} {to}" and "delete {from}").
#include <cstring>
#include <string>
#include <vector>

#include "types/guid.h"

namespace {
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void RMC_RemapAdd(const GUID* from, const GUID* to) {
  Calls().push_back("add " + lumi::GuidToString(*from) + " " + lumi::GuidToString(*to));
}

extern "C" __attribute__((visibility("default"))) void RMC_RemapDelete(const GUID* from) {
  Calls().push_back("delete " + lumi::GuidToString(*from));
}

// The calls so far, one per line, and the list emptied.
extern "C" __attribute__((visibility("default"))) void TrelvixDoubleCalls(std::string* out) {
  out->clear();
  for (const std::string& c : Calls()) *out += c + "\n";
  Calls().clear();
}
