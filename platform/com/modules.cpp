// Module loading under Windows names: dlopen behind LoadLibrary, with the
// module-name rule ("Name.dll"/"Name.ax" are "Name.so", matched
// case-insensitively).
//
// An HMODULE is a record of ours rather than the dlopen handle, so that a
// stale or foreign handle is recognised and answered with an error instead
// of reaching the dynamic loader. Records are never freed: a handle stays
// recognisable after its module is unloaded, and a reloaded module gets its
// old record (and handle) back.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "com/system_library_search.h"
#include "paths/paths.h"
#include "types/text.h"

namespace {

struct ModuleRecord {
  std::string path;     // as the dynamic loader names it (absolute)
  void* dl = nullptr;   // our dlopen handle while loads > 0
  ULONG loads = 0;      // LoadLibrary calls not yet matched by FreeLibrary
  bool program = false;
};

class ModuleTable {
 public:
  static ModuleTable& Instance() {
    static ModuleTable* table = new ModuleTable;  // outlives every static destructor
    return *table;
  }

  // Records one more dlopen reference of the module named `path`.
  ModuleRecord* AddLoad(const std::string& path, void* dl) {
    std::lock_guard<std::mutex> lock(mu_);
    ModuleRecord* record = FindLocked(path);
    if (!record) record = NewLocked(path);
    record->dl = dl;
    ++record->loads;
    return record;
  }

  // The record of a module loaded by any means (a dependency, the program).
  ModuleRecord* ForLoaded(const std::string& path, bool program) {
    std::lock_guard<std::mutex> lock(mu_);
    if (program) {
      if (!program_) {
        program_ = NewLocked(lumi::ProgramPath());
        program_->program = true;
      }
      return program_;
    }
    ModuleRecord* record = FindLocked(path);
    return record ? record : NewLocked(path);
  }

  // A snapshot of a handle's record; false when the handle is not ours.
  bool Lookup(HMODULE module, ModuleRecord& out) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : records_) {
      if (r.get() == module) {
        out = *r;
        return true;
      }
    }
    return false;
  }

  // Drops one LoadLibrary reference; returns the dlopen handle to close, or
  // null when the handle holds none.
  void* TakeLoad(HMODULE module) {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& r : records_) {
      if (r.get() == module && r->loads > 0) {
        void* dl = r->dl;
        if (--r->loads == 0) r->dl = nullptr;
        return dl;
      }
    }
    return nullptr;
  }

 private:
  ModuleRecord* FindLocked(const std::string& path) {
    for (const auto& r : records_) {
      if (!r->program && r->path == path) return r.get();
    }
    return nullptr;
  }
  ModuleRecord* NewLocked(const std::string& path) {
    records_.push_back(std::make_unique<ModuleRecord>());
    records_.back()->path = path;
    return records_.back().get();
  }

  std::mutex mu_;
  std::vector<std::unique_ptr<ModuleRecord>> records_;
  ModuleRecord* program_ = nullptr;
};

bool IsFolderSeparator(char c) { return c == '/' || c == '\\'; }

bool HasFolder(const std::string& name) {
  return std::any_of(name.begin(), name.end(), IsFolderSeparator) || (name.size() >= 2 && name[1] == ':');
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         lumi::EqualsNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

// The Linux file name of a Windows module file name.
std::string MappedFileName(const std::string& file) {
  if (EndsWithNoCase(file, ".dll")) return file.substr(0, file.size() - 4) + ".so";
  if (EndsWithNoCase(file, ".ax")) return file.substr(0, file.size() - 3) + ".so";
  // Windows adds ".dll" to a name without extension; a trailing dot says
  // "no extension".
  if (file.find('.') == std::string::npos) return file + ".so";
  if (file.back() == '.') return file.substr(0, file.size() - 1);
  return file;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(4096);
  if (!getcwd(cwd.data(), cwd.size())) return path;
  return std::string(cwd.data()) + "/" + path;
}

// `file` in `folder`: the exact name first, else the first name that
// matches without regard to case (in sorted order, so the choice is stable).
std::string FindInFolder(const std::string& folder, const std::string& file) {
  if (folder.empty() || file.empty()) return "";
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  if (IsRegularFile(base + file)) return Absolute(base + file);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir)) {
    if (lumi::EqualsNoCase(entry->d_name, file)) matches.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(matches.begin(), matches.end());
  for (const auto& m : matches) {
    if (IsRegularFile(base + m)) return Absolute(base + m);
  }
  return "";
}

std::string PlatformLibraryFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&MappedFileName), &info) && info.dli_fname) {
    return lumi::DirectoryOf(Absolute(info.dli_fname));
  }
  return "";
}

// Folders a bare name is looked for in, in order: beside the program, then
// as dlopen searches from this library (LD_LIBRARY_PATH, then our own run
// path, $ORIGIN).
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  const std::string program = lumi::ProgramPath();
  if (!program.empty()) folders.push_back(lumi::DirectoryOf(program));
  if (const char* list = std::getenv("LD_LIBRARY_PATH")) {
    std::string text = list;
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = std::min(text.find(':', start), text.size());
      if (end > start) folders.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  }
  folders.push_back(PlatformLibraryFolder());
  return folders;
}

std::string LinkMapName(void* dl) {
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return "";
  return map->l_name;
}

