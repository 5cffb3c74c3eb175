/*
 * Holds a set of filters, connects their pins, moves them together between stopped, paused and
 * running, and gathers their events for the application. Filters are kept in the order they were
 * added, and lookups for a clock or an interface walk that list backwards so the newest wins.
 * State changes use an order derived from the pin connections instead. The recursive graph lock
 * guards the list, state and clock, and lets public methods call one another. GraphEvents has its
 * own lock, which may be taken while the graph lock is held, so event code must not take the graph
 * lock in turn.
 */
#include "media/filter_graph.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "com/com_runtime.h"
#include "media/described_filter.h"
#include "media/graph_forwarders.h"
#include "media/system_clock.h"
#include "sync/clock.h"
#include "sync/sync.h"
#include "types/format.h"
#include "types/text.h"
#include "window/window.h"

namespace lumi {

// ---- GraphEvents ----

GraphEvents::GraphEvents() { event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }

// The handle given out by GetEventHandle is this one, so it stops being valid here.
GraphEvents::~GraphEvents() {
  if (event_) CloseHandle(event_);
}

// Adds an event and wakes whoever may be waiting: holders of the event handle, threads inside Get
// or WaitForCompletion, and the notify window. The three completion codes also set a latch that
// WaitForCompletion reads, so reading the event from the queue does not hide the completion.
void GraphEvents::Queue(LONG code, LONG_PTR p1, LONG_PTR p2) {
  OAHWND window;
  LONG message;
  LONG_PTR instance;
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back({code, p1, p2});
    if (code == EC_COMPLETE || code == EC_USERABORT || code == EC_ERRORABORT) {
      completed_ = true;
      last_completion_ = code;
    }
    // Set while the lock is held. Otherwise a Get on another thread could empty the queue and
    // reset the event first, and this call would then signal an empty queue.
    if (event_) SetEvent(event_);
    // The no-notify flag suppresses just the posted message. The event is still queued and the
    // handle still signalled.
    window = (flags_ & AM_MEDIAEVENT_NONOTIFY) ? 0 : window_;
    message = message_;
    instance = instance_;
  }
  changed_.notify_all();
  // Waiters sleep inside Clock::WaitFor, so the clock is told as well as the condition variable.
  CurrentClock().NotifyWaiters();
  // Posted outside the lock: the window's thread may call back at once.
  if (window) PostMessageW(reinterpret_cast<HWND>(window), static_cast<UINT>(message), 0, instance);
}

// Takes the oldest event. A timeout of 0 polls, a negative one waits without limit, and a positive
// one is in milliseconds of the current clock. When no event arrives in time, the outputs are
// zeroed and E_ABORT is returned.
HRESULT GraphEvents::Get(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms) {
  if (!code || !p1 || !p2) return E_POINTER;
  std::unique_lock<std::mutex> hold(lock_);
  if (queue_.empty() && timeout_ms != 0) {
    Clock& clock = CurrentClock();
    const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    const uint64_t start = clock.NowMs();
    // The queue is checked again after each wake-up, since another reader may have taken the
    // event. The time left is worked out anew each time: with a timeout of 100 and 40 spent, the
    // next wait is at most 60.
    while (queue_.empty()) {
      DWORD left = INFINITE;
      if (wait != INFINITE) {
        const uint64_t spent = clock.NowMs() - start;
        if (spent >= wait) break;
        left = static_cast<DWORD>(wait - spent);
      }
      clock.WaitFor(changed_, hold, left, [this] { return !queue_.empty(); });
    }
  }
  if (queue_.empty()) {
    *code = 0;
    *p1 = *p2 = 0;
    return E_ABORT;
  }
  const Event e = queue_.front();
  queue_.pop_front();
  // The event is manual-reset and stands for "queue not empty". With two events queued, the first
  // Get leaves it signalled and the second resets it.
  if (queue_.empty() && event_) ResetEvent(event_);
  *code = e.code;
  *p1 = e.p1;
  *p2 = e.p2;
  return S_OK;
}

