// The client's VMR9 surface allocator, as the engine calls it (methods in
// the client's slot order). The media layer only names the type.
//
// It must keep external linkage: an abstract type local to one file lets
// the optimiser prove no object of it can exist there and turn every call
// through it into a pure-virtual abort.
#pragma once

#include "media/media.h"

struct IVMRSurfaceAllocator9 : IUnknown {
  virtual HRESULT InitializeDevice(DWORD_PTR id, void* info, DWORD* count) = 0;
  virtual HRESULT TerminateDevice(DWORD_PTR id) = 0;
  virtual HRESULT GetSurface(DWORD_PTR id, DWORD index, DWORD flags, void** surface) = 0;
  virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) = 0;
};
