// A helper module whose objects are still alive: DllCanUnloadNow says no
// (S_FALSE).
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t DllCanUnloadNow() { return 1; }