// Waits for the completion latch, not for a queue entry. It removes nothing from the queue, and
// once a completion has been seen, later calls return the last code at once until Clear is called.
HRESULT GraphEvents::WaitForCompletion(LONG timeout_ms, LONG* code) {
  if (!code) return E_POINTER;
  std::unique_lock<std::mutex> hold(lock_);
  Clock& clock = CurrentClock();
  const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  const uint64_t start = clock.NowMs();
  while (!completed_) {
    DWORD left = INFINITE;
    if (wait != INFINITE) {
      const uint64_t spent = clock.NowMs() - start;
      if (spent >= wait) break;
      left = static_cast<DWORD>(wait - spent);
    }
    // Events of other kinds wake this wait too. The predicate and the outer loop ignore them, and
    // the remaining time keeps shrinking.
    clock.WaitFor(changed_, hold, left, [this] { return completed_; });
  }
  if (!completed_) {
    *code = 0;
    return E_ABORT;
  }
  *code = last_completion_;
  return S_OK;
}

// The three values are stored together under the lock so that Queue never posts a mix of old and
// new ones. A window of 0 turns posting off.
HRESULT GraphEvents::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) {
  std::lock_guard<std::mutex> hold(lock_);
  window_ = window;
  message_ = message;
  instance_ = instance;
  return S_OK;
}

void GraphEvents::SetNotifyFlags(LONG flags) {
  std::lock_guard<std::mutex> hold(lock_);
  flags_ = flags;
}

LONG GraphEvents::NotifyFlags() const {
  std::lock_guard<std::mutex> hold(lock_);
  return flags_;
}

// Called when the graph starts running. Without it WaitForCompletion would return at once with the
// result of the previous run. The notify window and flags are kept.
void GraphEvents::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  queue_.clear();
  completed_ = false;
  last_completion_ = 0;
  if (event_) ResetEvent(event_);
}

// ---- FilterGraph ----

FilterGraph::FilterGraph(IUnknown* outer) : CUnknown("FilterGraph", outer) {
  forwarders_ = new Forwarders(this);
}

FilterGraph::~FilterGraph() {
  // Connections reference their peers: break every one, then let the
  // filters go, so nothing is left holding another.
  std::vector<Entry> filters;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // All filters are stopped before the first connection is broken, so none is still streaming
    // into a pin that is being taken apart.
    for (auto& e : filters_) e.filter->Stop();
    filters.swap(filters_);
  }
  for (auto& e : filters) {
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(e.filter->EnumPins(pins.ReleaseAndGetAddressOf())) && pins) {
      IPin* pin = nullptr;
      // A null fetched count is allowed because one pin is requested at a time. S_OK then means
      // that a pin was returned.
      while (pins->Next(1, &pin, nullptr) == S_OK) {
        ComPtr<IPin> peer;
        if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
          // Disconnect acts on one end of a connection, so both pins have to be told.
          peer->Disconnect();
          pin->Disconnect();
        }
        pin->Release();
      }
    }
    // The filter was given a pointer to this graph when it joined. Joining null takes it back
    // before the graph is gone, since others may keep the filter alive.
    e.filter->JoinFilterGraph(nullptr, nullptr);
  }
  filters.clear();
  delete forwarders_;
}

// Each interface is returned through the base class that implements it, because the bases sit at
// different addresses within the object.
HRESULT FilterGraph::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IGraphBuilder || iid == IID_IFilterGraph) return GetInterface(static_cast<IGraphBuilder*>(this), out);
  if (iid == IID_IFilterInterfaceLookup) return GetInterface(static_cast<IFilterInterfaceLookup*>(this), out);
  if (iid == IID_IMediaControl) return GetInterface(static_cast<IMediaControl*>(this), out);
  if (iid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), out);
  if (iid == IID_IMediaEventEx || iid == IID_IMediaEvent) return GetInterface(static_cast<IMediaEventEx*>(this), out);
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), out);
  if (iid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), out);
  // IPersist is a base of both IMediaFilter and IPersistStream. The cast names one of them, as a
  // direct cast to IPersist would be ambiguous.
  if (iid == IID_IPersist) return GetInterface(static_cast<IMediaFilter*>(this), out);
  if (iid == IID_IObjectWithSite) return GetInterface(static_cast<IObjectWithSite*>(this), out);
  if (iid == IID_IPersistStream) return GetInterface(static_cast<IPersistStream*>(this), out);
  // Audio, video, window and frame-step control are answered by the forwarder objects made in the
  // constructor, not by the graph object itself.
  if (iid == IID_IBasicAudio) return GetInterface(forwarders_->Audio(), out);
  if (iid == IID_IBasicVideo || iid == IID_IBasicVideo2) return GetInterface(forwarders_->Video(), out);
  if (iid == IID_IVideoWindow) return GetInterface(forwarders_->Window(), out);
  if (iid == IID_IVideoFrameStep) return GetInterface(forwarders_->FrameStep(), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Compares interface pointers, not names. The lock is recursive, so callers such as AddFilter may
// already hold it.
bool FilterGraph::InGraph(IBaseFilter* filter) const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (const auto& e : filters_) {
    if (e.filter.Get() == filter) return true;
  }
  return false;
}

