/*
 * Gives a reference clock in 100-ns units that signals events when their time comes. Both advise
 * methods go through Add, which files an entry in a map under a new cookie and starts the worker
 * thread at the first advise. Work signals the due entries, then waits until the earliest one
 * left. One mutex guards the map and the two flags, and the destructor must set the quit flag and
 * wake the worker before joining it.
 */
#include "media/system_clock.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "sync/clock.h"
#include "sync/sync.h"

namespace lumi {
namespace {

class ReferenceSystemClock final : public CUnknown, public IReferenceClock {
 public:
  explicit ReferenceSystemClock(IUnknown* outer) : CUnknown("SystemClock", outer) {}
  ~ReferenceSystemClock() override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    changed_.notify_all();
    CurrentClock().NotifyWaiters();
    if (worker_.joinable()) worker_.join();
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }

  HRESULT GetTime(REFERENCE_TIME* time) override {
    if (!time) return E_POINTER;
    *time = Now();
    return S_OK;
  }
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, DWORD_PTR* cookie) override {
    if (!cookie || !event) return E_POINTER;
    if (base + stream <= 0) return E_INVALIDARG;
    return Add(base + stream, 0, event, cookie);
  }
  HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                         DWORD_PTR* cookie) override {
    if (!cookie || !semaphore) return E_POINTER;
    if (start <= 0 || period <= 0) return E_INVALIDARG;
    return Add(start, period, semaphore, cookie);
  }
  HRESULT Unadvise(DWORD_PTR cookie) override {
    std::lock_guard<std::mutex> hold(lock_);
    // S_FALSE means the cookie is not in the map, which is also the case for a one-shot advise
    // that has fired.
    return advises_.erase(cookie) ? S_OK : S_FALSE;
  }

 private:
  struct Advise {
    REFERENCE_TIME due;
    REFERENCE_TIME period;
    uintptr_t event;
  };

  // Milliseconds to 100-ns units: 5 ms gives 50000, so the time moves in steps of 10000.
  static REFERENCE_TIME Now() { return static_cast<REFERENCE_TIME>(CurrentClock().NowMs()) * 10000; }

  HRESULT Add(REFERENCE_TIME due, REFERENCE_TIME period, uintptr_t event, DWORD_PTR* cookie) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      *cookie = next_cookie_++;
      advises_[*cookie] = {due, period, event};
      // Ends the worker's wait, so that an advise due before the one it sleeps for is not
      // signalled late.
      dirty_ = true;
      if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    }
    changed_.notify_all();
    CurrentClock().NotifyWaiters();
    return S_OK;
  }

  void Work() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!quit_) {
      const REFERENCE_TIME now = Now();
      REFERENCE_TIME next = -1;
      for (auto it = advises_.begin(); it != advises_.end();) {
        Advise& a = it->second;
        if (a.due <= now) {
          SetEvent(reinterpret_cast<HANDLE>(a.event));
          // Periods that were missed give one signal together: due 100, period 50 and now 230 move
          // the entry on to 250.
          if (a.period) {
            while (a.due <= now) a.due += a.period;
          } else {
            it = advises_.erase(it);
            continue;
          }
        }
        if (next < 0 || a.due < next) next = a.due;
        ++it;
      }
      // Rounded up so the worker does not wake before the due time: with 1 unit left, (1 + 9999) /
      // 10000 gives 1 ms, not 0.
      const DWORD wait = next < 0 ? INFINITE : static_cast<DWORD>((next - now + 9999) / 10000);
      CurrentClock().WaitFor(changed_, hold, wait, [this] { return quit_ || dirty_; });
      dirty_ = false;
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<DWORD_PTR, Advise> advises_;
  DWORD_PTR next_cookie_ = 1;
  bool quit_ = false;
  bool dirty_ = false;
  std::thread worker_;
};

}  // namespace

HRESULT CreateSystemClock(IReferenceClock** out) {
  return NewComObject<ReferenceSystemClock>(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(out));
}

}  // namespace lumi
