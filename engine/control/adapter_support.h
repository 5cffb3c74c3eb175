// What the media-type adapters share: interfaces looked up on first use,
// the navigators' reserved rate request, the fraction check of SeekToTime
// and the seek by fraction of a DVD-shaped title.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/cmmapi.h"
#include "core/dvd_time_code.h"
#include "core/engine_helpers.h"
#include "core/media_adapters.h"
#include "graph/private_interfaces.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "types/guid.h"
#include "types/hresult.h"

namespace lumi::control {

// An interface of the engine's graph looked up on first use and held until
// the adapter goes (an adapter serves one engine for its life). A failed
// lookup is tried again on the next call. The timeline worker reaches the
// adapters beside the client: one lookup runs at a time, the pointer is
// published whole, and the guard is never held while the interface is
// called. Its method table is kept beside it, so that a held call by slot
// reads no more than a direct call through the pointer does.
template <class T>
class LazyInterface {
 public:
  LazyInterface(CMMAPI* engine, REFIID iid) : engine_(engine), iid_(iid) {}
  ~LazyInterface() {
    if (T* p = ptr_.load()) p->Release();
  }
  LazyInterface(const LazyInterface&) = delete;
  LazyInterface& operator=(const LazyInterface&) = delete;

  // The held interface (no reference added), or null with the lookup's
  // failure in *hr. Once held it is one load: the lookup stays out of line
  // so that the calls made after it keep no frame of their own.
  T* Get(HRESULT* hr) {
    if (T* p = ptr_.load(std::memory_order_acquire)) {
      *hr = S_OK;
      return p;
    }
    return LookUp(hr);
  }
  // The held interface's method table, null before the first lookup that
  // found it. The table is published after the pointer: once it is seen,
  // HeldWithTable gives the pointer it belongs to.
  void* const* HeldTable() const { return table_.load(std::memory_order_acquire); }
  T* HeldWithTable() const { return ptr_.load(std::memory_order_relaxed); }

 private:
  [[gnu::noinline, gnu::cold]] T* LookUp(HRESULT* hr) {
    std::lock_guard<std::mutex> hold(lookup_);
    if (T* p = ptr_.load(std::memory_order_acquire)) {
      *hr = S_OK;
      return p;
    }
    T* found = nullptr;
    *hr = QueryEngineGraph(engine_, iid_, reinterpret_cast<void**>(&found));
    if (FAILED(*hr)) return nullptr;
    ptr_.store(found, std::memory_order_release);
    table_.store(lumi::PrivateMethodTable(found), std::memory_order_release);
    return found;
  }

  CMMAPI* const engine_;  // not owned
  const GUID iid_;
  std::atomic<T*> ptr_{nullptr};
  std::atomic<void* const*> table_{nullptr};
  std::mutex lookup_;
};

// An interface of the engine's graph held for one call.
template <class T>
class GraphInterface {
 public:
  GraphInterface(CMMAPI* engine, REFIID iid) { hr_ = QueryEngineGraph(engine, iid, reinterpret_cast<void**>(&p_)); }
  ~GraphInterface() {
    if (p_) p_->Release();
  }
  GraphInterface(const GraphInterface&) = delete;
  GraphInterface& operator=(const GraphInterface&) = delete;
  HRESULT result() const { return hr_; }
  T* get() const { return p_; }
  T* operator->() const { return p_; }

 private:
  T* p_ = nullptr;
  HRESULT hr_ = E_FAIL;
};

// SeekToTime takes a fraction of the duration from 0.0 to 1.0; NaN and
// anything outside are refused before anything is asked.
inline bool IsSeekFraction(double fraction) { return fraction >= 0.0 && fraction <= 1.0; }

// The navigators' reserved rate request: a text query with language index
// 12345 whose buffer is the caller's double. While the graph is paused the
// navigator reports the rate through the size word (rate = 10000 / size);
// a size of 0 keeps the rate it wrote.
constexpr ULONG kRateRequestLanguage = 12345;
template <class Query>
HRESULT ReservedRateRequest(CMMAPI* engine, double* rate, Query query) {
  if (!rate) return E_POINTER;
  ULONG size = 10000;
  const HRESULT hr = query(kRateRequestLanguage, 0u, reinterpret_cast<BYTE*>(rate), 0u, &size);
  if (FAILED(hr)) return PassHResult(hr);
  if (engine && engine->graphMediaControl) {
    OAFilterState state = State_Stopped;
    if (SUCCEEDED(engine->graphMediaControl->GetState(1000, &state)) && state == State_Paused && size != 0)
      *rate = 10000.0 / size;
  }
  return S_OK;
}

// Duration (media time) and field rate of the open title from the engine's
// information adapter, for a seek by fraction.
struct TitleTiming {
  LONGLONG duration = 0;  // 100-ns units
  ULONG fieldRate = 0;
};
HRESULT ReadTitleTiming(CMMAPI* engine, TitleTiming* timing);

// The time code of `fraction` of the title, to the nearest millisecond.
DVD_HMSF_TIMECODE FractionTimeCode(const TitleTiming& timing, double fraction);

// DVD location or title time code to 100-ns units.
inline LONGLONG TimeCodeToMediaTime(const DVD_HMSF_TIMECODE& time, ULONG flags) {
  return static_cast<LONGLONG>(static_cast<uint64_t>(HmsfToMs(time, flags)) * 10000u);
}

}  // namespace lumi::control

namespace lumi::control {

// Method M of a lazily held private interface; the lookup's failure passes
// through and the next call tries again.
template <class M, class... A>
[[gnu::noinline]] HRESULT CallAfterLookUp(LazyInterface<IUnknown>& lazy, A... args) {
  HRESULT hr = S_OK;
  IUnknown* itf = lazy.Get(&hr);
  if (!itf) return PassHResult(hr);
  return lumi::CallPrivate<M>(itf, args...);
}
// Held, the call is the caller's last act and keeps no frame of its own:
// the kept table and pointer are read and the method is jumped to, with
// the caller's arguments where they came in.
template <class M, class... A>
HRESULT CallLazy(LazyInterface<IUnknown>& lazy, A... args) {
  if (void* const* table = lazy.HeldTable()) return lumi::CallPrivateIn<M>(table, lazy.HeldWithTable(), args...);
  return CallAfterLookUp<M>(lazy, args...);
}

}  // namespace lumi::control