bool FilterGraph::PinInGraph(IPin* pin) const {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return false;
  const bool in = info.pFilter && InGraph(info.pFilter);
  // QueryPinInfo returns a counted filter pointer, which has to be released whether or not the
  // filter belongs to this graph.
  if (info.pFilter) info.pFilter->Release();
  return in;
}

// Returns a name no filter in the graph has, or an empty string when every numbered variant is
// taken too. The caller must hold the lock, both for this walk and until the name is stored, or
// two filters could get the same one.
std::u16string FilterGraph::UniqueName(const std::u16string& wanted) const {
  auto taken = [this](const std::u16string& n) {
    for (const auto& e : filters_) {
      if (e.name == n) return true;
    }
    return false;
  };
  // One character of the field is kept for the terminator, so at most 127 are used. The numbered
  // form cuts the base to 122 and adds 5, which gives 127 again.
  const std::u16string whole = wanted.substr(0, kMaxFilterName - 1);
  if (!taken(whole)) return whole;
  // A duplicate gets " 0001", " 0002", ... within the 128-character field.
  std::u16string candidate = wanted.substr(0, kMaxFilterName - 6) + u" 0000";
  // Points into the string's own buffer. It remains valid because the loop overwrites characters
  // and never changes the length.
  char16_t* const digits = &candidate[candidate.size() - 4];
  for (int i = 1; i < 10000; ++i) {
    // Writes the number from its last digit backwards with leading zeros: 12 puts '2', '1', '0',
    // '0' from right to left and reads "0012".
    for (int d = 3, rest = i; d >= 0; --d, rest /= 10) digits[d] = static_cast<char16_t>(u'0' + rest % 10);
    if (!taken(candidate)) return candidate;
  }
  return std::u16string();
}

// A missing or empty name becomes "Filter". A second filter added as "Decoder" is stored as
// "Decoder 0001" and the call returns VFW_S_DUPLICATE_NAME, which is still a success code.
HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (InGraph(filter)) return E_FAIL;
  const std::u16string wanted = name && *name ? std::u16string(name) : std::u16string(u"Filter");
  const std::u16string unique = UniqueName(wanted);
  if (unique.empty()) return VFW_E_DUPLICATE_NAME;
  // The filter joins before it is listed, so a refusal leaves the graph's list as it was.
  HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
  if (FAILED(hr)) return hr;
  filters_.push_back({ComPtr<IBaseFilter>(filter), unique});
  // A filter added after the clock was chosen would otherwise run without it, as SetClockOnAll
  // reaches just the filters present at that time.
  if (clock_) filter->SetSyncSource(clock_.Get());
  dirty_ = true;
  // Compared with the shortened name, so a long name that was merely cut does not count as a
  // duplicate.
  return unique == wanted.substr(0, kMaxFilterName - 1) ? S_OK : VFW_S_DUPLICATE_NAME;
}

// Stops the filter, takes it out of the graph, breaks its connections at both ends and drops its
// clock. If the filter refuses to leave, it stays in the list with its connections intact, but
// stopped.
HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto it = std::find_if(filters_.begin(), filters_.end(), [filter](const Entry& e) { return e.filter.Get() == filter; });
  if (it == filters_.end()) return VFW_E_NOT_FOUND;
  filter->Stop();
  HRESULT hr = filter->JoinFilterGraph(nullptr, nullptr);
  if (FAILED(hr)) return hr;
  ComPtr<IEnumPins> pins;
  if (SUCCEEDED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) && pins) {
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      ComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
        peer->Disconnect();
        pin->Disconnect();
      }
      pin->Release();
    }
  }
  filter->SetSyncSource(nullptr);
  // The entry may hold the last reference: keep it alive past the erase.
  ComPtr<IBaseFilter> keep = it->filter;
  filters_.erase(it);
  dirty_ = true;
  return S_OK;
}

