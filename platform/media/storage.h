// Compound files (OLE structured storage) on libgsf: a root storage of
// named streams, read whole on open and written whole on commit.
//
// Promises:
// - StgCreateDocfile/StgOpenStorage give an IStorage of the file's root;
//   streams are created, opened and destroyed by name (case-insensitive, at
//   most 31 characters). Nested storages are refused (STG_E_INVALIDFUNCTION).
// - Opening an existing file reads all its streams. Nothing reaches the disc
//   but through Commit, in either mode (a direct-mode StgCreateDocfile makes
//   the empty file at once): Commit writes every stream, the untouched ones
//   byte for byte, to a temporary file beside the file and renames it into
//   place, so a failed save never loses the old file.
// - STGM_SHARE_EXCLUSIVE holds an exclusive flock on the sidecar
//   "<file>.lock" from open to the last Release; every other opener holds a
//   shared one. A conflicting opener, in this or another process, gets
//   STG_E_SHAREVIOLATION and changes nothing.
// - A file that is not a compound file gives STG_E_FILEALREADYEXISTS from
//   StgOpenStorage (and S_FALSE from StgIsStorageFile); a damaged one
//   STG_E_DOCFILECORRUPT; a missing one STG_E_FILENOTFOUND. Neither is
//   touched.
#pragma once

#include "media/device_interfaces.h"

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_DIRECT = 0x0;
constexpr DWORD STGM_TRANSACTED = 0x10000;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_FAILIFTHERE = 0x0;
constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

struct STATSTG {
  LPOLESTR pwcsName;  // CoTaskMemAlloc'd unless STATFLAG_NONAME
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : IUnknown {
  static constexpr const GUID& kIid = IID_ISequentialStream;
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
};

struct IStream : ISequentialStream {
  static constexpr const GUID& kIid = IID_IStream;
  virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) = 0;
  virtual HRESULT SetSize(ULARGE_INTEGER size) = 0;
  virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
  virtual HRESULT Clone(IStream** out) = 0;
};

// Hands out STATSTG entries; each name is CoTaskMemAlloc'd for the caller.
struct IEnumSTATSTG : IUnknown {
  static constexpr const GUID& kIid = IID_IEnumSTATSTG;
  virtual HRESULT Next(ULONG count, STATSTG* out, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumSTATSTG** out) = 0;
};
using SNB = LPOLESTR*;

struct IStorage : IUnknown {
  static constexpr const GUID& kIid = IID_IStorage;
  virtual HRESULT CreateStream(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** out) = 0;
  virtual HRESULT OpenStream(LPCOLESTR name, void* reserved1, DWORD mode, DWORD reserved2, IStream** out) = 0;
  virtual HRESULT CreateStorage(LPCOLESTR name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** out) = 0;
  virtual HRESULT OpenStorage(LPCOLESTR name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                              IStorage** out) = 0;
  virtual HRESULT CopyTo(DWORD exclude_count, const IID* exclude_iids, SNB exclude_names, IStorage* target) = 0;
  virtual HRESULT MoveElementTo(LPCOLESTR name, IStorage* target, LPCOLESTR new_name, DWORD flags) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Revert() = 0;
  virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** out) = 0;
  virtual HRESULT DestroyElement(LPCOLESTR name) = 0;
  virtual HRESULT RenameElement(LPCOLESTR old_name, LPCOLESTR new_name) = 0;
  virtual HRESULT SetElementTimes(LPCOLESTR name, const FILETIME* created, const FILETIME* accessed,
                                  const FILETIME* modified) = 0;
  virtual HRESULT SetClass(REFCLSID clsid) = 0;
  virtual HRESULT SetStateBits(DWORD bits, DWORD mask) = 0;
  virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
};

// Paths are Windows or native, as everywhere.
LUMI_MEDIA_API HRESULT StgCreateDocfile(LPCOLESTR path, DWORD mode, DWORD reserved, IStorage** out);
LUMI_MEDIA_API HRESULT StgOpenStorage(LPCOLESTR path, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                      IStorage** out);
// S_OK for a compound file, S_FALSE for any other file, STG_E_FILENOTFOUND.
LUMI_MEDIA_API HRESULT StgIsStorageFile(LPCOLESTR path);

namespace lumi {
// A growable stream in memory (what CreateStreamOnHGlobal gives).
LUMI_MEDIA_API HRESULT CreateMemoryStream(IStream** out);
}  // namespace lumi
