// CUploadProgressProxyWindow: a hidden window on the UI thread that takes
// every report an upload worker makes through IUploadProgressCallback,
// copies it into a call object, posts it to itself and replays it on the UI
// thread to its target, in posting order. Only IsUploadCancelled is
// answered at once, on the worker's thread.
//
// CUploadThread: runs one uploader on a worker thread and reports its
// completion through the sink.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sync/sync.h"
#include "upload_progress_callback.h"
#include "window/window.h"

class CWinInetPost;

constexpr UINT WM_UPLOAD_PROXY_CALL = WM_APP + 42;  // 0x802A

// One relayed call: the target and a copy of the arguments.
class CUploadProxyCall {
 public:
  CUploadProxyCall();
  virtual ~CUploadProxyCall();
  virtual void Invoke() = 0;
  // Call objects alive in this process (for tests of their release).
  static int LiveCount();
};

class CUploadProgressProxyWindow final : public IUploadProgressCallback {
 public:
  explicit CUploadProgressProxyWindow(IUploadProgressCallback* target);
  ~CUploadProgressProxyWindow();
  CUploadProgressProxyWindow(const CUploadProgressProxyWindow&) = delete;
  CUploadProgressProxyWindow& operator=(const CUploadProgressProxyWindow&) = delete;

  // Creates the hidden window on the calling thread, which receives the
  // replays. False when no window could be made.
  bool Create();
  // Destroys the window; calls still queued for it are freed unrun.
  void DestroyWindow();
  HWND Window() const { return window_; }
  void SetFilter(int32_t mask) { filter_ = mask; }
  int32_t GetFilter() const { return filter_; }

  void OnResolvingName(const char16_t* text) override;
  void OnNameResolved(const char16_t* text) override;
  void OnConnectingToServer(const char16_t* text) override;
  void OnConnectedToServer(const char16_t* text) override;
  void OnSendingRequest() override;
  void OnRequestSent(int32_t bytes) override;
  void OnReceivingResponse() override;
  void OnResponseReceived(int32_t bytes) override;
  void OnClosingConnection() override;
  void OnConnectionClosed() override;
  void OnUploadFileStart(const char16_t* path) override;
  void OnUploadProgress(const char16_t* path, int32_t fileSent, int32_t fileSize, int32_t fileTimeLeft,
                        int32_t allSent, int32_t allSize, int32_t allTimeLeft, int32_t rate) override;
  void OnUploadFileDone(const char16_t* path, HRESULT result) override;
  bool IsUploadCancelled() override;
  void OnUploadReserved() override;
  void OnBackgroundUploadComplete(HRESULT result) override;

 private:
  static LRESULT ProxyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Post(std::shared_ptr<CUploadProxyCall> call);

  HWND window_ = nullptr;
  IUploadProgressCallback* target_;
  int32_t filter_ = -1;
};

class CUploadThread {
 public:
  // Borrows the uploader and the sink.
  CUploadThread(CWinInetPost* uploader, IUploadProgressCallback* sink);
  virtual ~CUploadThread();
  CUploadThread(const CUploadThread&) = delete;
  CUploadThread& operator=(const CUploadThread&) = delete;

  // Creates the thread suspended and resumes it; false when it could not
  // be created.
  bool Start();
  // Waits for the end, closes the handle and returns the exit code.
  DWORD Wait();
  virtual DWORD ThreadProc();

  // Tests make the next Start fail as a thread creation would.
  static void SetStartFailureForTesting(bool fail);

 private:
  static DWORD UploadThreadProc(void* parameter);

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  CWinInetPost* uploader_;
  IUploadProgressCallback* sink_;
};
