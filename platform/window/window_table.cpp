// The process-wide table of windows, window classes and thread queues.
#include <algorithm>
#include <map>
#include <unordered_map>

#include "sync/clock.h"
#include "sync/sync.h"
#include "types/hresult.h"
#include "types/text.h"
#include "window/window_internal.h"

namespace lumi::window_detail {
namespace {

// One mutex guards all the members here as well as the table-lock fields of each Window. The
// look-up functions below lock it themselves and hand out shared pointers, so a caller must not
// already hold it.
struct Table {
  std::mutex mutex;
  // Handles count up and are never reused, so a stale one stays invalid.
  uintptr_t next_handle = 0x10010;
  // The ordered map matters: handles only grow, so key order is creation order, which AllWindows
  // and GetWindow's newest-child search rely on.
  std::map<uintptr_t, std::shared_ptr<Window>> windows;  // creation order
  std::map<std::u16string, std::shared_ptr<WindowClass>> classes;  // by lower-case name
  ATOM next_atom = 0xC000;
  // Weak, so an entry here does not keep a queue alive; the thread's QueueHolder, its windows and
  // pending calls do.
  std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
};

Table& TheTable() {
  static auto* table = new Table();  // outlives thread clean-up at exit
  return *table;
}

// Ends the thread's part in the window layer when the thread ends.
void EndThread(const std::shared_ptr<ThreadQueue>& queue) {
  // Collected under the table lock and marked destroyed later under the queue lock, because the
  // two are never held together. No window procedure is called on this path.
  std::vector<std::shared_ptr<Window>> owned;
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto it = t.windows.begin(); it != t.windows.end();) {
      if (it->second->queue == queue) {
        --it->second->window_class->windows;
        owned.push_back(it->second);
        it = t.windows.erase(it);
      } else {
        ++it;
      }
    }
    t.queues.erase(queue->thread_id);
  }
  std::deque<std::shared_ptr<SentCall>> pending;
  {
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->dead = true;
    for (auto& window : owned) window->destroyed = true;
    // Swapped out so the calls can be failed after the lock is released: FinishCall locks the
    // sender's queue, and no second queue lock may be taken under this one.
    pending.swap(queue->sent);
    queue->posted.clear();
    queue->timers.clear();
  }
  FailCalls(pending);
}

struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  // Runs at thread exit; the pointer is null when the thread never asked for a queue.
  ~QueueHolder() {
    if (queue) EndThread(queue);
  }
};
thread_local QueueHolder t_queue;

}  // namespace

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_queue.queue) {
    auto queue = std::make_shared<ThreadQueue>(GetCurrentThreadId());
    // Starts at the current time; left at 0, the new queue would look unread since the clock's
    // zero.
    queue->last_read_ms = CurrentClock().NowMs();
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.queues[queue->thread_id] = queue;
    t_queue.queue = std::move(queue);
  }
  return t_queue.queue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD thread_id) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.queues.find(thread_id);
  return it == t.queues.end() ? nullptr : it->second.lock();
}

std::mutex& TableMutex() { return TheTable().mutex; }

// The result keeps the Window object alive, not its place in the table: another thread may see it
// removed as soon as the lock is released.
std::shared_ptr<Window> WindowOf(HWND window) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto it = t.windows.find(reinterpret_cast<uintptr_t>(window));
  return it == t.windows.end() ? nullptr : it->second;
}

void AddWindow(const std::shared_ptr<Window>& window) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  const uintptr_t value = t.next_handle;
  t.next_handle += 2;
  // Set before the window becomes findable, so no other thread meets it with a null handle. Values
  // step by two: 0x10010, then 0x10012.
  window->handle = reinterpret_cast<HWND>(value);
  ++window->window_class->windows;
  t.windows.emplace(value, window);
}

void RemoveWindow(const std::shared_ptr<Window>& window) {
  {
    Table& t = TheTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Whoever erases the entry does the rest; a repeated call stops here, so the class count drops
    // only once per window.
    if (t.windows.erase(reinterpret_cast<uintptr_t>(window->handle)) == 0) return;
    --window->window_class->windows;
  }
  std::deque<std::shared_ptr<SentCall>> failed;
  {
    ThreadQueue& q = *window->queue;
    std::lock_guard<std::mutex> lock(q.mutex);
    // Set under the same lock as the purge below, so code that checks the flag under that lock
    // cannot queue new work behind it.
    window->destroyed = true;
    for (auto it = q.sent.begin(); it != q.sent.end();) {
      if ((*it)->window == window->handle) {
        failed.push_back(std::move(*it));
        it = q.sent.erase(it);
      } else {
        ++it;
      }
    }
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(),
                                  [&](const MSG& m) { return m.hwnd == window->handle; }),
                   q.posted.end());
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(),
                                  [&](const Timer& timer) { return timer.window == window->handle; }),
                   q.timers.end());
    ++q.changes;
  }
  FailCalls(failed);
}

std::vector<std::shared_ptr<Window>> AllWindows() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::vector<std::shared_ptr<Window>> all;
  all.reserve(t.windows.size());
  for (auto& entry : t.windows) all.push_back(entry.second);
  return all;
}

// A value below 0x10000 is compared with the atoms and never read as a string; a real name is
// found regardless of ASCII case.
std::shared_ptr<WindowClass> FindClass(const char16_t* name_or_atom) {
  if (!name_or_atom) return nullptr;
  Table& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (IsAtom(name_or_atom)) {
    const auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name_or_atom));
    for (auto& entry : t.classes) {
      if (entry.second->atom == atom) return entry.second;
    }
    return nullptr;
  }
  const auto it = t.classes.find(AsciiLower(std::u16string_view(name_or_atom)));
  return it == t.classes.end() ? nullptr : it->second;
}

