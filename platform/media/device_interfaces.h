// Monikers, property bags, device enumeration and the running object
// table: how filters are found by category and how a graph is exposed.
#pragma once

#include "com/variant.h"
#include "media/filter_interfaces.h"

struct IStream;
struct IBindCtx;
struct IEnumMoniker;
struct IRunningObjectTable;
struct IErrorLog;
struct IDispatch;

struct IPersistStream : IPersist {
  static constexpr const GUID& kIid = IID_IPersistStream;
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(IStream* stream) = 0;
  virtual HRESULT Save(IStream* stream, BOOL clear_dirty) = 0;
  virtual HRESULT GetSizeMax(ULONGLONG* size) = 0;
};

// An object that saves itself into, and loads itself from, a caller's
// block of memory of a fixed size.
struct IPersistMemory : IPersist {
  static constexpr const GUID& kIid = IID_IPersistMemory;
  virtual HRESULT IsDirty() = 0;
  virtual HRESULT Load(const void* memory, ULONG size) = 0;
  virtual HRESULT Save(void* memory, BOOL clear_dirty, ULONG size) = 0;
  virtual HRESULT GetSizeMax(ULONG* size) = 0;
  virtual HRESULT InitNew() = 0;
};

struct IMoniker : IPersistStream {
  static constexpr const GUID& kIid = IID_IMoniker;
  virtual HRESULT BindToObject(IBindCtx* ctx, IMoniker* left, REFIID iid, void** out) = 0;
  virtual HRESULT BindToStorage(IBindCtx* ctx, IMoniker* left, REFIID iid, void** out) = 0;
  virtual HRESULT Reduce(IBindCtx* ctx, DWORD how_far, IMoniker** left, IMoniker** reduced) = 0;
  virtual HRESULT ComposeWith(IMoniker* right, BOOL only_if_not_generic, IMoniker** composite) = 0;
  virtual HRESULT Enum(BOOL forward, IEnumMoniker** out) = 0;
  virtual HRESULT IsEqual(IMoniker* other) = 0;
  virtual HRESULT Hash(DWORD* hash) = 0;
  virtual HRESULT IsRunning(IBindCtx* ctx, IMoniker* left, IMoniker* newly_running) = 0;
  virtual HRESULT GetTimeOfLastChange(IBindCtx* ctx, IMoniker* left, FILETIME* time) = 0;
  virtual HRESULT Inverse(IMoniker** out) = 0;
  virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
  virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) = 0;
  virtual HRESULT GetDisplayName(IBindCtx* ctx, IMoniker* left, LPOLESTR* name) = 0;
  virtual HRESULT ParseDisplayName(IBindCtx* ctx, IMoniker* left, LPOLESTR name, ULONG* eaten, IMoniker** out) = 0;
  virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;
};

struct IEnumMoniker : IUnknown {
  static constexpr const GUID& kIid = IID_IEnumMoniker;
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMoniker** out) = 0;
};

// Bind contexts carry nothing the layer uses; they exist so that callers
// pass one where the moniker calls take it.
struct IBindCtx : IUnknown {
  static constexpr const GUID& kIid = IID_IBindCtx;
  virtual HRESULT RegisterObjectBound(IUnknown* object) = 0;
  virtual HRESULT RevokeObjectBound(IUnknown* object) = 0;
  virtual HRESULT ReleaseBoundObjects() = 0;
  virtual HRESULT GetRunningObjectTable(IRunningObjectTable** table) = 0;
};
LUMI_MEDIA_API HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out);

struct IPropertyBag : IUnknown {
  static constexpr const GUID& kIid = IID_IPropertyBag;
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT Write(LPCOLESTR name, VARIANT* value) = 0;
};

constexpr DWORD CDEF_DEVMON_FILTER = 0x4;
struct ICreateDevEnum : IUnknown {
  static constexpr const GUID& kIid = IID_ICreateDevEnum;
  // S_FALSE with a null enumerator when the category holds no device.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) = 0;
};

// The running object table, in-process: what graph inspection tools of this
// process can find.
constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 0x1;
struct IRunningObjectTable : IUnknown {
  static constexpr const GUID& kIid = IID_IRunningObjectTable;
  virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
  virtual HRESULT Revoke(DWORD cookie) = 0;
  virtual HRESULT IsRunning(IMoniker* name) = 0;
  virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
  virtual HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) = 0;
  virtual HRESULT GetTimeOfLastChange(IMoniker* name, FILETIME* time) = 0;
  virtual HRESULT EnumRunning(IEnumMoniker** out) = 0;
};
LUMI_MEDIA_API HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** out);
// An item moniker whose display name is `delimiter` followed by `item`.
LUMI_MEDIA_API HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** out);
