// The maker's private interfaces, known only by their id and by the number
// of each method in the interface's method table (QueryInterface, AddRef and
// Release are 0, 1 and 2). Both tables below are the one place they are
// declared: the engine calls through CallPrivate, and the test kit builds a
// recording fake of every interface from the same rows.
//
// Adding an interface is one row of LUMI_PRIVATE_INTERFACES; adding a method
// is one row of LUMI_PRIVATE_METHODS (interface, number, name, signature
// without the interface pointer).
#pragma once

#include <cstdint>
#include <type_traits>

#include "com/unknown.h"
#include "types/guid.h"

// X(interface, GUID parts...)
#define LUMI_PRIVATE_INTERFACES(X)                                                                      \
  X(NavigatorRequest, 0x0B865B8A, 0xABCA, 0x4CC0, 0xB7, 0x14, 0xE2, 0x6C, 0x5E, 0x28, 0x07, 0x1B)      \
  X(HdDvdNavigator, 0xCF171977, 0x8388, 0x4F1B, 0x85, 0xF6, 0x74, 0x2C, 0x0E, 0x04, 0xC4, 0xA5)        \
  X(NavigatorPath, 0xDE84D4C7, 0x10B5, 0x40C7, 0xBE, 0x2F, 0xC2, 0x46, 0xF2, 0x08, 0x67, 0xE6)         \
  X(DemultiplexerSetup, 0x26E8B5B8, 0xFC57, 0x48C3, 0xB9, 0x2C, 0xFC, 0xEB, 0x2C, 0x2F, 0xBB, 0x37)

// X(interface, number, method, signature)
#define LUMI_PRIVATE_METHODS(X)                                                                         \
  X(NavigatorRequest, 3, ProbePath, HRESULT(const char* path, uint32_t* mask))                         \
  X(NavigatorRequest, 13, Request,                                                                     \
    HRESULT(uint32_t id, void* first, uint32_t first_size, void* second, uint32_t second_size,         \
            uint32_t* returned_size))                                                                  \
  X(HdDvdNavigator, 24, Request,                                                                       \
    HRESULT(uint32_t id, void* first, uint32_t first_size, void* second, uint32_t second_size,         \
            uint32_t* returned_size))                                                                  \
  X(NavigatorPath, 3, ProbePath, HRESULT(const char16_t* path, uint32_t* mask))                        \
  X(DemultiplexerSetup, 13, SetProperty, HRESULT(uint32_t id, uint32_t* value))

namespace lumi::priv {

// A method of a private interface: its interface id, number and signature.
template <const GUID& Iid, int Number, typename Signature>
struct Method {
  static constexpr const GUID& kIid = Iid;
  static constexpr int kNumber = Number;
  using Type = Signature;
};

template <typename Signature>
struct SlotPointer;
template <typename R, typename... A>
struct SlotPointer<R(A...)> {
  using Type = R (*)(void*, A...);
};

#define LUMI_PRIVATE_DECLARE_INTERFACE(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  namespace name {                                                                     \
  inline constexpr GUID kIid = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};          \
  inline constexpr const char kName[] = #name;                                         \
  }
LUMI_PRIVATE_INTERFACES(LUMI_PRIVATE_DECLARE_INTERFACE)
#undef LUMI_PRIVATE_DECLARE_INTERFACE

#define LUMI_PRIVATE_DECLARE_METHOD(iface, number, method, ...) \
  namespace iface {                                             \
  using method = Method<kIid, number, __VA_ARGS__>;             \
  }
LUMI_PRIVATE_METHODS(LUMI_PRIVATE_DECLARE_METHOD)
#undef LUMI_PRIVATE_DECLARE_METHOD

}  // namespace lumi::priv

namespace lumi {

// Calls method M of a private interface pointer (one that QueryInterface
// handed out for M's interface id), by its slot in the method table.
template <typename M, typename... A>
HRESULT CallPrivate(IUnknown* iface, A&&... args) {
  if (!iface) return E_POINTER;
  using Fn = typename priv::SlotPointer<typename M::Type>::Type;
  void* const* slots = *reinterpret_cast<void* const* const*>(iface);
  return reinterpret_cast<Fn>(slots[M::kNumber])(iface, std::forward<A>(args)...);
}

// Asks `from` for a private interface; the pointer carries one reference
// and its first three methods are IUnknown's.
inline HRESULT QueryPrivate(IUnknown* from, const GUID& iid, ComPtr<IUnknown>& out) {
  out.Reset();
  if (!from) return E_POINTER;
  return from->QueryInterface(iid, out.OutVoid());
}

}  // namespace lumi
