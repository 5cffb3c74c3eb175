// The virtual-table slot of an interface method, read from its member
// pointer (Itanium C++ ABI: a virtual member pointer holds 1 + the slot's
// byte offset). Lets tests check that declared interfaces keep the slot
// numbers their outside callers and servers index.
#pragma once

#include <cstdint>
#include <cstring>

template <typename Method>
size_t VtableSlot(Method method) {
  static_assert(sizeof(method) == 2 * sizeof(uintptr_t), "Itanium member pointer");
  uintptr_t raw = 0;
  std::memcpy(&raw, &method, sizeof raw);
  if ((raw & 1) == 0) return static_cast<size_t>(-1);  // not virtual
  return (raw - 1) / sizeof(void*);
}