// Takes the sender's queue lock, so the caller must hold no queue lock. The outcome is written
// under it before the wake-up, so the sender sees a complete result.
void FinishCall(const std::shared_ptr<SentCall>& call, bool ok, LRESULT result) {
  std::lock_guard<std::mutex> lock(call->sender->mutex);
  call->finished = true;
  call->failed = !ok;
  call->result = result;
  call->sender->cv.notify_all();
}

void FailCalls(std::deque<std::shared_ptr<SentCall>>& calls) {
  for (auto& call : calls) FinishCall(call, false, 0);
  calls.clear();
}

}  // namespace lumi::window_detail

using lumi::window_detail::TheTable;

ATOM RegisterClassW(const WNDCLASSW* window_class) {
  // The order counts: the first character is read only once the pointer is known to be neither
  // null nor an atom.
  if (!window_class || !window_class->lpszClassName || lumi::window_detail::IsAtom(window_class->lpszClassName) ||
      !*window_class->lpszClassName || !window_class->lpfnWndProc || window_class->cbWndExtra < 0 ||
      window_class->cbWndExtra > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  const std::u16string key = lumi::AsciiLower(std::u16string_view(window_class->lpszClassName));
  if (t.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // The 16-bit counter runs from 0xC000 to 0xFFFF and then wraps to 0, which gives 16384
  // registrations. Unregistering does not give an atom back.
  if (t.next_atom == 0) {  // every atom handed out
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto entry = std::make_shared<lumi::window_detail::WindowClass>();
  entry->name = window_class->lpszClassName;
  entry->atom = t.next_atom++;
  entry->style = window_class->style;
  entry->proc = window_class->lpfnWndProc;
  entry->window_extra = window_class->cbWndExtra;
  entry->background = window_class->hbrBackground;
  t.classes.emplace(key, entry);
  return entry->atom;
}

ATOM RegisterClassA(const WNDCLASSA* window_class) {
  if (!window_class || !window_class->lpszClassName || lumi::window_detail::IsAtom(window_class->lpszClassName)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string name = lumi::Utf8ToUtf16(window_class->lpszClassName);
  // Points into the local name, which is enough because RegisterClassW copies the string before
  // returning.
  WNDCLASSW wide{window_class->style,         window_class->lpfnWndProc, window_class->cbClsExtra,
                 window_class->cbWndExtra,    window_class->hInstance,   window_class->hIcon,
                 window_class->hCursor,       window_class->hbrBackground, nullptr,
                 name.c_str()};
  return RegisterClassW(&wide);
}

BOOL UnregisterClassW(const char16_t* class_name, HINSTANCE instance) {
  const auto entry = lumi::window_detail::FindClass(class_name);
  auto& t = TheTable();
  std::lock_guard<std::mutex> lock(t.mutex);
  // FindClass has released the lock by now, so the class is looked up again in case another thread
  // unregistered it in between.
  if (!entry || !t.classes.count(lumi::AsciiLower(std::u16string_view(entry->name)))) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // AddWindow raises this count, RemoveWindow and EndThread lower it, all under the table lock
  // held here.
  if (entry->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  t.classes.erase(lumi::AsciiLower(std::u16string_view(entry->name)));
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, const char16_t* class_name, WNDCLASSW* window_class) {
  const auto entry = lumi::window_detail::FindClass(class_name);
  if (!entry || !window_class) {
    // An unknown class is reported ahead of a null structure.
    SetLastError(entry ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  window_class->style = entry->style;
  window_class->lpfnWndProc = entry->proc;
  window_class->cbClsExtra = 0;
  window_class->cbWndExtra = entry->window_extra;
  window_class->hbrBackground = entry->background;
  return TRUE;
}

BOOL UnregisterClassA(const char* class_name, HINSTANCE instance) {
  // Null counts as an atom too, so it skips the text conversion and ends as
  // ERROR_CLASS_DOES_NOT_EXIST.
  if (lumi::window_detail::IsAtom(class_name)) {
    return UnregisterClassW(reinterpret_cast<const char16_t*>(class_name), instance);
  }
  const std::u16string name = lumi::Utf8ToUtf16(class_name);
  return UnregisterClassW(name.c_str(), instance);
}

HBRUSH GetStockObject(int object) {
  // Stock objects are tokens here: nothing draws.
  if (object < 0 || object > 19) return nullptr;
  // A distinct non-null value per object, not an address to read: BLACK_BRUSH (4) gives 0x8000004.
  return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x8000000 + object));
}

namespace lumi {

std::string WindowHandleToText(HWND window) { return std::to_string(reinterpret_cast<uintptr_t>(window)); }

// Does not check that the window exists. Blanks are allowed only at the ends: " 65552 " gives
// 0x10010, "65 552" gives null.
HWND WindowHandleFromText(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return nullptr;
  uint64_t value = 0;
  for (size_t i = begin; i <= end; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return nullptr;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently into another handle.
    // With 64-bit pointers 18446744073709551615 still passes, while a last digit of 6 is refused.
    if (value > (UINTPTR_MAX - digit) / 10) return nullptr;
    value = value * 10 + digit;
  }
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
}

}  // namespace lumi
