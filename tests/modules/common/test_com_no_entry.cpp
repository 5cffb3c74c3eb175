// A module that can be unloaded but serves no classes (no DllGetClassObject).
#include "types/hresult.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_OK; }
