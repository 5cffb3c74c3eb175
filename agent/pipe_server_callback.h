// IPipeServerCallback: the agent frame as the pipe server's sink. The pipe
// server calls one operation per request on its receiver threads (all but
// YouTube_Upload, which the frame runs on its own window thread). The slot
// order is fixed; there is no destructor slot, as the frame outlives the
// server.
//
// Strings come in as BSTRs the caller owns and frees after the call; string
// outputs go back as new BSTRs that the caller frees.
#pragma once

#include <cstdint>

#include "types/bstr.h"
#include "types/hresult.h"
#include "types/wintypes.h"

struct tagALBUMINFO;

class IPipeServerCallback {
 public:
  // 0: queue a callback event for every registered client.
  virtual HRESULT FireEvent(int32_t eventId, const void* payload, int32_t length) = 0;
  // 1: does nothing, answers 0.
  virtual HRESULT Dummy() = 0;
  // 2: the drive table's type (AgentDriveType) and display name.
  virtual HRESULT GetDriveInfo(int32_t lDriveNo, int32_t* driveType, BSTR* driveName) = 0;
  // 3: non-zero when logged in.
  virtual int32_t YouTube_Login(BSTR user, BSTR password) = 0;
  // 4: run on the frame's window thread for WM_AGENT_YOUTUBE_UPLOAD.
  virtual HRESULT YouTube_Upload(BSTR title, BSTR description, BSTR tag, BSTR category, BSTR privacy,
                                 BSTR filePath) = 0;
  // 5: the uploading flag.
  virtual int32_t YouTube_GetUploading() = 0;
  virtual HRESULT YouTude_GetCategoryCount(int32_t* count) = 0;                // 6
  virtual HRESULT YouTude_GetCategoryID(int32_t nIndex, BSTR* text) = 0;       // 7
  virtual HRESULT YouTude_GetCategoryName(int32_t nIndex, BSTR* text) = 0;     // 8
  virtual HRESULT Picorra_InitUploadToNewAlbumSession(BSTR caption) = 0;       // 9
  virtual HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t lAlbumID) = 0;  // 10
  virtual HRESULT Picorra_GetAuthcode(BSTR* text) = 0;                         // 11
  virtual HRESULT Picorra_GetSmartServer(BSTR* text) = 0;                      // 12
  virtual HRESULT Picorra_SetAuthcode(BSTR text) = 0;                          // 13
  virtual HRESULT Picorra_SetSmartServer(BSTR text) = 0;                       // 14
  // 15
  virtual HRESULT Picorra_Login(BSTR endpoint, BSTR action, BSTR email, BSTR password, BSTR partnerId,
                                BSTR mobileNo, int32_t lSubscriberID, int32_t number, BSTR* authcode) = 0;
  // 16: scratch is provided and discarded by the caller.
  virtual HRESULT Picorra_GetAlbums(BSTR endpoint, BSTR action, int32_t lAlbumType, int32_t* scratch,
                                    int32_t* count) = 0;
  virtual HRESULT Picorra_GetAlbumByIndex(int32_t lIndex, tagALBUMINFO* album) = 0;  // 17
  virtual HRESULT Picorra_InsertUploadFile(BSTR path) = 0;                           // 18
  // 19: does nothing, answers 0.
  virtual HRESULT Picorra_StartUpload() = 0;
  // 20: runs the message on the frame's window thread; answers 0.
  virtual HRESULT SendToFrame(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // 21: the disc table's type (AgentDiscType).
  virtual HRESULT GetDiscInfo(int32_t lDriveNo, int32_t* discType) = 0;
  // 22, 23: never called; do nothing.
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;

 protected:
  ~IPipeServerCallback() = default;
};