HMODULE Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// dlopen reference held for the length of one lookup on a module that we
// did not load ourselves; empty when the module is gone.
class TemporaryOpen {
 public:
  explicit TemporaryOpen(const ModuleRecord& record)
      : dl_(record.dl ? nullptr : dlopen(record.program ? nullptr : record.path.c_str(), RTLD_LAZY | RTLD_NOLOAD)),
        handle_(record.dl ? record.dl : dl_) {}
  ~TemporaryOpen() {
    if (dl_) dlclose(dl_);
  }
  TemporaryOpen(const TemporaryOpen&) = delete;
  TemporaryOpen& operator=(const TemporaryOpen&) = delete;
  void* Handle() const { return handle_; }

 private:
  void* dl_;
  void* handle_;
};

template <typename Char>
DWORD CopyOut(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (text.size() < size) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
  }
  // Cut to the buffer, terminated, and reported as the whole buffer.
  std::copy(text.begin(), text.begin() + (size - 1), buffer);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

bool ModulePath(HMODULE module, std::string& path) {
  if (!module) {
    path = lumi::ProgramPath();
    return !path.empty();
  }
  ModuleRecord record;
  if (!ModuleTable::Instance().Lookup(module, record)) return false;
  // A handle from ModuleHandleOf names its module only while it is loaded.
  if (!record.program && record.loads == 0 && !TemporaryOpen(record).Handle()) return false;
  path = record.program ? lumi::ProgramPath() : record.path;
  return true;
}

}  // namespace

namespace lumi {

std::string ResolveModuleFile(const std::string& name) {
  if (name.empty()) return "";
  if (HasFolder(name)) {
    // Only the folder goes through the path translation; the file name
    // follows the module-name rule here.
    const size_t split = name.find_last_of("/\\:");
    const std::string file = name.substr(split + 1);
    if (file.empty()) return "";
    const std::string folder = lumi::ToNativePath(name.substr(0, split + 1));
    if (folder.empty()) return "";
    return FindInFolder(folder, MappedFileName(file));
  }
  const std::string file = MappedFileName(name);
  for (const auto& folder : SearchFolders()) {
    std::string found = FindInFolder(folder, file);
    if (!found.empty()) return found;
  }
  return "";
}

}  // namespace lumi

HMODULE LoadLibraryA(const char* name) { return LoadLibraryExA(name, nullptr, 0); }

HMODULE LoadLibraryW(const char16_t* name) { return LoadLibraryExW(name, nullptr, 0); }

HMODULE LoadLibraryExA(const char* name, HANDLE reserved, DWORD flags) {
  // A module's dependencies are found through its own run path whatever the
  // flags, so the altered search path is what happens anyway.
  if (!name || !*name || reserved || (flags & ~LOAD_WITH_ALTERED_SEARCH_PATH)) return Fail(ERROR_INVALID_PARAMETER);
  try {
    const std::string request = name;
    std::string file = lumi::ResolveModuleFile(request);
    if (file.empty()) {
      // Only the system's own library search is left, for bare names; a
      // name it cannot find is not searched for.
      if (HasFolder(request)) return Fail(ERROR_MOD_NOT_FOUND);
      file = MappedFileName(request);
      if (!lumi::SystemLoaderMayFind(file)) return Fail(ERROR_MOD_NOT_FOUND);
    }
    void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) return Fail(ERROR_MOD_NOT_FOUND);
    std::string path = LinkMapName(dl);
    if (path.empty()) path = file;
    return ModuleTable::Instance().AddLoad(path, dl);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

HMODULE LoadLibraryExW(const char16_t* name, HANDLE reserved, DWORD flags) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  try {
    const std::string text = lumi::Utf16ToUtf8(name);
    return LoadLibraryExA(text.c_str(), reserved, flags);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  // Names below 0x10000 are ordinals on Windows; modules here export by name only.
  if (reinterpret_cast<uintptr_t>(name) <= 0xFFFF) {
    SetLastError(name ? ERROR_PROC_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    ModuleRecord record;
    if (!module) {
      record.program = true;
    } else if (!ModuleTable::Instance().Lookup(module, record)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    TemporaryOpen open(record);
    if (!open.Handle()) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    void* symbol = dlsym(open.Handle(), name);
    // dlsym also searches the module's dependencies; an export of another
    // module is not this module's.
    link_map* owner = nullptr;
    link_map* self = nullptr;
    Dl_info info{};
    if (symbol && dlinfo(open.Handle(), RTLD_DI_LINKMAP, &self) == 0 &&
        dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) && owner == self) {
      return reinterpret_cast<FARPROC>(symbol);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL FreeLibrary(HMODULE module) {
  ModuleRecord record;
  if (!module || !ModuleTable::Instance().Lookup(module, record)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (record.loads == 0) {
    // A handle from ModuleHandleOf holds no reference: nothing to drop, as
    // long as its module is still there.
    if (record.program || TemporaryOpen(record).Handle()) return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  void* dl = ModuleTable::Instance().TakeLoad(module);
  if (dl && dlclose(dl) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, char* buffer, DWORD size) {
  try {
    std::string path;
    if (!ModulePath(module, path)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return CopyOut(path, buffer, size);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

DWORD GetModuleFileNameW(HMODULE module, char16_t* buffer, DWORD size) {
  try {
    std::string path;
    if (!ModulePath(module, path)) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    return CopyOut(lumi::Utf8ToUtf16(path), buffer, size);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

HMODULE ModuleHandleOf(const void* address) {
  try {
    Dl_info info{};
    link_map* map = nullptr;
    if (!address || !dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
      return Fail(ERROR_MOD_NOT_FOUND);
    }
    // The program's own map carries an empty name.
    const bool program = !map->l_name || !*map->l_name;
    return ModuleTable::Instance().ForLoaded(program ? std::string() : std::string(map->l_name), program);
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
