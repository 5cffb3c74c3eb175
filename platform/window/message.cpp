// Message queues: sending, posting, retrieving, timers.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "bus/bus_window.h"
#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "window/window_internal.h"

namespace lumi::window_detail {
namespace {

// A thread that has not read its queue for this long counts as hung.
constexpr uint64_t kHungAfterMs = 5000;

HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

struct Filter {
  HWND window;
  UINT min;
  UINT max;
  bool Admits(HWND hwnd, UINT message) const {
    if (window == kThreadMessagesOnly ? hwnd != nullptr : window && hwnd != window) return false;
    return (min == 0 && max == 0) || (message >= min && message <= max);
  }
  bool AdmitsMessage(UINT message) const { return (min == 0 && max == 0) || (message >= min && message <= max); }
};

// Runs a procedure for a send that came from another thread. Its sender is
// waiting, so an exception ends here: logged, and the send gets 0.
void HandleSentCall(const std::shared_ptr<SentCall>& call) {
  const auto window = WindowOf(call->window);
  if (!window || window->thread_id != GetCurrentThreadId()) {
    FinishCall(call, false, 0);
    return;
  }
  LRESULT result = 0;
  try {
    result = CallProcedure(window, call->message, call->wparam, call->lparam);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumi: window procedure threw on message 0x%x: %s\n", call->message, e.what());
  } catch (...) {
    std::fprintf(stderr, "lumi: window procedure threw on message 0x%x\n", call->message);
  }
  FinishCall(call, true, result);
}

// Earliest due time of the timers, or UINT64_MAX. Queue lock held.
uint64_t NextTimerDue(const ThreadQueue& queue) {
  uint64_t due = UINT64_MAX;
  for (const Timer& timer : queue.timers) due = std::min(due, timer.due_ms);
  return due;
}

// Looks for the next message after handling pending sends. With `changes`
// it reports the queue state it saw when nothing was found, so a wait that
// follows misses no arrival. The last look at the pending sends and that
// report happen under one hold of the lock: a send landing after the look
// changes the state the wait compares against.
bool TakeMessage(ThreadQueue& queue, MSG* msg, const Filter& filter, bool remove, bool take_quit,
                 int* sends_handled = nullptr, uint64_t* changes = nullptr) {
  // The payload a retrieval replaces ends after the lock is let go: a
  // poster on another thread does not wait for it, and its release may
  // post to this very queue.
  std::shared_ptr<const void> replaced;
  std::unique_lock<std::mutex> lock(queue.mutex);
  while (!queue.sent.empty()) {
    const std::shared_ptr<SentCall> call = std::move(queue.sent.front());
    queue.sent.pop_front();
    lock.unlock();
    HandleSentCall(call);
    if (sends_handled) ++*sends_handled;
    lock.lock();
  }
  const uint64_t now = CurrentClock().NowMs();
  queue.last_read_ms = now;
  for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
    if (!filter.Admits(it->hwnd, it->message)) continue;
    *msg = *it;
    if (remove) {
      replaced = std::exchange(queue.current_payload, std::move(it->payload));
      ++queue.retrievals;
      queue.posted.erase(it);
    }
    return true;
  }
  if (take_quit && queue.quit && filter.AdmitsMessage(WM_QUIT)) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quit_code), 0, static_cast<DWORD>(now), {0, 0}};
    if (remove) {
      queue.quit = false;
      replaced = std::move(queue.current_payload);
      ++queue.retrievals;
    }
    return true;
  }
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    if (timer.due_ms > now || !filter.Admits(timer.window, WM_TIMER)) continue;
    if (!due || timer.due_ms < due->due_ms) due = &timer;
  }
  if (due) {
    *msg = MSG{due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), static_cast<DWORD>(now), {0, 0}};
    // Elapses missed while the queue was not read fold into this one.
    if (remove) {
      due->due_ms += due->elapse_ms * ((now - due->due_ms) / due->elapse_ms + 1);
      replaced = std::move(queue.current_payload);
      ++queue.retrievals;
    }
    return true;
  }
  if (changes) *changes = queue.changes;
  return false;
}

// Milliseconds until `due`, as a wait time-out.
DWORD WaitUntil(uint64_t due, uint64_t now) {
  if (due == UINT64_MAX) return INFINITE;
  if (due <= now) return 0;
  return static_cast<DWORD>(std::min<uint64_t>(due - now, INFINITE - 1));
}

