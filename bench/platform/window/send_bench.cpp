// SendMessage cost: a round trip to a window that another thread owns and
// pumps, against a bare round trip between two threads over a mutex and
// condition variables (target: at most 3 times), alternating; and the
// direct call on the owner thread. Every answer is checked.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "support/pairs.h"
#include "sync/sync.h"
#include "window/window.h"

namespace {

constexpr int kTrips = 20000;
constexpr int kPairs = 9;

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

// A window owned and pumped by a thread of its own.
class PumpedWindow {
 public:
  PumpedWindow() : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    owner_ = std::make_unique<lumi::Thread>([this] {
      window_ = MakeBenchWindow();
      owner_id_ = GetCurrentThreadId();
      SetEvent(ready_);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    WaitForSingleObject(ready_, INFINITE);
  }
  ~PumpedWindow() {
    PostThreadMessageW(owner_id_, WM_QUIT, 0, 0);
    owner_->Join();
    CloseHandle(ready_);
  }
  HWND window() const { return window_; }

 private:
  HANDLE ready_;
  HWND window_ = nullptr;
  DWORD owner_id_ = 0;
  std::unique_ptr<lumi::Thread> owner_;
};

// The same echo between two threads with nothing but a mutex and two
// condition variables.
class ConditionEcho {
 public:
  ConditionEcho() : worker_([this] { Serve(); }) {}
  ~ConditionEcho() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    asked_.notify_one();
    worker_.join();
  }
  uint64_t Ask(uint64_t value) {
    std::unique_lock<std::mutex> hold(lock_);
    request_ = value;
    has_request_ = true;
    asked_.notify_one();
    answered_.wait(hold, [this] { return has_reply_; });
    has_reply_ = false;
    return reply_;
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      asked_.wait(hold, [this] { return has_request_ || stop_; });
      if (stop_) return;
      has_request_ = false;
      reply_ = request_ + 1;
      has_reply_ = true;
      answered_.notify_one();
    }
  }

  std::mutex lock_;
  std::condition_variable asked_, answered_;
  uint64_t request_ = 0, reply_ = 0;
  bool has_request_ = false, has_reply_ = false, stop_ = false;
  std::thread worker_;
};

// ns per round trip of `ask` (value in, value + 1 out); -1 on a wrong answer.
template <typename Ask>
double NsPerTrip(Ask ask) {
  uint64_t value = 0;
  const double ns = lumi::bench::NsPerRun([&] { value = ask(value); }, kTrips);
  return value == kTrips ? ns : -1;
}

void BM_SendMessageCrossThreadAgainstConditionVariables(benchmark::State& state) {
  PumpedWindow pumped;
  ConditionEcho echo;
  lumi::bench::MeasurePair(
      state, kPairs,
      [&] {
        return NsPerTrip([&](uint64_t v) {
          return static_cast<uint64_t>(SendMessageW(pumped.window(), WM_USER, static_cast<WPARAM>(v), 0));
        });
      },
      [&] { return NsPerTrip([&](uint64_t v) { return echo.Ask(v); }); }, 3, "lost or wrong answers");
}
BENCHMARK(BM_SendMessageCrossThreadAgainstConditionVariables)->Iterations(1)->UseRealTime();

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

int main(int argc, char** argv) { return lumi::bench::RunBenchmarks(&argc, argv); }
