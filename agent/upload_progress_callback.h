// IUploadProgressCallback: what an upload reports while it runs. The first
// ten operations mirror the connection states of the HTTP layer; the rest
// are the upload's own reports. Plain abstract interface: no destructor
// slot, no reference counting; the slot order is fixed.
//
// Texts are borrowed for the call only. Sizes, times and rates are int32:
// times in 500 ms ticks, rates in bytes per tick.
#pragma once

#include <cstdint>

#include "types/hresult.h"

class IUploadProgressCallback {
 public:
  virtual void OnResolvingName(const char16_t* text) = 0;       // 0
  virtual void OnNameResolved(const char16_t* text) = 0;        // 1
  virtual void OnConnectingToServer(const char16_t* text) = 0;  // 2
  virtual void OnConnectedToServer(const char16_t* text) = 0;   // 3
  virtual void OnSendingRequest() = 0;                          // 4
  virtual void OnRequestSent(int32_t bytes) = 0;                // 5
  virtual void OnReceivingResponse() = 0;                       // 6
  virtual void OnResponseReceived(int32_t bytes) = 0;           // 7
  virtual void OnClosingConnection() = 0;                       // 8
  virtual void OnConnectionClosed() = 0;                        // 9
  virtual void OnUploadFileStart(const char16_t* path) = 0;     // 10
  virtual void OnUploadProgress(const char16_t* path, int32_t fileSent, int32_t fileSize, int32_t fileTimeLeft,
                                int32_t allSent, int32_t allSize, int32_t allTimeLeft, int32_t rate) = 0;  // 11
  virtual void OnUploadFileDone(const char16_t* path, HRESULT result) = 0;  // 12
  // Answered at once on the calling thread.
  virtual bool IsUploadCancelled() = 0;  // 13
  virtual void OnUploadReserved() = 0;   // 14
  virtual void OnBackgroundUploadComplete(HRESULT result) = 0;  // 15

 protected:
  ~IUploadProgressCallback() = default;
};

// The HRESULT of an upload stopped by IsUploadCancelled.
constexpr HRESULT E_UPLOAD_CANCELLED = static_cast<HRESULT>(0x80040301u);