// Lists the newest filter first: after adding A, B and C the walk gives C, B, A. The snapshot
// holds references, so a filter removed during the walk stays alive until the enumerator is
// released.
HRESULT FilterGraph::EnumFilters(IEnumFilters** out) {
  if (!out) return E_POINTER;
  std::vector<ComPtr<IBaseFilter>> snapshot;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    snapshot.reserve(filters_.size());
    for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) snapshot.push_back(it->filter);
  }
  *out = new (std::nothrow) SnapshotEnum<IEnumFilters, IBaseFilter>(std::move(snapshot));
  if (!*out) return E_OUTOFMEMORY;
  (*out)->AddRef();
  return S_OK;
}

// The match is exact and case-sensitive, against the name as stored. A filter that was renamed on
// being added is found under its numbered name only.
HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!name || !filter) return E_POINTER;
  *filter = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (const auto& e : filters_) {
    if (e.name == name) return e.filter.CopyTo(filter);
  }
  return VFW_E_NOT_FOUND;
}

HRESULT FilterGraph::CheckStopped() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return state_ == State_Stopped ? S_OK : VFW_E_NOT_STOPPED;
}

// Checks run from cheap to specific: the graph must be stopped, both pins must belong to filters
// in it, and the first must be an output and the second an input. No pin is changed until all of
// them pass.
HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
  if (!out || !in) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  if (!PinInGraph(out) || !PinInGraph(in)) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION d1, d2;
  if (FAILED(out->QueryDirection(&d1)) || FAILED(in->QueryDirection(&d2)) || d1 != PINDIR_OUTPUT ||
      d2 != PINDIR_INPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  return ConnectCheckedPins(out, in, type);
}

// Does no checking of its own. The caller must hold the lock and have checked state, membership
// and direction, as ConnectDirect does.
HRESULT FilterGraph::ConnectCheckedPins(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
  const HRESULT hr = out->Connect(in, type);
  if (SUCCEEDED(hr)) dirty_ = true;
  return hr;
}

// Breaks a connection and makes it again with the same media type, from either end. If the new
// connection is refused, both pins are left unconnected.
HRESULT FilterGraph::Reconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  ComPtr<IPin> peer;
  hr = pin->ConnectedTo(peer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE type{};
  // The type must be read before disconnecting, since a pin has no connection type afterwards. The
  // copy's format block belongs to this method and is freed below.
  hr = pin->ConnectionMediaType(&type);
  if (FAILED(hr)) return hr;
  PIN_DIRECTION dir;
  pin->QueryDirection(&dir);
  // Connect is called on the output pin, so the roles are sorted out from the direction of the pin
  // that was passed in.
  IPin* out = dir == PINDIR_OUTPUT ? pin : peer.Get();
  IPin* in = dir == PINDIR_OUTPUT ? peer.Get() : pin;
  out->Disconnect();
  in->Disconnect();
  hr = out->Connect(in, &type);
  FreeMediaType(type);
  return hr;
}

// Breaks only this pin's end. The caller has to disconnect the peer with a second call.
HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  HRESULT hr = CheckStopped();
  if (FAILED(hr)) return hr;
  hr = pin->Disconnect();
  if (SUCCEEDED(hr)) dirty_ = true;
  return hr;
}

// The caller must hold the lock. A null clock makes the filters run without one.
void FilterGraph::SetClockOnAll(IReferenceClock* clock) {
  for (auto& e : filters_) e.filter->SetSyncSource(clock);
}

// Called explicitly, or by Run and ChangeState when no clock has been chosen yet. If the system
// clock cannot be created, the earlier clock and the chosen flag stay as they were.
HRESULT FilterGraph::SetDefaultSyncSource() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  ComPtr<IReferenceClock> chosen;
  // The newest filter that provides a clock (audio renderers do) wins over
  // the system clock.
  for (auto it = filters_.rbegin(); it != filters_.rend() && !chosen; ++it) {
    it->filter->QueryInterface(IID_IReferenceClock, chosen.OutVoid());
  }
  if (!chosen) {
    HRESULT hr = CreateSystemClock(chosen.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
  }
  clock_ = chosen;
  clock_chosen_ = true;
  SetClockOnAll(clock_.Get());
  return S_OK;
}

// Null is a valid choice. It sets the chosen flag as well, so a later Run keeps to "no clock"
// instead of picking a default.
HRESULT FilterGraph::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  clock_ = clock;
  clock_chosen_ = true;
  SetClockOnAll(clock);
  events_.Queue(EC_CLOCK_CHANGED, 0, 0);
  return S_OK;
}

