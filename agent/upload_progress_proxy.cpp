/*
 * Carries an upload worker's reports over to the thread that created the proxy window. Each
 * override packs its arguments and the target into a small call object and hands it to Post; the
 * window procedure later runs Invoke there, which calls the same method on the real target.
 * IsUploadCancelled bypasses this path because its caller needs an answer. CUploadThread supplies
 * the worker: it runs the uploader and then reports the result to its sink, which can be the
 * proxy. The window must exist before the worker makes its first report, and target, uploader and
 * sink are borrowed, so they must outlive their use.
 */
#include "upload_progress_proxy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "wininet_post.h"

namespace {

// Atomic because a call is usually constructed on the worker's thread and destroyed on the
// window's.
std::atomic<int> g_live_calls{0};
// Stays in force for each Start until it is set back to false.
std::atomic<bool> g_fail_start{false};

constexpr char16_t kProxyClass[] = u"LumiUploadProxyWindow";

// Tells a call class that serves several callbacks which one to replay. Callbacks with a class of
// their own need no slot.
enum class Slot {
  ResolvingName, NameResolved, ConnectingToServer, ConnectedToServer, SendingRequest, RequestSent,
  ReceivingResponse, ResponseReceived, ClosingConnection, ConnectionClosed, UploadFileStart,
  UploadProgress, UploadFileDone, IsUploadCancelled, UploadReserved, BackgroundUploadComplete
};

// A call's own copy of a report's text (null reads as empty). Text up to
// the usual path length stays inside the call object, so a progress report
// costs the queue one allocation; longer text goes to the heap.
class TextCopy {
 public:
  explicit TextCopy(const char16_t* text) {
    if (!text) text = u"";
    const size_t length = std::char_traits<char16_t>::length(text);
    // The terminator needs a place too: with MAX_PATH at 260, a text of 259 units fills inline_
    // exactly, and one of 260 goes to long_.
    if (length < kInlineChars) {
      std::memcpy(inline_, text, (length + 1) * sizeof(char16_t));
    } else {
      long_.assign(text, length);
    }
  }
  TextCopy(const TextCopy&) = delete;
  TextCopy& operator=(const TextCopy&) = delete;
  // long_ only receives texts of at least kInlineChars units, so an empty long_ proves that the
  // text is inline. In the other case inline_ was never written and must not be read. The pointer
  // is good only while this object lives.
  const char16_t* c_str() const { return long_.empty() ? inline_ : long_.c_str(); }

 private:
  static constexpr size_t kInlineChars = MAX_PATH;
  std::u16string long_;  // first: a short text then lies in the lines read with it
  char16_t inline_[kInlineChars];
};

// Replays a callback without arguments. The target pointer is not owned, so the target has to live
// until the queued calls have run or been dropped; this holds for the other call classes as well.
class NoArgumentCall final : public CUploadProxyCall {
 public:
  NoArgumentCall(IUploadProgressCallback* target, Slot slot) : target_(target), slot_(slot) {}
  void Invoke() override {
    switch (slot_) {
      case Slot::SendingRequest: target_->OnSendingRequest(); break;
      case Slot::ReceivingResponse: target_->OnReceivingResponse(); break;
      case Slot::ClosingConnection: target_->OnClosingConnection(); break;
      case Slot::ConnectionClosed: target_->OnConnectionClosed(); break;
      case Slot::UploadReserved: target_->OnUploadReserved(); break;
      default: break;
    }
  }

 private:
  IUploadProgressCallback* target_;
  Slot slot_;
};

// Replays a callback with one text. The text is copied at construction because the reporter's
// buffer may be gone by the time Invoke runs; the target in turn gets a pointer into this call and
// must copy what it wants to keep.
class TextCall final : public CUploadProxyCall {
 public:
  TextCall(IUploadProgressCallback* target, Slot slot, const char16_t* text)
      : target_(target), slot_(slot), text_(text) {}
  void Invoke() override {
    const char16_t* text = text_.c_str();
    switch (slot_) {
      case Slot::ResolvingName: target_->OnResolvingName(text); break;
      case Slot::NameResolved: target_->OnNameResolved(text); break;
      case Slot::ConnectingToServer: target_->OnConnectingToServer(text); break;
      case Slot::ConnectedToServer: target_->OnConnectedToServer(text); break;
      case Slot::UploadFileStart: target_->OnUploadFileStart(text); break;
      default: break;
    }
  }

 private:
  IUploadProgressCallback* target_;
  Slot slot_;
  TextCopy text_;
};

class IntegerCall final : public CUploadProxyCall {
 public:
  IntegerCall(IUploadProgressCallback* target, Slot slot, int32_t value) : target_(target), slot_(slot), value_(value) {}
  void Invoke() override {
    if (slot_ == Slot::RequestSent) target_->OnRequestSent(value_);
    if (slot_ == Slot::ResponseReceived) target_->OnResponseReceived(value_);
  }

