// Test-only module that writes settings before another module loads (the
// helpers read theirs once, at load).
%module PySettingsSeed

%include "lumi_text.i"

%{
#include "registry/registry.h"
%}

%inline %{
bool SeedMachineDword(const char* key, const char* name, int value) {
  return lumi::RegWriteDword(HKEY_LOCAL_MACHINE, key, name, static_cast<DWORD>(value));
}
%}
