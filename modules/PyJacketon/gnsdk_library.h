// The disc identification SDK's three libraries, loaded from the disc
// cover module's folder, with every entry the module calls looked up by
// name. All or nothing: a missing library or entry leaves none loaded.
#pragma once

#include <string>

#include "PyJacketon/gnsdk_entries.h"
#include "types/wintypes.h"

struct GnsdkEntries {
#define LUMI_GNSDK_ENTRY_FIELD(name, params) name##_fn name = nullptr;
  LUMI_GNSDK_MANAGER_ENTRIES(LUMI_GNSDK_ENTRY_FIELD)
  LUMI_GNSDK_VIDEOID_ENTRIES(LUMI_GNSDK_ENTRY_FIELD)
  LUMI_GNSDK_LINK_ENTRIES(LUMI_GNSDK_ENTRY_FIELD)
#undef LUMI_GNSDK_ENTRY_FIELD
};

class GnsdkLibrary {
 public:
  GnsdkLibrary() = default;
  ~GnsdkLibrary();
  GnsdkLibrary(const GnsdkLibrary&) = delete;
  GnsdkLibrary& operator=(const GnsdkLibrary&) = delete;

  // Loads "GNSDK_SDKMANAGER.dll", "GNSDK_VIDEOID.dll" and "GNSDK_LINK.dll"
  // from `folder` (the module-name rule) and looks up every entry. True
  // when all are there (also when already loaded); else false with the
  // message naming what is missing, and nothing stays loaded.
  bool Load(const std::string& folder, std::string* error);
  bool Loaded() const { return loaded_; }
  const GnsdkEntries& Entries() const { return entries_; }

 private:
  void Unload();

  HMODULE manager_ = nullptr;
  HMODULE videoid_ = nullptr;
  HMODULE link_ = nullptr;
  GnsdkEntries entries_;
  bool loaded_ = false;
};
