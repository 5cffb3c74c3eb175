// What the helper probe (a test-only shared object built from the module
// helpers) hands to the tests. The probe is loaded from a folder the test
// owns, so its load-time set-up reads the test's settings and CDllCom finds
// the test's DllPath.ini beside it.
#pragma once

#include "com/unknown.h"

struct ModHelpersProbe {
  void (*dump_w)(const char16_t* format, ...);
  void (*dump_a)(const char* format, ...);
  bool (*dump_enabled)();
  void (*trace_w)(const char16_t* format, ...);
  void (*trace_a)(const char* format, ...);
  DWORD (*trace_mask)();
  bool (*trace_file_open)();
  // CDllCom of the probe, called with the probe's own module handle.
  HRESULT (*create_a)(const char* key, REFCLSID clsid, REFIID iid, void** out);
  HRESULT (*create_w)(const char16_t* key, REFCLSID clsid, REFIID iid, void** out);
  void (*unload)();
  HMODULE (*loaded_module)();
  bool (*holds_factory)();
};

using ModHelpersProbeFn = const ModHelpersProbe* (*)();
constexpr const char* kModHelpersProbeEntry = "LumiModHelpersProbe";

// The COM double: class ids and its one interface.
// {6D1C2F4A-1B7E-4C7D-9A51-0F3E2B6A7C10}
LUMI_DEFINE_GUID(CLSID_TestComObject, 0x6D1C2F4A, 0x1B7E, 0x4C7D, 0x9A, 0x51, 0x0F, 0x3E, 0x2B, 0x6A, 0x7C, 0x10);
// Answers S_OK without a factory. {6D1C2F4A-1B7E-4C7D-9A51-0F3E2B6A7C11}
LUMI_DEFINE_GUID(CLSID_TestComNullFactory, 0x6D1C2F4A, 0x1B7E, 0x4C7D, 0x9A, 0x51, 0x0F, 0x3E, 0x2B, 0x6A, 0x7C,
                 0x11);
// Not served. {6D1C2F4A-1B7E-4C7D-9A51-0F3E2B6A7C12}
LUMI_DEFINE_GUID(CLSID_TestComUnknown, 0x6D1C2F4A, 0x1B7E, 0x4C7D, 0x9A, 0x51, 0x0F, 0x3E, 0x2B, 0x6A, 0x7C, 0x12);
// {6D1C2F4A-1B7E-4C7D-9A51-0F3E2B6A7C20}
LUMI_DEFINE_GUID(IID_ITestValue, 0x6D1C2F4A, 0x1B7E, 0x4C7D, 0x9A, 0x51, 0x0F, 0x3E, 0x2B, 0x6A, 0x7C, 0x20);

struct ITestValue : IUnknown {
  virtual int Value() = 0;
};

// Exported by the COM double: what its DllCanUnloadNow answers.
using TestComSetCanUnloadFn = void (*)(HRESULT answer);
