#include "core/engine_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

namespace {

std::mutex g_lock;
std::string g_override;

// The version the build declares for the module that holds the engine: a
// shared object has no version resource, so GetFileVersionText reads this
// section back from the file.
[[gnu::used, gnu::section(".lumi_version")]] const char kDeclaredFileVersion[] = LUMI_FILE_VERSION;

std::string RealModulePath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&RealModulePath), &info) && info.dli_fname && info.dli_fname[0]) {
    std::string path = info.dli_fname;
    if (path.find('/') != std::string::npos) return path;
  }
  // Linked into the program itself: dladdr may give a bare name.
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace

std::string EngineModulePath() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_override.empty()) return g_override;
  static const std::string real = RealModulePath();
  return real;
}

std::string EngineModuleFolder() {
  const std::string path = EngineModulePath();
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

void SetEngineModulePathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_override = path;
}
