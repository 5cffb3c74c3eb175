// CMMAPIWideApi (interface id 11): the string-taking engine operations in
// BSTR form. Every BSTR argument is consumed (freed before the call
// returns, whatever the outcome).
#pragma once

#include <cstdint>

#include "types/bstr.h"
#include "types/wintypes.h"

class CMMAPI;

class CMMAPIWideApi {
 public:
  explicit CMMAPIWideApi(CMMAPI* engine) : engine_(engine) {}
  virtual ~CMMAPIWideApi() = default;                                // 0
  virtual HRESULT Open(BSTR path);                                   // 1
  virtual HRESULT Close();                                           // 2
  virtual HRESULT OpenEx(BSTR path, int32_t extra);                  // 3
  virtual HRESULT SavePlaybackStateAndClose();                       // 4
  // A null root gives E_POINTER (the BSTR is freed first).
  virtual HRESULT SetRegistryBase(BSTR root);                        // 5
  virtual HRESULT DetectSourceKind(BSTR path, uint32_t* kinds);      // 6

 private:
  CMMAPI* engine_;  // not owned
};