HRESULT FilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return clock_.CopyTo(clock);
}

// Returns counted copies, so the caller can call into the filters without holding the lock and
// without being disturbed by changes to the list.
std::vector<ComPtr<IBaseFilter>> FilterGraph::FiltersOldestFirst() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  std::vector<ComPtr<IBaseFilter>> list;
  list.reserve(filters_.size());
  for (const auto& e : filters_) list.push_back(e.filter);
  return list;
}

// Asks the filters themselves, newest first, and returns the first answer. With two filters
// offering the interface, the one added last is used.
HRESULT FilterGraph::FindFilterInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
    if (SUCCEEDED(it->filter->QueryInterface(iid, out)) && *out) return S_OK;
    *out = nullptr;
  }
  return E_NOINTERFACE;
}

namespace {

// Appends the filters connected to `filter`'s input pins to `ups`.
void AppendUpstreamOf(IBaseFilter* filter, std::vector<IBaseFilter*>& ups) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_INPUT &&
        SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) && peer) {
      PIN_INFO info{};
      if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) {
        // The same filter is added once for each of its pins that feeds this one, so `ups` can
        // hold duplicates. They do no harm to the ordering.
        ups.push_back(info.pFilter);
        info.pFilter->Release();  // the graph holds it
      }
    }
    pin->Release();
  }
}

}  // namespace

// Stops at the first match. A filter whose pins cannot be enumerated counts as having none.
bool HasPinOfDirection(IBaseFilter* filter, PIN_DIRECTION wanted) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return false;
  IPin* pin = nullptr;
  bool found = false;
  while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    found = SUCCEEDED(pin->QueryDirection(&dir)) && dir == wanted;
    pin->Release();
  }
  return found;
}

// Sources first, then each filter after everything upstream of it; ties in
// the order the filters were added. Each filter's pins are walked once:
// the passes work on the links found, by position in the graph.
std::vector<ComPtr<IBaseFilter>> FilterGraph::UpstreamFirst() const {
  // One entry per filter, in graph order, plus a closing one. The links of all filters share one
  // array, and each node stores where its own part begins.
  struct Node {
    DescribedFilter* described;  // answers its feeding filters without an enumerator
    size_t first_link;           // the node's links: [first_link, next node's first_link)
    bool placed;
  };
  std::vector<ComPtr<IBaseFilter>> all;
  std::vector<Node> nodes;
  std::vector<size_t> links;  // positions of the filters upstream of each
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const size_t n = filters_.size();
    all.reserve(n);
    nodes.reserve(n + 1);
    for (const auto& e : filters_) {
      // The cast result is kept in the graph's entry, so the dynamic_cast runs once per filter and
      // not on each state change.
      if (!e.looked_up) {
        e.described = dynamic_cast<DescribedFilter*>(e.filter.Get());
        e.looked_up = true;
      }
      all.push_back(e.filter);
      nodes.push_back({e.described, 0, false});
    }
    links.reserve(2 * n);
    std::vector<IBaseFilter*> ups;
    ups.reserve(4);
    for (size_t i = 0; i < n; ++i) {
      nodes[i].first_link = links.size();
      ups.clear();
      if (nodes[i].described)
        nodes[i].described->AppendFeedingFilters(ups);
      else
        AppendUpstreamOf(all[i].Get(), ups);
      for (IBaseFilter* up : ups) {
        // A peer outside the graph holds nothing up.
        for (size_t j = 0; j < n; ++j) {
          if (all[j].Get() == up) {
            links.push_back(j);
            break;
          }
        }
      }
    }
    // The closing entry gives the last filter an end for its range. For a chain A to B to C added
    // as C, B, A, the links are [1, 2] and the first_link values 0, 1, 2, 2.
    nodes.push_back({nullptr, links.size(), true});
  }
  const size_t n = all.size();
  std::vector<ComPtr<IBaseFilter>> order;
  order.reserve(n);
  // Each pass places the filters whose upstream filters are all placed. In the chain added as C,
  // B, A, the first pass places A, the second B and the third C. Added as A, B, C, one pass is
  // enough. A pass without progress ends in the cycle branch, so the loop terminates.
  while (order.size() < n) {
    bool progress = false;
    for (size_t i = 0; i < n; ++i) {
      if (nodes[i].placed) continue;
      bool ready = true;
      for (size_t l = nodes[i].first_link; ready && l < nodes[i + 1].first_link; ++l) ready = nodes[links[l]].placed;
      if (ready) {
        order.push_back(std::move(all[i]));
        nodes[i].placed = true;
        progress = true;
      }
    }
    if (!progress) {  // a cycle cannot be ordered: add the rest as they are
      for (size_t i = 0; i < n; ++i) {
        if (!nodes[i].placed) {
          order.push_back(std::move(all[i]));
          nodes[i].placed = true;
        }
      }
    }
  }
  return order;
}

