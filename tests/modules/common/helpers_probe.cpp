// Test-only shared object built from the module helpers, as a deliverable
// builds them in.
#include "common/dll_com.h"
#include "common/dump_msg.h"
#include "common/trace_log.h"
#include "probe_api.h"

namespace {

// One instance serves all the entries below, so unload, loaded_module and holds_factory report on
// what create_a or create_w did before.
CDllCom g_dll_com;

// An address inside this shared object identifies it, rather than the test program that loaded it.
HMODULE OwnModule() { return ModuleHandleOf(reinterpret_cast<const void*>(&OwnModule)); }

// The entries are matched to the struct's fields by position. Swapping dump_w and trace_w would
// still compile, as their types are equal.
const ModHelpersProbe kProbe = {
    &DumpMsgW,
    &DumpMsgA,
    [] { return lumi::DumpMsgEnabled(); },
    &TraceW,
    &TraceA,
    [] { return lumi::TraceMask(); },
    [] { return lumi::ModuleTraceLog() && lumi::ModuleTraceLog()->FileOpen(); },
    [](const char* key, REFCLSID clsid, REFIID iid, void** out) {
      return g_dll_com.CreateInstance(OwnModule(), key, clsid, iid, out);
    },
    [](const char16_t* key, REFCLSID clsid, REFIID iid, void** out) {
      return g_dll_com.CreateInstance(OwnModule(), key, clsid, iid, out);
    },
    [] { g_dll_com.Unload(); },
    [] { return g_dll_com.LoadedModule(); },
    [] { return g_dll_com.HoldsFactory(); },
};

}  // namespace

// C linkage keeps the name unmangled, so dlsym finds it by kModHelpersProbeEntry.
extern "C" __attribute__((visibility("default"))) const ModHelpersProbe* LumiModHelpersProbe() { return &kProbe; }
