// CAMThread: a worker thread that a client drives with synchronous
// requests, as the media base classes have it. The client's CallWorker
// hands one pointer-sized request to the worker and blocks until the worker
// replies; the worker looks for requests with CheckRequest (no wait) or
// GetRequest (waits), and may wait on GetRequestHandle with a time-out
// between passes: the handle stays signalled until the request is taken.
//
// One request at a time: CallWorker serialises its callers. Every wait runs
// on the current clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "sync/sync.h"
#include "types/hresult.h"
#include "types/wintypes.h"

#ifndef LUMI_MEDIA_API
#define LUMI_MEDIA_API __attribute__((visibility("default")))
#endif

class LUMI_MEDIA_API CAMThread {
 public:
  CAMThread();
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the thread running ThreadProc; false when it exists already or
  // cannot be made.
  bool Create();
  bool ThreadExists() const { return thread_.load() != nullptr; }
  // E_FAIL without a thread; else the worker's reply.
  HRESULT CallWorker(uintptr_t request);
  // Waits for the thread to end and closes its handle.
  void Close();
  // Takes the thread handle away (the caller waits on it and closes it).
  HANDLE ExchangeThreadHandle() { return thread_.exchange(nullptr); }

  // Worker side.
  uintptr_t GetRequest();
  // Inline: a pass without a request costs one load.
  bool CheckRequest(uintptr_t* request) { return pending_.load() && TakeRequest(request); }
  void Reply(HRESULT reply);
  // Signalled while a request waits to be taken.
  HANDLE GetRequestHandle() const { return send_; }

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD InitialThreadProc(void* self);
  bool TakeRequest(uintptr_t* request);

  std::atomic<HANDLE> thread_{nullptr};
  HANDLE send_ = nullptr;      // manual reset: cleared when the request is taken
  HANDLE complete_ = nullptr;  // auto reset
  std::atomic<bool> pending_{false};  // set with the event, cleared when taken
  uintptr_t request_ = 0;
  HRESULT reply_ = 0;
  CCritSec access_lock_;  // one caller at a time
  CCritSec worker_lock_;  // Create against Create
};