 private:
  IUploadProgressCallback* target_;
  Slot slot_;
  int32_t value_;
};

class ProgressCall final : public CUploadProxyCall {
 public:
  ProgressCall(IUploadProgressCallback* target, const char16_t* path, const int32_t (&values)[7])
      : target_(target), path_(path) {
    // The order is that of the OnUploadProgress parameters after the path, so values_[3] is
    // allSent and values_[6] is rate. A change of order has to be made here, in Invoke and in the
    // proxy's array together.
    std::copy(values, values + 7, values_);
  }
  void Invoke() override {
    target_->OnUploadProgress(path_.c_str(), values_[0], values_[1], values_[2], values_[3], values_[4], values_[5],
                              values_[6]);
  }

 private:
  IUploadProgressCallback* target_;
  int32_t values_[7];
  TextCopy path_;
};

class FileDoneCall final : public CUploadProxyCall {
 public:
  FileDoneCall(IUploadProgressCallback* target, const char16_t* path, HRESULT result)
      : target_(target), path_(path), result_(result) {}
  void Invoke() override { target_->OnUploadFileDone(path_.c_str(), result_); }

 private:
  IUploadProgressCallback* target_;
  TextCopy path_;
  HRESULT result_;
};

class CompletionCall final : public CUploadProxyCall {
 public:
  CompletionCall(IUploadProgressCallback* target, HRESULT result) : target_(target), result_(result) {}
  void Invoke() override { target_->OnBackgroundUploadComplete(result_); }

 private:
  IUploadProgressCallback* target_;
  HRESULT result_;
};

}  // namespace

// Counting in the base class covers each derived call, whether it is run or freed unrun.
CUploadProxyCall::CUploadProxyCall() { ++g_live_calls; }
CUploadProxyCall::~CUploadProxyCall() { --g_live_calls; }
int CUploadProxyCall::LiveCount() { return g_live_calls; }

CUploadProgressProxyWindow::CUploadProgressProxyWindow(IUploadProgressCallback* target) : target_(target) {}

CUploadProgressProxyWindow::~CUploadProgressProxyWindow() { DestroyWindow(); }

bool CUploadProgressProxyWindow::Create() {
  // The static initializer runs once per process, so all proxies share one window class and a
  // failed registration is remembered: later Create calls fail too.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ProxyProc;
    window_class.lpszClassName = kProxyClass;
    return RegisterClassW(&window_class) != 0;
  }();
  // A second Create while a window is held returns false and keeps that window.
  if (!registered || window_) return false;
  window_ = CreateWindowExW(0, kProxyClass, u"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, this);
  return window_ != nullptr;
}

void CUploadProgressProxyWindow::DestroyWindow() {
  // Windows lets only the creating thread destroy a window, so this and the destructor belong on
  // the thread that called Create. IsWindow covers a window that has already been destroyed by
  // other means.
  if (window_ && IsWindow(window_)) ::DestroyWindow(window_);
  // Clearing the handle makes a repeated call harmless and lets Create make a new window.
  window_ = nullptr;
}

