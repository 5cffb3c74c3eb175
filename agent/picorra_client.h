// CPicorraClient: the photo service for the frame. Its SOAP face (Login,
// GetAlbums through the generated client) runs on pipe receiver threads;
// its HTTP upload face runs on the photo thread, which posts its progress
// to the frame window as WM_AGENT_PHOTO_UPLOAD_STATUS (wParam status,
// lParam percent).
//
// The frame state lives here under one lock, never held across network
// I/O. The photo thread works on a snapshot (mode, caption, album, files,
// auth code, upload host) taken at its start: later requests change
// nothing of it, and files queued meanwhile wait for the next start.
//
// The texts the scripts hand in (endpoint, action, user name, password,
// album caption) are kept cut to 259 characters; the auth code and the
// upload host the service answers are kept whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/http.h"
#include "types/wintypes.h"
#include "window/window.h"

constexpr int32_t kPhotoStatusStarted = 1;
constexpr int32_t kPhotoStatusFailed = 2;
constexpr int32_t kPhotoStatusImageDone = 3;
constexpr int32_t kPhotoStatusAllDone = 4;

struct PhotoAlbum {
  int32_t id;
  std::u16string name;  // at most 1023 characters
};

class CPicorraClient {
 public:
  CPicorraClient();
  ~CPicorraClient();  // stops a running upload
  CPicorraClient(const CPicorraClient&) = delete;
  CPicorraClient& operator=(const CPicorraClient&) = delete;

  // The window that receives the status messages.
  void SetStatusWindow(HWND window) { window_ = window; }

  // 0 logged in (auth code out), 1 failed; state unchanged on failure.
  int32_t Login(const std::u16string& endpoint, const std::u16string& action, const std::u16string& email,
                const std::u16string& password, std::u16string* authCode);
  // 0 (count out: the service's total), 1 failed (count untouched).
  int32_t GetAlbums(int32_t albumType, int32_t* count);
  // False past the cache (the album is then left as given).
  bool AlbumAt(int32_t index, PhotoAlbum* album) const;

  void InitNewAlbumUpload(const std::u16string& caption);
  void InitExistingAlbumUpload(int32_t albumId);
  void InsertUploadFile(const std::u16string& path);

  // On the UI thread, for each status message with percent 100 or more:
  // joins the finished photo thread.
  void JoinFinishedThread();
  // Sets the stop, ends the running transfer and joins the photo thread.
  void Stop();

  // Kept for the frame's record of the last login request.
  std::u16string AuthCode() const;
  std::u16string SmartHost() const;

  // One file's upload; public for tests. New album: the album's id, 0 on
  // any failure. Existing album: 1 on success, 0 on failure.
  struct Snapshot {
    int32_t mode = 0;  // 0 new album, 1 existing album
    std::u16string caption;
    int32_t albumId = 0;
    std::vector<std::u16string> files;
    std::string authCode;
    std::string smartHost;
  };
  int32_t UploadFileToNewAlbum(const Snapshot& snapshot, const std::u16string& caption, const std::u16string& path);
  int32_t UploadFileToExitAlbum(const Snapshot& snapshot, int32_t albumId, const std::u16string& path);

 private:
  struct Transfer;
  void AnnounceAndStart();
  void StartThreadIfIdle();
  static DWORD PhotoUploadThreadProc(void* parameter);
  void RunUpload(const Snapshot& snapshot);
  void PostStatus(int32_t status, int32_t percent);
  int32_t UploadOneFile(const Snapshot& snapshot, bool newAlbum, const std::string& albumField,
                        const std::u16string& path);

  mutable std::mutex lock_;
  std::string photoEndpoint_;
  std::string photoAction_;
  std::u16string photoEmail_;
  std::u16string photoAuthCode_;
  std::u16string photoSmartHost_;
  std::u16string albumCaption_;
  int32_t albumId_ = 0;
  int32_t uploadMode_ = 0;
  std::vector<std::u16string> uploadFiles_;
  std::vector<PhotoAlbum> albums_;
  HANDLE photoUploadThread_ = nullptr;
  bool threadFinished_ = false;         // posted its final status
  lumi::http::HttpSession* transfer_ = nullptr;  // the photo thread's session while it sends
  Snapshot running_;
  std::atomic<bool> stopping_{false};
  HWND window_ = nullptr;
};
