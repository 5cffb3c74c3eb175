/*
 * Loads the three SDK libraries from one folder and fills a table of function pointers by
 * expanding the same entry lists that define the pointer types. Load attempts all three libraries,
 * binds entries when all are present, and sends any failure through Unload, which resets modules,
 * table and flag together. The error text keeps the first problem met.
 */
#include "PyJacketon/gnsdk_library.h"

#include "com/com_runtime.h"

namespace {

constexpr char kManagerLibrary[] = "GNSDK_SDKMANAGER.dll";
constexpr char kVideoIdLibrary[] = "GNSDK_VIDEOID.dll";
constexpr char kLinkLibrary[] = "GNSDK_LINK.dll";

// Looks `name` up in `module` into `slot`; false (with the message) when
// the library does not export it.
template <typename Fn>
bool Bind(HMODULE module, const char* library, const char* name, Fn* slot, std::string* error) {
  *slot = reinterpret_cast<Fn>(GetProcAddress(module, name));
  if (*slot) return true;
  if (error->empty()) *error = std::string(name) + " not found in " + library;
  return false;
}

HMODULE LoadBeside(const std::string& folder, const char* library, std::string* error) {
  const std::string path = folder + "/" + library;
  // The flag asks for the library's own dependencies to be looked up beside it instead of beside
  // the program.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module && error->empty()) *error = std::string("cannot load ") + library;
  return module;
}

}  // namespace

GnsdkLibrary::~GnsdkLibrary() { Unload(); }

void GnsdkLibrary::Unload() {
  // The manager goes last, as the other two are initialised with its handle.
  for (HMODULE* module : {&link_, &videoid_, &manager_}) {
    if (*module) FreeLibrary(*module);
    *module = nullptr;
  }
  entries_ = GnsdkEntries{};
  loaded_ = false;
}

bool GnsdkLibrary::Load(const std::string& folder, std::string* error) {
  // A second call leaves `error` untouched and ignores a different folder.
  if (loaded_) return true;
  error->clear();
  manager_ = LoadBeside(folder, kManagerLibrary, error);
  videoid_ = LoadBeside(folder, kVideoIdLibrary, error);
  link_ = LoadBeside(folder, kLinkLibrary, error);
  bool bound = manager_ && videoid_ && link_;
  if (bound) {
    auto bind = [&](HMODULE module, const char* library, const char* name, auto* slot) {
      // Bind stands before && so that the remaining entries are still looked up after a miss.
      bound = Bind(module, library, name, slot, error) && bound;
    };
#define LUMI_GNSDK_BIND_MANAGER(name, params) bind(manager_, kManagerLibrary, #name, &entries_.name);
#define LUMI_GNSDK_BIND_VIDEOID(name, params) bind(videoid_, kVideoIdLibrary, #name, &entries_.name);
#define LUMI_GNSDK_BIND_LINK(name, params) bind(link_, kLinkLibrary, #name, &entries_.name);
    LUMI_GNSDK_MANAGER_ENTRIES(LUMI_GNSDK_BIND_MANAGER)
    LUMI_GNSDK_VIDEOID_ENTRIES(LUMI_GNSDK_BIND_VIDEOID)
    LUMI_GNSDK_LINK_ENTRIES(LUMI_GNSDK_BIND_LINK)
#undef LUMI_GNSDK_BIND_MANAGER
#undef LUMI_GNSDK_BIND_VIDEOID
#undef LUMI_GNSDK_BIND_LINK
  }
  if (!bound) {
    Unload();
    return false;
  }
  loaded_ = true;
  return true;
}
