// Shared by the window sources only; not part of the service's promises.
//
// Locks: the table lock (windows, classes, queues by thread, and the fields
// of a window that any thread may read or change) and each thread queue's
// lock are never held together. A queue lock may be held while reading the
// current clock, which is how clock waits are built.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "types/wintypes.h"
#include "window/window.h"

namespace lumi::window_detail {

struct WindowClass {
  std::u16string name;  // as registered
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int window_extra = 0;
  HBRUSH background = nullptr;
  size_t windows = 0;  // live windows of the class (table lock)
};

struct ThreadQueue;

struct Window {
  HWND handle = nullptr;
  std::shared_ptr<WindowClass> window_class;
  std::shared_ptr<ThreadQueue> queue;  // the owner thread's
  DWORD thread_id = 0;
  HWND parent = nullptr;
  bool message_only = false;
  // Table lock.
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR user_data = 0;
  std::vector<uint8_t> extra;
  std::u16string title;
  // Position relative to the parent (to the screen without one) and size.
  LONG x = 0;
  LONG y = 0;
  LONG width = 0;
  LONG height = 0;
  // Owner thread only.
  bool destroying = false;
  // Queue lock: set when the handle went out of the table; nothing may be
  // queued for the window afterwards.
  bool destroyed = false;
};

// A SendMessage from another thread, waiting in the owner's queue.
struct SentCall {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::shared_ptr<ThreadQueue> sender;
  // Sender's queue lock.
  bool finished = false;
  bool failed = false;
  LRESULT result = 0;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  uint64_t elapse_ms;
  uint64_t due_ms;
  TIMERPROC proc;
};

// A posted message; a payload (lumi::PostMessageWithPayload) is what lParam
// points to, kept alive until the thread retrieves its next message.
struct PostedMessage : MSG {
  PostedMessage(const MSG& msg, std::shared_ptr<const void> data = nullptr)  // NOLINT: converts
      : MSG(msg), payload(std::move(data)) {}
  std::shared_ptr<const void> payload;
};

struct ThreadQueue {
  explicit ThreadQueue(DWORD id) : thread_id(id) {}
  const DWORD thread_id;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SentCall>> sent;
  std::deque<PostedMessage> posted;
  // Owner thread only (no lock needed): the payload of the last message
  // retrieved, and how many messages the thread has retrieved.
  std::shared_ptr<const void> current_payload;
  uint64_t retrievals = 0;
  std::vector<Timer> timers;
  bool quit = false;
  int quit_code = 0;
  bool dead = false;      // the thread has ended
  uint64_t changes = 0;   // bumped by everything that may end a wait
  int waiting = 0;        // > 0 while the thread waits for input
  uint64_t last_read_ms = 0;
};

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD thread_id);

// A live window, or null.
std::shared_ptr<Window> WindowOf(HWND window);
std::mutex& TableMutex();
// Enters a new window into the table; gives it its handle.
void AddWindow(const std::shared_ptr<Window>& window);
// Takes the window out: handle invalid, queued work for it dropped, pending
// sends to it failed.
void RemoveWindow(const std::shared_ptr<Window>& window);
// Live windows in creation order.
std::vector<std::shared_ptr<Window>> AllWindows();

std::shared_ptr<WindowClass> FindClass(const char16_t* name_or_atom);

// Ends a cross-thread send and wakes its sender.
void FinishCall(const std::shared_ptr<SentCall>& call, bool ok, LRESULT result);
void FailCalls(std::deque<std::shared_ptr<SentCall>>& calls);

// Runs the window's procedure on the calling (owner) thread.
LRESULT CallProcedure(const std::shared_ptr<Window>& window, UINT message, WPARAM wparam, LPARAM lparam);

// True for a class name given as an atom (MAKEINTATOM).
inline bool IsAtom(const void* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

}  // namespace lumi::window_detail
