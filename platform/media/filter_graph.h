// The filter graph manager (CLSID_FilterGraph). See docs/media-graph.md for
// the whole contract: names, enumeration order, state-change order,
// intelligent connect, events, forwarding and the saved stream's format.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "media/control_interfaces.h"
#include "media/device_interfaces.h"
#include "media/filter_registry.h"
#include "media/storage.h"

namespace lumi {

// Holds a set of media filters, connects their pins, moves them between stopped, paused and
// running, and reports events to the application. One object answers many COM interfaces over the
// same private state, so a call through IMediaControl and one through IMediaFilter act on the same
// filters_, state_ and clock_. Connection work runs through private connect and render helpers
// that pass one ConnectContext along. Events take a separate path: filters report through Notify,
// GraphEvents keeps a queue under its own mutex, and the application reads it through the
// IMediaEventEx methods.
class FilterGraph;
class DescribedFilter;

// Thread-safe event queue with notify-window posting.
class GraphEvents {
 public:
  GraphEvents();
  ~GraphEvents();
  void Queue(LONG code, LONG_PTR p1, LONG_PTR p2);
  HRESULT Get(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG timeout_ms);
  HRESULT WaitForCompletion(LONG timeout_ms, LONG* code);
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance);
  void SetNotifyFlags(LONG flags);
  LONG NotifyFlags() const;
  // Hands out the stored handle itself, not a duplicate, so a caller that closed it would also
  // close the one this object still uses.
  HANDLE Handle() const { return event_; }
  void Clear();

 private:
  // The parameters are plain pointer-sized values. Copying or dropping an Event neither copies nor
  // frees anything they may point to.
  struct Event {
    LONG code;
    LONG_PTR p1, p2;
  };
  // Mutable so that NotifyFlags, which is const, can still take it.
  mutable std::mutex lock_;
  // std::condition_variable works only with std::mutex, so lock_ here cannot become a recursive
  // mutex like the one in FilterGraph.
  std::condition_variable changed_;
  std::deque<Event> queue_;
  HANDLE event_ = nullptr;
  OAHWND window_ = 0;
  LONG message_ = 0;
  LONG_PTR instance_ = 0;
  LONG flags_ = 0;
  LONG last_completion_ = 0;
  // Kept apart from last_completion_, whose initial 0 cannot by itself tell "nothing has completed
  // yet" from a stored code.
  bool completed_ = false;
};

