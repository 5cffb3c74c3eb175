// SendMessage cost: a round trip to a window that another thread owns and
// pumps, against the direct call on the owner thread.
#include <benchmark/benchmark.h>

#include "sync/sync.h"
#include "window/window.h"

namespace {

LRESULT Echo(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return message == WM_USER ? static_cast<LRESULT>(wparam) + 1 : DefWindowProcW(window, message, wparam, lparam);
}

const char16_t* BenchClass() {
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = Echo;
    window_class.lpszClassName = u"LumiBenchWindow";
    return RegisterClassW(&window_class) != 0;
  }();
  (void)registered;
  return u"LumiBenchWindow";
}

HWND MakeBenchWindow() {
  return CreateWindowExW(0, BenchClass(), u"bench", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

void BM_SendMessageCrossThread(benchmark::State& state) {
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HWND window = nullptr;
  DWORD owner_id = 0;
  lumi::Thread owner([&] {
    window = MakeBenchWindow();
    owner_id = GetCurrentThreadId();
    SetEvent(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  });
  WaitForSingleObject(ready, INFINITE);
  WPARAM value = 0;
  for (auto _ : state) {
    value = static_cast<WPARAM>(SendMessageW(window, WM_USER, value, 0));
  }
  if (value != static_cast<WPARAM>(state.iterations())) state.SkipWithError("lost or wrong answers");
  PostThreadMessageW(owner_id, WM_QUIT, 0, 0);
  owner.Join();
  CloseHandle(ready);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessageCrossThread)->UseRealTime();

void BM_SendMessageSameThread(benchmark::State& state) {
  HWND window = MakeBenchWindow();
  WPARAM value = 0;
  for (auto _ : state) {
    value = static_cast<WPARAM>(SendMessageW(window, WM_USER, value, 0));
  }
  if (value != static_cast<WPARAM>(state.iterations())) state.SkipWithError("lost or wrong answers");
  DestroyWindow(window);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendMessageSameThread);

}  // namespace

BENCHMARK_MAIN();