LRESULT CUploadProgressProxyWindow::ProxyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // No proxy instance is looked up: the call in lParam already knows its target.
  if (message == WM_UPLOAD_PROXY_CALL) {
    // The call object belongs to the posted message, which frees it after
    // this dispatch (or unrun, when the message is dropped).
    if (lParam) reinterpret_cast<CUploadProxyCall*>(lParam)->Invoke();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Runs on the reporter's thread and reads window_ without a lock, so Create has to finish before
// reports start and DestroyWindow has to wait until they end.
void CUploadProgressProxyWindow::Post(std::shared_ptr<CUploadProxyCall> call) {
  // The call and its count share one block (make_shared); the message owns
  // it from here. No yield after the post: here the window thread has a
  // core of its own, and a yield only hands the worker's slice to other
  // processes.
  lumi::PostMessageWithPayload(window_, WM_UPLOAD_PROXY_CALL, 0, std::move(call));
}

void CUploadProgressProxyWindow::OnResolvingName(const char16_t* text) {
  Post(std::make_shared<TextCall>(target_, Slot::ResolvingName, text));
}
void CUploadProgressProxyWindow::OnNameResolved(const char16_t* text) {
  Post(std::make_shared<TextCall>(target_, Slot::NameResolved, text));
}
void CUploadProgressProxyWindow::OnConnectingToServer(const char16_t* text) {
  Post(std::make_shared<TextCall>(target_, Slot::ConnectingToServer, text));
}
void CUploadProgressProxyWindow::OnConnectedToServer(const char16_t* text) {
  Post(std::make_shared<TextCall>(target_, Slot::ConnectedToServer, text));
}
void CUploadProgressProxyWindow::OnSendingRequest() {
  // Bit 0 of the filter admits this report and bit 1 admits OnRequestSent; the other reports
  // ignore the filter. The default of -1 has every bit set, so both pass.
  if (filter_ & 1) Post(std::make_shared<NoArgumentCall>(target_, Slot::SendingRequest));
}
void CUploadProgressProxyWindow::OnRequestSent(int32_t bytes) {
  if (filter_ & 2) Post(std::make_shared<IntegerCall>(target_, Slot::RequestSent, bytes));
}
void CUploadProgressProxyWindow::OnReceivingResponse() {
  Post(std::make_shared<NoArgumentCall>(target_, Slot::ReceivingResponse));
}
void CUploadProgressProxyWindow::OnResponseReceived(int32_t bytes) {
  Post(std::make_shared<IntegerCall>(target_, Slot::ResponseReceived, bytes));
}
void CUploadProgressProxyWindow::OnClosingConnection() {
  Post(std::make_shared<NoArgumentCall>(target_, Slot::ClosingConnection));
}
void CUploadProgressProxyWindow::OnConnectionClosed() {
  Post(std::make_shared<NoArgumentCall>(target_, Slot::ConnectionClosed));
}
void CUploadProgressProxyWindow::OnUploadFileStart(const char16_t* path) {
  Post(std::make_shared<TextCall>(target_, Slot::UploadFileStart, path));
}
void CUploadProgressProxyWindow::OnUploadProgress(const char16_t* path, int32_t fileSent, int32_t fileSize,
                                                  int32_t fileTimeLeft, int32_t allSent, int32_t allSize,
                                                  int32_t allTimeLeft, int32_t rate) {
  const int32_t values[7] = {fileSent, fileSize, fileTimeLeft, allSent, allSize, allTimeLeft, rate};
  Post(std::make_shared<ProgressCall>(target_, path, values));
}
void CUploadProgressProxyWindow::OnUploadFileDone(const char16_t* path, HRESULT result) {
  Post(std::make_shared<FileDoneCall>(target_, path, result));
}
// A posted call could not return a value, so the target is asked directly and must tolerate this
// call from the worker's thread while it handles replays on its own.
bool CUploadProgressProxyWindow::IsUploadCancelled() { return target_->IsUploadCancelled(); }
void CUploadProgressProxyWindow::OnUploadReserved() {
  Post(std::make_shared<NoArgumentCall>(target_, Slot::UploadReserved));
}
void CUploadProgressProxyWindow::OnBackgroundUploadComplete(HRESULT result) {
  Post(std::make_shared<CompletionCall>(target_, result));
}

CUploadThread::CUploadThread(CWinInetPost* uploader, IUploadProgressCallback* sink)
    : uploader_(uploader), sink_(sink) {}

CUploadThread::~CUploadThread() {
  // Closing the handle neither stops nor awaits the thread, which still uses this object; call
  // Wait before destruction.
  if (thread_) CloseHandle(thread_);
}

void CUploadThread::SetStartFailureForTesting(bool fail) { g_fail_start = fail; }

bool CUploadThread::Start() {
  // thread_ stays set until Wait clears it, even after the worker has ended, so a new Start needs
  // a Wait first.
  if (thread_ || g_fail_start) return false;
  // Starting suspended ensures that thread_ is stored before any of ThreadProc runs.
  thread_ = CreateThread(nullptr, 0, &CUploadThread::UploadThreadProc, this, CREATE_SUSPENDED, &threadId_);
  if (!thread_) return false;
  ResumeThread(thread_);
  return true;
}

DWORD CUploadThread::Wait() {
  if (!thread_) return 0;
  // Blocks without handling messages. When this is the window's thread, reports posted meanwhile,
  // the completion among them, are replayed only after Wait has returned and messages are
  // dispatched again.
  WaitForSingleObject(thread_, INFINITE);
  DWORD code = 0;
  // The code must be read before the handle is closed. It is the uploader's HRESULT in unsigned
  // form, so S_OK gives 0, the same as when no thread was started.
  GetExitCodeThread(thread_, &code);
  CloseHandle(thread_);
  thread_ = nullptr;
  return code;
}

DWORD CUploadThread::UploadThreadProc(void* parameter) { return static_cast<CUploadThread*>(parameter)->ThreadProc(); }

DWORD CUploadThread::ThreadProc() {
  const HRESULT result = uploader_->Run();
  // Reported from the worker after Run has returned, hence behind the reports Run made on this
  // thread; through the proxy it is queued after them.
  sink_->OnBackgroundUploadComplete(result);
  return static_cast<DWORD>(result);
}
