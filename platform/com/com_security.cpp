/*
 * Answers COM security calls using one process-wide flag and a null check.
 */
#include "com/com_security.h"

#include <atomic>

HRESULT CoInitializeSecurity(void*, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) {
  static std::atomic<bool> set{false};
  // The atomic exchange lets only one of several racing threads get S_OK.
  return set.exchange(true) ? RPC_E_TOO_LATE : S_OK;
}

HRESULT CoSetProxyBlanket(IUnknown* proxy, DWORD, DWORD, char16_t*, DWORD, DWORD, void*, DWORD) {
  return proxy ? S_OK : E_INVALIDARG;
}