// Several bases each bring their own IUnknown, so a plain conversion to IUnknown* is ambiguous;
// Self() picks one path. Methods with the same signature in two bases, such as Stop and Pause,
// share a single override.
class FilterGraph final : public CUnknown,
                          public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IMediaEventEx,
                          public IMediaEventSink,
                          public IMediaFilter,
                          public IObjectWithSite,
                          public IPersistStream,
                          public IFilterInterfaceLookup {
 public:
  explicit FilterGraph(IUnknown* outer);
  ~FilterGraph() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** out) override;

  // IFilterGraph
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT EnumFilters(IEnumFilters** filters) override;
  HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
  HRESULT Reconnect(IPin* pin) override;
  HRESULT Disconnect(IPin* pin) override;
  HRESULT SetDefaultSyncSource() override;
  // IGraphBuilder
  HRESULT Connect(IPin* out, IPin* in) override;
  HRESULT Render(IPin* out) override;
  HRESULT RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filter_name, IBaseFilter** filter) override;
  HRESULT SetLogFile(DWORD_PTR file) override;
  HRESULT Abort() override;
  HRESULT ShouldOperationContinue() override;
  // IMediaControl (Stop and Pause serve IMediaFilter too)
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;
  HRESULT GetState(LONG timeout_ms, OAFilterState* state) override;
  // Told apart from the IGraphBuilder version by argument count: one string lands here, while a
  // file and a playlist land there.
  HRESULT RenderFile(BSTR file) override;
  HRESULT AddSourceFilter(BSTR file, IUnknown** filter) override;
  HRESULT get_FilterCollection(IUnknown** collection) override;
  HRESULT get_RegFilterCollection(IUnknown** collection) override;
  HRESULT StopWhenReady() override;
  // IMediaFilter
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT Run(REFERENCE_TIME start) override;
  // The type of the state pointer selects between this and the IMediaControl overload, so callers
  // must declare the variable with the matching type.
  HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT GetSyncSource(IReferenceClock** clock) override;
  // IMediaSeeking
  HRESULT GetCapabilities(DWORD* caps) override;
  HRESULT CheckCapabilities(DWORD* caps) override;
  HRESULT IsFormatSupported(const GUID* format) override;
  HRESULT QueryPreferredFormat(GUID* format) override;
  HRESULT GetTimeFormat(GUID* format) override;
  HRESULT IsUsingTimeFormat(const GUID* format) override;
  HRESULT SetTimeFormat(const GUID* format) override;
  HRESULT GetDuration(LONGLONG* duration) override;
  HRESULT GetStopPosition(LONGLONG* stop) override;
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override;
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override;
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT GetPreroll(LONGLONG* preroll) override;
  // IMediaEvent(Ex)
  HRESULT GetEventHandle(OAEVENT* handle) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) override;
  HRESULT WaitForCompletion(LONG timeout_ms, LONG* code) override;
  HRESULT CancelDefaultHandling(LONG code) override;
  HRESULT RestoreDefaultHandling(LONG code) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) override;
  HRESULT SetNotifyFlags(LONG flags) override;
  HRESULT GetNotifyFlags(LONG* flags) override;
  // IMediaEventSink
  HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  // IObjectWithSite
  HRESULT SetSite(IUnknown* site) override;
  HRESULT GetSite(REFIID iid, void** site) override;
  // IPersistStream
  HRESULT IsDirty() override;
  HRESULT Load(IStream* stream) override;
  HRESULT Save(IStream* stream, BOOL clear_dirty) override;
  HRESULT GetSizeMax(ULONGLONG* size) override;

  // Filters in the order they were added (oldest first).
  std::vector<ComPtr<IBaseFilter>> FiltersOldestFirst() const;
  // IFilterInterfaceLookup: the first filter (in enumeration order) that
  // answers `iid`.
  HRESULT FindFilterInterface(REFIID iid, void** out) override;

 private:
  // Holds a reference to its filter through ComPtr, so erasing an Entry from filters_ drops that
  // reference.
  struct Entry {
    ComPtr<IBaseFilter> filter;
    std::u16string name;
    // The filter when it is a described one (its walks skip the
    // enumerators), looked up at its first walk.
    mutable DescribedFilter* described = nullptr;
    // Separates "not looked up yet" from "looked up and not a described filter", since described
    // is null in both cases. Both fields are mutable, so even a const walk may write to them and
    // needs the same locking as a change.
    mutable bool looked_up = false;
  };
  class Forwarders;

  // Goes through IGraphBuilder because a direct cast to IUnknown* would be ambiguous among the
  // bases.
  IUnknown* Self() { return static_cast<IGraphBuilder*>(this); }
  bool InGraph(IBaseFilter* filter) const;
  bool PinInGraph(IPin* pin) const;
  std::u16string UniqueName(const std::u16string& wanted) const;
  HRESULT CheckStopped() const;
  // Connects two pins ConnectDirect's checks have passed (lock held).
  HRESULT ConnectCheckedPins(IPin* out, IPin* in, const AM_MEDIA_TYPE* type);
  HRESULT ChangeState(FILTER_STATE target, REFERENCE_TIME start);
  // Returns owned references by value, so the caller's list stays usable if filters_ changes while
  // it is being walked.
  std::vector<ComPtr<IBaseFilter>> UpstreamFirst() const;
  void SetClockOnAll(IReferenceClock* clock);
  int CountRenderers() const;

  // Intelligent connect (graph_connect.cpp).
  struct ConnectContext;
  // The context travels by reference, so what one step records is visible to the others, while
  // depth travels by value, so a nested call cannot alter its caller's level.
  HRESULT ConnectVia(ConnectContext& ctx, IPin* out, IPin* in, int depth);
  // ConnectVia's search through other filters, after the direct attempt.
  HRESULT SearchForConnect(ConnectContext& ctx, IPin* out, IPin* in, int depth);
  HRESULT RenderPin(ConnectContext& ctx, IPin* out, int depth);
  HRESULT TryFilterForConnect(ConnectContext& ctx, IBaseFilter* filter, IPin* out, IPin* in, int depth);
  HRESULT TryFilterForRender(ConnectContext& ctx, IBaseFilter* filter, IPin* out, int depth);
  // On return the new filter is held by the caller's ComPtr, which releases it if the candidate is
  // dropped.
  HRESULT RegistryCandidate(ConnectContext& ctx, const RegisteredFilter& reg, ComPtr<IBaseFilter>& created);
  HRESULT RenderWithCallbacks(IPin* out);
  HRESULT AskUnableToRender(IPin* pin);
  void RemoveAdded(ConnectContext& ctx, size_t keep);

  // Recursive, so a method that holds it can call another locking method, and a filter called
  // under it can call back on the same thread. Other threads still wait. Mutable for the const
  // methods.
  mutable std::recursive_mutex lock_;
  // The order carries meaning: FiltersOldestFirst promises it, so new entries belong at the back.
  std::vector<Entry> filters_;  // oldest first
  FILTER_STATE state_ = State_Stopped;
  ComPtr<IReferenceClock> clock_;
  // A null clock_ has two meanings that this flag separates: with false no clock was chosen, with
  // true the caller asked for none.
  bool clock_chosen_ = false;  // SetSyncSource was called (null included)
  ComPtr<IUnknown> site_;
  // Has its own mutex. A wait on its condition variable releases that mutex and not the graph's
  // lock_, so waiting with lock_ held would block other threads from the graph.
  GraphEvents events_;
  std::set<LONG> cancelled_defaults_;
  int renderers_running_ = 0;
  // A set rather than a counter, so a repeated value counts once: with two renderers running, the
  // same one reporting twice leaves the size at 1, not 2.
  std::set<LONG_PTR> completed_renderers_;
  bool dirty_ = false;
  // A raw pointer to a class that is only declared here, so it must be deleted where the full
  // definition is visible.
  Forwarders* forwarders_ = nullptr;
};

}  // namespace lumi
