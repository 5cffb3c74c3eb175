// The C entry of the message pump, for hosts that reach the platform
// library without C++ (the script layer through ctypes).
#include "window/window.h"

#include <new>

#include "sync/sync.h"
#include "types/hresult.h"

extern "C" LUMI_PLATFORM_API int LumiPumpMessages(DWORD timeout_ms) {
  try {
    if (MsgWaitForInput(timeout_ms) != WAIT_OBJECT_0) return 0;
    return lumi::PumpMessages();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  } catch (...) {
    return 0;
  }
}