void Push(ThreadQueue& queue, const MSG& msg, std::shared_ptr<const void> payload = nullptr) {
  queue.posted.emplace_back(msg, std::move(payload));
  ++queue.changes;
  queue.cv.notify_all();
}

// Posts to every top-level window of this process; how many took it.
int PostToTopLevel(UINT message, WPARAM wparam, LPARAM lparam, std::shared_ptr<const void> payload = nullptr) {
  int posted = 0;
  for (const auto& window : AllWindows()) {
    if (window->parent || window->message_only) continue;
    std::lock_guard<std::mutex> lock(window->queue->mutex);
    if (window->destroyed) continue;
    Push(*window->queue, MSG{window->handle, message, wparam, lparam, GetTickCount(), {0, 0}}, payload);
    ++posted;
  }
  return posted;
}

BOOL Post(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, std::shared_ptr<const void> payload = nullptr) {
  const MSG msg{hwnd, message, wparam, lparam, GetTickCount(), {0, 0}};
  if (hwnd == HWND_BROADCAST) {
    PostToTopLevel(message, wparam, lparam);
    lumi::bus::BroadcastToOtherProcesses(message, wparam, lparam);
    return TRUE;
  }
  if (!hwnd) {
    auto queue = CurrentQueue();
    std::lock_guard<std::mutex> lock(queue->mutex);
    Push(*queue, msg);
    return TRUE;
  }
  const auto window = WindowOf(hwnd);
  if (window) {
    std::lock_guard<std::mutex> lock(window->queue->mutex);
    if (!window->destroyed) {
      Push(*window->queue, msg, std::move(payload));
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

// Holds the payload of the message being dispatched for the whole call.
// It is taken out of the queue rather than shared (no count to bump) and
// goes back when the procedure retrieved nothing meanwhile, so it lives on
// until the thread's next retrieval as before; otherwise it ends with the
// call. Owner thread only.
class PayloadHold {
 public:
  PayloadHold(ThreadQueue& queue, LPARAM lparam) : queue_(queue), retrievals_(queue.retrievals) {
    if (lparam != 0 && reinterpret_cast<LPARAM>(queue.current_payload.get()) == lparam) {
      payload_ = std::move(queue.current_payload);
    }
  }
  ~PayloadHold() {
    if (payload_ && queue_.retrievals == retrievals_) queue_.current_payload = std::move(payload_);
  }
  PayloadHold(const PayloadHold&) = delete;
  PayloadHold& operator=(const PayloadHold&) = delete;

 private:
  ThreadQueue& queue_;
  const uint64_t retrievals_;
  std::shared_ptr<const void> payload_;
};

bool IsHung(const ThreadQueue& queue, uint64_t now) {
  return queue.waiting == 0 && now > queue.last_read_ms && now - queue.last_read_ms > kHungAfterMs;
}

// SendMessage and SendMessageTimeout. False with the last error set when
// the call did not reach an end.
bool Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, DWORD timeout_ms, LRESULT* result) {
  const auto window = WindowOf(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (window->thread_id == GetCurrentThreadId()) {
    *result = CallProcedure(window, message, wparam, lparam);
    return true;
  }

  Clock& clock = CurrentClock();
  const auto self = CurrentQueue();
  auto call = std::make_shared<SentCall>();
  call->window = hwnd;
  call->message = message;
  call->wparam = wparam;
  call->lparam = lparam;
  call->sender = self;
  ThreadQueue& target = *window->queue;
  {
    std::lock_guard<std::mutex> lock(target.mutex);
    if (window->destroyed || target.dead) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if ((flags & SMTO_ABORTIFHUNG) && IsHung(target, clock.NowMs())) {
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    target.sent.push_back(call);
    ++target.changes;
    target.cv.notify_all();
  }

  // Wait for the answer, handling sends to this thread's own windows
  // meanwhile so that two threads sending to each other both go on.
  const bool serve = (flags & SMTO_BLOCK) == 0;
  const uint64_t start = clock.NowMs();
  std::unique_lock<std::mutex> lock(self->mutex);
  while (!call->finished) {
    if (serve && !self->sent.empty()) {
      auto incoming = std::move(self->sent.front());
      self->sent.pop_front();
      lock.unlock();
      HandleSentCall(incoming);
      lock.lock();
      continue;
    }
    DWORD remaining = INFINITE;
    if (timeout_ms != INFINITE) {
      const uint64_t elapsed = clock.NowMs() - start;
      if (elapsed >= timeout_ms) break;
      remaining = static_cast<DWORD>(timeout_ms - elapsed);
    }
    ++self->waiting;
    clock.WaitFor(self->cv, lock, remaining, [&] { return call->finished || (serve && !self->sent.empty()); });
    --self->waiting;
    self->last_read_ms = clock.NowMs();
  }
  if (!call->finished) {
    lock.unlock();
    {
      // Withdraw it unless the target has already taken it up.
      std::lock_guard<std::mutex> target_lock(target.mutex);
      target.sent.erase(std::remove(target.sent.begin(), target.sent.end(), call), target.sent.end());
    }
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  if (call->failed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *result = call->result;
  return true;
}

BOOL GetMessageImpl(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hwnd && hwnd != kThreadMessagesOnly && !WindowOf(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  const Filter filter{hwnd, filter_min, filter_max};
  const auto queue = CurrentQueue();
  for (;;) {
    uint64_t seen = 0;
    if (TakeMessage(*queue, msg, filter, true, true, nullptr, &seen)) return msg->message == WM_QUIT ? 0 : 1;
    Clock& clock = CurrentClock();
    std::unique_lock<std::mutex> lock(queue->mutex);
    const DWORD timeout = WaitUntil(NextTimerDue(*queue), clock.NowMs());
    ++queue->waiting;
    clock.WaitFor(queue->cv, lock, timeout, [&] { return queue->changes != seen; });
    --queue->waiting;
  }
}

BOOL PeekMessageImpl(MSG* msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (hwnd && hwnd != kThreadMessagesOnly && !WindowOf(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return TakeMessage(*CurrentQueue(), msg, Filter{hwnd, filter_min, filter_max}, (remove & PM_REMOVE) != 0, true)
             ? TRUE
             : FALSE;
}

}  // namespace
}  // namespace lumi::window_detail

using namespace lumi::window_detail;

LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = 0;
  return Send(window, message, wparam, lparam, SMTO_NORMAL, INFINITE, &result) ? result : 0;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return SendMessageW(window, message, wparam, lparam);
}

LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result) {
  const DWORD timeout = (flags & SMTO_NOTIMEOUTIFNOTHUNG) ? INFINITE : timeout_ms;
  LRESULT answer = 0;
  if (!Send(window, message, wparam, lparam, flags, timeout, &answer)) {
    if (result) *result = 0;
    return 0;
  }
  if (result) *result = static_cast<DWORD_PTR>(answer);
  return 1;
}

LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT flags, UINT timeout_ms,
                            DWORD_PTR* result) {
  return SendMessageTimeoutW(window, message, wparam, lparam, flags, timeout_ms, result);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return Post(window, message, wparam, lparam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return Post(window, message, wparam, lparam);
}

BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto queue = QueueOfThread(thread_id);
  if (queue) {
    std::lock_guard<std::mutex> lock(queue->mutex);
    if (!queue->dead) {
      Push(*queue, MSG{nullptr, message, wparam, lparam, GetTickCount(), {0, 0}});
      return TRUE;
    }
  }
  SetLastError(ERROR_INVALID_THREAD_ID);
  return FALSE;
}

BOOL PostThreadMessageA(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam) {
  return PostThreadMessageW(thread_id, message, wparam, lparam);
}

void PostQuitMessage(int exit_code) {
  const auto queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->quit = true;
  queue->quit_code = exit_code;
  ++queue->changes;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filter_min, UINT filter_max) {
  return GetMessageImpl(msg, window, filter_min, filter_max);
}
BOOL GetMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max) {
  return GetMessageImpl(msg, window, filter_min, filter_max);
}
BOOL PeekMessageW(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  return PeekMessageImpl(msg, window, filter_min, filter_max, remove);
}
BOOL PeekMessageA(MSG* msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  return PeekMessageImpl(msg, window, filter_min, filter_max, remove);
}

// No keyboard input reaches these windows; nothing to translate.
BOOL TranslateMessage(const MSG* msg) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!msg->hwnd) return 0;  // a thread message has no procedure
  const auto window = WindowOf(msg->hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (window->thread_id != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    TIMERPROC proc = nullptr;
    {
      std::lock_guard<std::mutex> lock(window->queue->mutex);
      for (const Timer& timer : window->queue->timers) {
        if (timer.window == msg->hwnd && timer.id == msg->wParam) proc = timer.proc;
      }
    }
    if (proc && reinterpret_cast<LPARAM>(proc) == msg->lParam) {
      proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    }
    return 0;
  }
  // A payload stays alive for the whole call, even when the procedure
  // retrieves further messages meanwhile. The queue is this thread's own,
  // so its payload is handled without the queue lock.
  PayloadHold hold(*window->queue, msg->lParam);
  return CallProcedure(window, msg->message, msg->wParam, msg->lParam);
}

LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

DWORD MsgWaitForInput(DWORD timeout_ms) {
  const auto queue = CurrentQueue();
  lumi::Clock& clock = lumi::CurrentClock();
  const uint64_t start = clock.NowMs();
  std::unique_lock<std::mutex> lock(queue->mutex);
  for (;;) {
    const uint64_t now = clock.NowMs();
    const uint64_t next_timer = NextTimerDue(*queue);
    if (!queue->sent.empty() || !queue->posted.empty() || queue->quit || next_timer <= now) return WAIT_OBJECT_0;
    DWORD wait = WaitUntil(next_timer, now);
    if (timeout_ms != INFINITE) {
      const uint64_t elapsed = now - start;
      if (elapsed >= timeout_ms) return WAIT_TIMEOUT;
      wait = std::min<DWORD>(wait, static_cast<DWORD>(timeout_ms - elapsed));
    }
    const uint64_t seen = queue->changes;
    ++queue->waiting;
    clock.WaitFor(queue->cv, lock, wait, [&] { return queue->changes != seen; });
    --queue->waiting;
  }
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc) {
  const auto window = hwnd ? WindowOf(hwnd) : nullptr;
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const uint64_t elapse = std::clamp<UINT>(elapse_ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  ThreadQueue& queue = *window->queue;
  lumi::Clock& clock = lumi::CurrentClock();
  std::lock_guard<std::mutex> lock(queue.mutex);
  if (window->destroyed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const Timer timer{hwnd, id, elapse, clock.NowMs() + elapse, proc};
  const auto existing = std::find_if(queue.timers.begin(), queue.timers.end(),
                                     [&](const Timer& t) { return t.window == hwnd && t.id == id; });
  if (existing != queue.timers.end()) {
    *existing = timer;
  } else {
    queue.timers.push_back(timer);
  }
  ++queue.changes;  // a waiting GetMessage re-plans its wake-up
  queue.cv.notify_all();
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  const auto window = WindowOf(hwnd);
  if (!window) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ThreadQueue& queue = *window->queue;
  std::lock_guard<std::mutex> lock(queue.mutex);
  const auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                               [&](const Timer& t) { return t.window == hwnd && t.id == id; });
  if (it == queue.timers.end()) {
    SetLastError(ERROR_TIMER_NOT_FOUND);
    return FALSE;
  }
  queue.timers.erase(it);
  ++queue.changes;
  queue.cv.notify_all();
  return TRUE;
}

namespace lumi {

BOOL PostMessageWithPayload(HWND window, UINT message, WPARAM wparam, std::shared_ptr<const void> payload) {
  if (!window || window == HWND_BROADCAST) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const LPARAM lparam = reinterpret_cast<LPARAM>(payload.get());
  return Post(window, message, wparam, lparam, std::move(payload));
}

int PostToProcessTopLevelWindows(UINT message, WPARAM wparam, LPARAM lparam) {
  return PostToTopLevel(message, wparam, lparam);
}

int PostToProcessTopLevelWindowsWithPayload(UINT message, WPARAM wparam, std::shared_ptr<const void> payload) {
  const LPARAM lparam = reinterpret_cast<LPARAM>(payload.get());
  return PostToTopLevel(message, wparam, lparam, std::move(payload));
}

int PumpMessages() {
  const auto queue = CurrentQueue();
  const Filter any{nullptr, 0, 0};
  int handled = 0;
  MSG msg;
  while (TakeMessage(*queue, &msg, any, true, false, &handled)) {
    if (msg.message == WM_QUIT) {
      // A quit posted as a message goes back where it was, for the
      // thread's GetMessage loop.
      std::lock_guard<std::mutex> lock(queue->mutex);
      queue->posted.push_front(msg);
      ++queue->changes;
      break;
    }
    DispatchMessageW(&msg);
    ++handled;
  }
  return handled;
}

}  // namespace lumi
