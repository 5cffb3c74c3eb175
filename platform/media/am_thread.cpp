/*
 * The client stores a request, raises send_ and waits on complete_; the worker takes the request,
 * which lowers send_, and answers through Reply. The worker touches request_ and reply_ without a
 * lock, so the order of the events protects them: each request taken needs one Reply before the
 * next call.
 */
#include "media/am_thread.h"

CAMThread::CAMThread()
    : send_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), complete_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

CAMThread::~CAMThread() {
  Close();
  CloseHandle(send_);
  CloseHandle(complete_);
}

bool CAMThread::Create() {
  CAutoLock hold(&worker_lock_);
  if (ThreadExists() || !send_ || !complete_) return false;
  HANDLE thread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, nullptr);
  if (!thread) return false;
  thread_.store(thread);
  return true;
}

DWORD CAMThread::InitialThreadProc(void* self) { return static_cast<CAMThread*>(self)->ThreadProc(); }

HRESULT CAMThread::CallWorker(uintptr_t request) {
  CAutoLock hold(&access_lock_);
  HANDLE thread = thread_.load();
  if (!thread) return E_FAIL;
  request_ = request;
  // Set after request_ is written, so a worker that sees true in CheckRequest also reads the new
  // request.
  pending_.store(true);
  SetEvent(send_);
  // A worker that has ended answers nothing: the call fails instead of
  // waiting for good.
  const HANDLE waits[2] = {complete_, thread};
  // With complete_ listed first, a reply wins over the thread's end when both are signalled.
  if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
    pending_.store(false);
    ResetEvent(send_);
    return E_FAIL;
  }
  return reply_;
}

void CAMThread::Close() {
  HANDLE thread = ExchangeThreadHandle();
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

uintptr_t CAMThread::GetRequest() {
  WaitForSingleObject(send_, INFINITE);
  pending_.store(false);
  ResetEvent(send_);
  return request_;
}

bool CAMThread::TakeRequest(uintptr_t* request) {
  pending_.store(false);
  ResetEvent(send_);
  if (request) *request = request_;
  return true;
}

void CAMThread::Reply(HRESULT reply) {
  reply_ = reply;
  SetEvent(complete_);
}