// A renderer here is a filter with an input pin and no output pin, connected or not. The result is
// the number of completions Notify waits for.
int FilterGraph::CountRenderers() const {
  int n = 0;
  for (auto& f : FiltersOldestFirst()) {
    if (HasPinOfDirection(f.Get(), PINDIR_INPUT) && !HasPinOfDirection(f.Get(), PINDIR_OUTPUT)) ++n;
  }
  return n;
}

// Stop goes from the sources downstream; Pause and Run from the renderers
// upstream, so no filter is fed by a running one that it cannot take yet.
HRESULT FilterGraph::ChangeState(FILTER_STATE target, REFERENCE_TIME start) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // Filters need their clock before they leave the stopped state. Stopping never triggers the
  // choice.
  if (target != State_Stopped && !clock_chosen_) {
    HRESULT hr = SetDefaultSyncSource();
    if (FAILED(hr)) return hr;
  }
  std::vector<ComPtr<IBaseFilter>> order = UpstreamFirst();
  if (target != State_Stopped) std::reverse(order.begin(), order.end());
  // A stopped graph passes through Paused first, so every filter has been paused before any is
  // run. The nested call takes the recursive lock again and does not nest further. If it fails,
  // the graph is already stopped again.
  if (target == State_Running && state_ == State_Stopped) {
    HRESULT hr = ChangeState(State_Paused, 0);
    if (FAILED(hr)) return hr;
  }
  // Done before the first filter runs, since a short stream may report its end while others are
  // still being started. A completion recorded earlier would be lost if this came after the loop.
  if (target == State_Running && state_ != State_Running) {
    renderers_running_ = CountRenderers();
    completed_renderers_.clear();
    events_.Clear();
  }
  HRESULT result = S_OK;
  for (auto& f : order) {
    HRESULT hr;
    if (target == State_Stopped) {
      hr = f->Stop();
    } else if (target == State_Paused) {
      hr = f->Pause();
    } else {
      hr = f->Run(start);
    }
    // Every filter is asked even after one has failed, and the first failure is the one reported.
    // Success codes such as S_FALSE are not passed on: the call then returns S_OK.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  if (FAILED(result) && target != State_Stopped) {
    // A filter refused: leave every filter stopped, as the graph reports.
    for (auto& f : UpstreamFirst()) f->Stop();
    state_ = State_Stopped;
    return result;
  }
  // Also reached when a Stop failed. The graph then counts as stopped while the caller still gets
  // the error.
  state_ = target;
  return result;
}

// Starts at the clock's present time, or at 0 when the graph has no clock. A graph that is already
// running is left alone, so its start time does not move. The overload that takes a start time has
// no such check.
HRESULT FilterGraph::Run() {
  REFERENCE_TIME start = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (state_ == State_Running) return S_OK;
    if (!clock_chosen_) SetDefaultSyncSource();
    if (clock_) clock_->GetTime(&start);
  }
  return ChangeState(State_Running, start);
}

HRESULT FilterGraph::Run(REFERENCE_TIME start) { return ChangeState(State_Running, start); }
HRESULT FilterGraph::Pause() { return ChangeState(State_Paused, 0); }
HRESULT FilterGraph::Stop() { return ChangeState(State_Stopped, 0); }

// Returns the recorded state at once and ignores the timeout. ChangeState holds the same lock, so
// a call from another thread waits until a transition in progress has finished.
HRESULT FilterGraph::GetState(LONG, OAFilterState* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *state = state_;
  return S_OK;
}

HRESULT FilterGraph::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *state = state_;
  return S_OK;
}

HRESULT FilterGraph::RenderFile(BSTR file) { return RenderFile(file, nullptr); }

