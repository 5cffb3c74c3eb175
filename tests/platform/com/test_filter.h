// The class the TestFilter module serves, shared by the module and the tests.
#pragma once

#include "com/unknown.h"

// {5A0E53C1-7B1D-4E25-9C1B-2F6D8A4E7B01}
LUMI_DEFINE_GUID(CLSID_TestFilter, 0x5A0E53C1, 0x7B1D, 0x4E25, 0x9C, 0x1B, 0x2F, 0x6D, 0x8A, 0x4E, 0x7B, 0x01);
// {5A0E53C2-7B1D-4E25-9C1B-2F6D8A4E7B01}
LUMI_DEFINE_GUID(IID_ITestValue, 0x5A0E53C2, 0x7B1D, 0x4E25, 0x9C, 0x1B, 0x2F, 0x6D, 0x8A, 0x4E, 0x7B, 0x01);

struct ITestValue : IUnknown {
  static constexpr const GUID& kIid = IID_ITestValue;
  virtual int Value() = 0;
};

// Exported by the module besides the COM entry points: makes
// DllCanUnloadNow answer S_FALSE whatever objects are alive.
using TestFilterKeepLoadedFn = void (*)(BOOL keep);

// What the object's Value() answers: tells apart two builds of the module.
constexpr int kTestFilterValue = 4711;
