// Class activation: in-process registrations first, then HKCR
// InprocServer32 modules, then (for the local-server context) the modules
// that LocalServer32 names, all asked through their DllGetClassObject.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/com_runtime.h"
#include "registry/kept_answers.h"
#include "registry/registry.h"
#include "types/text.h"

namespace {

class ClassTable {
 public:
  static ClassTable& Instance() {
    static ClassTable* table = new ClassTable;  // outlives every static destructor
    return *table;
  }

  void Register(REFCLSID clsid, lumi::ClassCreator creator) {
    std::lock_guard<std::mutex> lock(mu_);
    creators_[clsid] = std::move(creator);
  }
  void Unregister(REFCLSID clsid) {
    std::lock_guard<std::mutex> lock(mu_);
    creators_.erase(clsid);
  }
  bool Find(REFCLSID clsid, lumi::ClassCreator& out) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = creators_.find(clsid);
    if (it == creators_.end()) return false;
    out = it->second;
    return true;
  }

  // Modules loaded for HKCR classes, by the path text the registry gave.
  // Held (recursively: a module may activate other classes while it is
  // asked for one) from loading a module until its DllGetClassObject has
  // answered, so CoFreeUnusedLibraries never unloads a module mid-call.
  std::recursive_mutex servers_mu;
  std::map<std::string, HMODULE> servers;

 private:
  std::mutex mu_;
  std::unordered_map<GUID, lumi::ClassCreator, lumi::GuidHash> creators_;
};

// What a class's server key names: its default text without trailing NULs,
// or nothing.
struct ServerAnswer {
  bool found = false;
  std::string path;
};

// The default value of HKCR\CLSID\{clsid}\<server_key>; false when the
// class has none. Answers are kept while HKCR's change count stays: a class
// asked for again (a missing one above all) takes no registry walk.
bool ServerValue(REFCLSID clsid, const char* server_key, std::string& path) {
  // Never destroyed: classes are created from any exit path.
  using Kept = lumi::KeptRegistryAnswers<ServerAnswer, lumi::ClassKeyName>;
  static auto* const kept = new Kept(HKEY_CLASSES_ROOT);
  const lumi::ClassKeyRef name{clsid, server_key};
  Kept::Ticket ticket;
  ServerAnswer answer;
  if (!kept->Find(name, answer, ticket)) {
    // Kept only when every step answered or found nothing (not an error).
    const auto settled = [](LONG rc) { return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND; };
    const std::string key = "CLSID\\" + lumi::GuidToString(clsid) + "\\" + server_key;
    HKEY handle = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle);
    bool keep = settled(rc);
    if (rc == ERROR_SUCCESS) {
      DWORD type = 0;
      DWORD size = 0;
      rc = RegQueryValueExA(handle, "", nullptr, &type, nullptr, &size);
      keep = settled(rc);
      if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
        std::string text(size, '\0');
        rc = RegQueryValueExA(handle, "", nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size);
        keep = rc == ERROR_SUCCESS;
        if (rc == ERROR_SUCCESS) {
          text.resize(std::min<size_t>(size, text.size()));
          while (!text.empty() && text.back() == '\0') text.pop_back();
          answer.path = text;
          answer.found = !answer.path.empty();
        }
      }
      RegCloseKey(handle);
    }
    if (keep) kept->Keep(name, answer, ticket);
  }
  if (!answer.found) return false;
  path = answer.path;
  return true;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && lumi::EqualsNoCase(std::string_view(text).substr(text.size() - n), suffix);
}

// A local server's command line names its program, quoted or up to the
// first blank, possibly followed by switches. Its classes are served from
// the shared object of the same name: "Server.exe" is "Server.so".
std::string LocalServerModule(const std::string& command_line) {
  std::string file;
  size_t start = command_line.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  if (command_line[start] == '"') {
    const size_t end = command_line.find('"', start + 1);
    file = command_line.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  } else {
    const size_t end = command_line.find_first_of(" \t", start);
    file = command_line.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  if (EndsWithNoCase(file, ".exe")) file = file.substr(0, file.size() - 4) + ".so";
  return file;
}

// Loads (once) the module at `path` and asks its DllGetClassObject.
HRESULT ClassObjectFromModule(const std::string& path, REFCLSID clsid, REFIID iid, void** out) {
  ClassTable& table = ClassTable::Instance();
  std::lock_guard<std::recursive_mutex> lock(table.servers_mu);
  HMODULE module = nullptr;
  auto it = table.servers.find(path);
  if (it != table.servers.end()) {
    module = it->second;
  } else {
    module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    table.servers.emplace(path, module);
  }
  auto get_class_object = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  if (!get_class_object) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return get_class_object(clsid, iid, out);
}

}  // namespace

namespace lumi {

void RegisterClassObject(REFCLSID clsid, ClassCreator creator) {
  if (!creator) {
    UnregisterClassObject(clsid);
    return;
  }
  ClassTable::Instance().Register(clsid, std::move(creator));
}

void UnregisterClassObject(REFCLSID clsid) { ClassTable::Instance().Unregister(clsid); }

}  // namespace lumi

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    // An in-process registration stands in for whatever server the class
    // has, so it answers every context.
    lumi::ClassCreator creator;
    if (ClassTable::Instance().Find(clsid, creator)) return lumi::MakeClassFactory(std::move(creator), iid, out);
    std::string path;
    if ((context & CLSCTX_INPROC) && ServerValue(clsid, "InprocServer32", path)) {
      return ClassObjectFromModule(path, clsid, iid, out);
    }
    // No process of its own here: a local server's classes are created in
    // this process, from the module its registration names.
    if ((context & CLSCTX_LOCAL_SERVER) && ServerValue(clsid, "LocalServer32", path)) {
      const std::string module = LocalServerModule(path);
      if (module.empty()) return REGDB_E_CLASSNOTREG;
      return ClassObjectFromModule(module, clsid, iid, out);
    }
    return REGDB_E_CLASSNOTREG;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_FAIL;  // a module that reports success without a factory
  hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() {
  ClassTable& table = ClassTable::Instance();
  std::lock_guard<std::recursive_mutex> lock(table.servers_mu);
  for (auto it = table.servers.begin(); it != table.servers.end();) {
    // A module without DllCanUnloadNow stays, as on Windows.
    auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(GetProcAddress(it->second, "DllCanUnloadNow"));
    if (can_unload && can_unload() == S_OK) {
      FreeLibrary(it->second);
      it = table.servers.erase(it);
    } else {
      ++it;
    }
  }
}
