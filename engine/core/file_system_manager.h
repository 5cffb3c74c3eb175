// The extension object of the outside file-system manager module
// ("Dorvane.dll", Dorvane.so here), class {0A38458A-97FD-43FA-8FE5-C8C57CE30E41}.
// Operations counted from QueryInterface as 0; the engine calls 21 and 23,
// the others belong to the module.
#pragma once

#include "com/unknown.h"
#include "types/bstr.h"

LUMI_DEFINE_GUID(IID_IFileSystemManagerExtension, 0x99334FB6, 0x51F5, 0x47F0, 0x95, 0xC7, 0xB6, 0xDB, 0x2D, 0xD8,
                 0x75, 0xD7);
LUMI_DEFINE_GUID(CLSID_FileSystemManager, 0x0A38458A, 0x97FD, 0x43FA, 0x8F, 0xE5, 0xC8, 0xC5, 0x7C, 0xE3, 0x0E, 0x41);

struct IFileSystemManagerExtension : IUnknown {
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT Reserved7() = 0;
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT Reserved9() = 0;
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  virtual HRESULT Reserved19() = 0;
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Notify() = 0;                                                 // 21 (command 104)
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Configure(int32_t code, BSTR settingsRoot, int32_t reserved) = 0;  // 23
};