// The file path also serves as the filter's name. On success the reference passes to the caller,
// who must release it.
HRESULT FilterGraph::AddSourceFilter(BSTR file, IUnknown** filter) {
  if (!filter) return E_POINTER;
  ComPtr<IBaseFilter> source;
  HRESULT hr = AddSourceFilter(file, file, source.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  *filter = source.Detach();
  return hr;
}

HRESULT FilterGraph::get_FilterCollection(IUnknown**) { return E_NOTIMPL; }
HRESULT FilterGraph::get_RegFilterCollection(IUnknown**) { return E_NOTIMPL; }

// Pauses and then stops at once. If Pause fails, ChangeState has already stopped the filters, so
// returning early leaves nothing paused.
HRESULT FilterGraph::StopWhenReady() {
  HRESULT hr = Pause();
  if (FAILED(hr)) return hr;
  return Stop();
}

HRESULT FilterGraph::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

// These three calls are accepted and have no effect.
HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }
HRESULT FilterGraph::Abort() { return S_OK; }
HRESULT FilterGraph::ShouldOperationContinue() { return S_OK; }

// ---- events ----

HRESULT FilterGraph::GetEventHandle(OAEVENT* handle) {
  // The handle remains the property of the event queue, which closes it on destruction. The caller
  // may wait on it but must not close it.
  if (!handle) return E_POINTER;
  *handle = reinterpret_cast<OAEVENT>(events_.Handle());
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms) {
  return events_.Get(code, p1, p2, timeout_ms);
}

HRESULT FilterGraph::WaitForCompletion(LONG timeout_ms, LONG* code) {
  {
    // The lock is released before the wait. Notify needs it to count finished renderers, so
    // holding it here would keep the awaited completion from ever being queued.
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (state_ != State_Running) {
      if (code) *code = 0;
      return VFW_E_WRONG_STATE;
    }
  }
  return events_.WaitForCompletion(timeout_ms, code);
}

// With the default for EC_COMPLETE cancelled, Notify queues each renderer's completion as it comes
// instead of merging them. The codes form a set, so cancelling twice is undone by a single
// restore.
HRESULT FilterGraph::CancelDefaultHandling(LONG code) {
  if (code != EC_COMPLETE && code != EC_REPAINT && code != EC_CLOCK_CHANGED) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  cancelled_defaults_.insert(code);
  return S_OK;
}

HRESULT FilterGraph::RestoreDefaultHandling(LONG code) {
  if (code != EC_COMPLETE && code != EC_REPAINT && code != EC_CLOCK_CHANGED) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  cancelled_defaults_.erase(code);
  return S_OK;
}

HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) {
  // No event this layer queues owns memory through its parameters.
  return S_OK;
}

HRESULT FilterGraph::SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) {
  return events_.SetNotifyWindow(window, message, instance_data);
}

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
  // Any bit other than the no-notify flag rejects the whole call, and the current flags stay as
  // they are.
  if (flags & ~AM_MEDIAEVENT_NONOTIFY) return E_INVALIDARG;
  events_.SetNotifyFlags(flags);
  return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  *flags = events_.NotifyFlags();
  return S_OK;
}

// Called from any thread (a filter's streaming thread included): takes only
// the lock of the default handling state, never waits on a filter.
HRESULT FilterGraph::Notify(LONG code, LONG_PTR p1, LONG_PTR p2) {
  if (code == EC_COMPLETE) {
    std::unique_lock<std::recursive_mutex> hold(lock_);
    if (!cancelled_defaults_.count(EC_COMPLETE)) {
      // One EC_COMPLETE for the graph once every renderer has finished.
      completed_renderers_.insert(p2);
      // `p2` identifies the renderer, and the set counts each one once. With two renderers,
      // reports from A, A and B queue the graph's event at the third call. The test is "at least",
      // so with a count of 0 the first report is enough.
      const bool all = static_cast<int>(completed_renderers_.size()) >= renderers_running_;
      // Released before queuing, so waking waiters and posting to the window happen without this
      // call holding the graph lock.
      hold.unlock();
      if (all) events_.Queue(EC_COMPLETE, S_OK, 0);
      return S_OK;
    }
  }
  events_.Queue(code, p1, p2);
  return S_OK;
}

// ---- site ----

HRESULT FilterGraph::SetSite(IUnknown* site) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  site_ = site;
  return S_OK;
}

HRESULT FilterGraph::GetSite(REFIID iid, void** site) {
  if (!site) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  *site = nullptr;
  // Without a site the answer is E_FAIL and a null pointer. Otherwise the site decides whether it
  // supports the interface.
  if (!site_) return E_FAIL;
  return site_->QueryInterface(iid, site);
}

}  // namespace lumi
