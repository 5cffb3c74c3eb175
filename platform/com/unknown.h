// COM core: IUnknown, IClassFactory, the ComPtr smart pointer and the
// reference-counted base CUnknown (DirectShow style, with a
// non-delegating inner IUnknown for aggregation).
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "types/guid.h"
#include "types/hresult.h"

LUMI_DEFINE_GUID(IID_IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
LUMI_DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go away through Release only
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// Ties an interface type to its IID: specialise for each interface, or
// declare `static constexpr const GUID& kIid` in it.
template <typename T>
struct InterfaceId {
  static const GUID& Get() { return T::kIid; }
};
template <>
struct InterfaceId<IUnknown> {
  static const GUID& Get() { return IID_IUnknown; }
};
template <>
struct InterfaceId<IClassFactory> {
  static const GUID& Get() { return IID_IClassFactory; }
};

namespace lumi {

// Holds one reference; releases it on every path.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : p_(p) {  // takes a new reference
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~ComPtr() { Reset(); }
  ComPtr& operator=(const ComPtr& o) {
    ComPtr(o).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Frees the current pointer, then hands out the slot for an out parameter.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(ReleaseAndGetAddressOf()); }
  // Takes over a reference without adding one.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Detach() { return std::exchange(p_, nullptr); }
  // Hands a new reference to an out slot.
  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) p_->AddRef();
    return S_OK;
  }
  void Swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  template <typename U>
  HRESULT As(ComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(InterfaceId<U>::Get(), out.OutVoid());
  }

 private:
  T* p_ = nullptr;
};

template <typename T>
bool operator==(const ComPtr<T>& a, const ComPtr<T>& b) {
  return a.Get() == b.Get();
}

}  // namespace lumi

// The non-delegating IUnknown of CUnknown: always refers to the object itself.
struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Base object with a reference count, a name for logs, and an optional
// outer (aggregating) object. Derived classes put DECLARE_IUNKNOWN in their
// body and override NonDelegatingQueryInterface for their own interfaces,
// calling CUnknown's for the rest. The count starts at zero: whoever creates
// the object takes the first reference (see lumi::NewComObject). Deletes
// itself at count zero.
//
// QueryInterface rules kept here: IID_IUnknown through the non-delegating
// face gives that face (what an aggregating outer object holds); through any
// other interface it goes to the owner, so every interface of an aggregated
// object answers with the outer object's identity.
class LUMI_PLATFORM_API CUnknown : public INonDelegatingUnknown {
 public:
  CUnknown(const char* name, IUnknown* outer);
  virtual ~CUnknown();
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

  IUnknown* GetOwner() const { return owner_; }
  // The object's own IUnknown, which never delegates: the pointer an
  // aggregating outer object keeps and releases.
  IUnknown* NonDelegatingUnknown() { return &inner_; }
  const char* Name() const { return name_; }
  // Number of CUnknown objects alive in the process (DllCanUnloadNow uses it).
  static LONG ObjectCount();

 protected:
  // Hands out `iface` with one new reference (taken through `iface`, so an
  // aggregated object counts it on its owner).
  static HRESULT GetInterface(IUnknown* iface, void** out);

 private:
  // IUnknown face that forwards to the NonDelegating methods.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(CUnknown* self) : self_(self) {}
    HRESULT QueryInterface(REFIID iid, void** out) override { return self_->NonDelegatingQueryInterface(iid, out); }
    ULONG AddRef() override { return self_->NonDelegatingAddRef(); }
    ULONG Release() override { return self_->NonDelegatingRelease(); }

   private:
    CUnknown* self_;
  };

  const char* name_;
  InnerUnknown inner_{this};
  IUnknown* owner_;  // the outer object, or inner_
  std::atomic<LONG> ref_{0};
};

// Routes IUnknown through the owner, as DirectShow's macro does.
#define DECLARE_IUNKNOWN                                                                           \
  HRESULT QueryInterface(REFIID iid, void** out) override { return GetOwner()->QueryInterface(iid, out); } \
  ULONG AddRef() override { return GetOwner()->AddRef(); }                                          \
  ULONG Release() override { return GetOwner()->Release(); }

namespace lumi {

// Creates a CUnknown-derived object (constructed from `outer` and `args`)
// and asks it for `iid`: the usual body of a class creator. The object is
// deleted again when it lacks the interface. An outer object may only ask
// for IID_IUnknown (CLASS_E_NOAGGREGATION otherwise).
template <typename T, typename... Args>
HRESULT NewComObject(IUnknown* outer, REFIID iid, void** out, Args&&... args) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  T* object = new (std::nothrow) T(outer, std::forward<Args>(args)...);
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  const HRESULT hr = object->NonDelegatingQueryInterface(iid, out);
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace lumi
