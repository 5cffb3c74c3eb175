// The file of the module (shared object or program) that holds an address.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "paths/paths.h"

namespace lumi {

std::string ModulePathOf(const void* address) {
  if (!address) return ProgramPath();
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return "";
  // The program itself has an empty name in the link map; its dli_fname is
  // only argv[0].
  if (!map->l_name || !map->l_name[0]) return ProgramPath();
  std::unique_ptr<char, decltype(&free)> resolved(realpath(map->l_name, nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string(map->l_name);
}

}  // namespace lumi
