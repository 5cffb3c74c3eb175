// Filters, pins, enumerators, the filter graph and its site callbacks.
// Plain abstract classes with the published method order; pointer-sized
// values where a handle or cookie travels.
#pragma once

#include <vector>

#include "com/unknown.h"
#include "media/media_errors.h"
#include "media/media_guids.h"
#include "media/media_types.h"
#include "types/bstr.h"

// Defines the binary contract between a filter graph, its filters and their pins, together with
// the clock, the enumerators and some optional control interfaces. A graph adds filters, finds
// their pins through enumerators, connects an output pin to an input pin with an agreed media
// type, then drives the filters through the state methods of IMediaFilter. Calls go through
// virtual tables, so reordering or inserting methods breaks callers and implementers built against
// the old order. Results come back through out-pointers with an HRESULT, and interface pointers
// returned that way carry a reference the caller must release.
struct IBaseFilter;
struct IFilterGraph;
struct IEnumMediaTypes;
struct IReferenceClock;
struct IMoniker;

// The fixed 32-bit underlying type keeps the size the same across compilers, which matters because
// these values cross interface boundaries.
enum PIN_DIRECTION : int32_t { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
// The values rise with activity, and paused lies between the other two: going from stopped to
// running passes through 1.
enum FILTER_STATE : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
// Counts WCHAR units including the terminating null, so a name has at most 127 units and a longer
// one must be cut before it is copied in.
constexpr int kMaxPinName = 128;
constexpr int kMaxFilterName = 128;
#define MAX_PIN_NAME kMaxPinName
#define MAX_FILTER_NAME kMaxFilterName

// A plain struct with no destructor: the caller must release pFilter after a successful query, and
// copying the struct does not add a reference.
struct PIN_INFO {
  IBaseFilter* pFilter;  // one reference for the caller
  PIN_DIRECTION dir;
  WCHAR achName[kMaxPinName];
};

// Check pGraph for null before releasing it; a filter that belongs to no graph has none to report.
struct FILTER_INFO {
  WCHAR achName[kMaxFilterName];
  IFilterGraph* pGraph;  // one reference for the caller, or null
};

using HEVENT = uintptr_t;
using HSEMAPHORE = uintptr_t;

struct IPin : IUnknown {
  // Each interface redeclares kIid to hide the one it inherits. A derived interface without its
  // own would silently answer with its base's identifier.
  static constexpr const GUID& kIid = IID_IPin;
  // Called on the output pin, which settles a media type and then calls ReceiveConnection on the
  // input pin. A null type leaves the choice to the pins.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  // Breaks this side only. The peer keeps its half until it is disconnected too, so both pins need
  // the call.
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  // Fills the caller's struct with a copy whose format block the caller must free.
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
  // The string is allocated with CoTaskMemAlloc and the caller frees it. It is the identifier
  // FindPin accepts, which may differ from the name in PIN_INFO.
  virtual HRESULT QueryId(LPWSTR* id) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
  // The count is both input and output: array capacity going in, number of pins coming out.
  // E_NOTIMPL is a meaningful answer, namely that each input feeds each output.
  virtual HRESULT QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT EndOfStream() = 0;
  // Must be paired with EndFlush. Between the two calls the pin rejects data, so a missing
  // EndFlush leaves the stream stuck.
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  static constexpr const GUID& kIid = IID_IEnumPins;
  // Returns S_FALSE when fewer than count remain: asking for 4 with 3 left gives 3 pins, fetched =
  // 3 and S_FALSE. Test for S_OK rather than SUCCEEDED when looping, and pass null for fetched
  // only when count is 1.
  virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumPins** out) = 0;
};

struct IEnumMediaTypes : IUnknown {
  static constexpr const GUID& kIid = IID_IEnumMediaTypes;
  // Each returned type is a separate allocation, so the caller frees both its format block and the
  // struct itself.
  virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};

struct IEnumFilters : IUnknown {
  static constexpr const GUID& kIid = IID_IEnumFilters;
  virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumFilters** out) = 0;
};

struct IPersist : IUnknown {
  static constexpr const GUID& kIid = IID_IPersist;
  virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
  static constexpr const GUID& kIid = IID_IMediaFilter;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  // The start value is the clock time at which stream time is zero, in 100 ns units. With start
  // 50,000,000 and the clock at 70,000,000, stream time is 20,000,000, or 2 seconds.
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  // State changes can finish later than the call that began them, so this may wait up to the
  // timeout and can return a success code that still means "in transition".
  virtual HRESULT GetState(DWORD timeout_ms, FILTER_STATE* state) = 0;
  // Null is a valid argument and means running without a clock.
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT GetSyncSource(IReferenceClock** clock) = 0;
};

struct IBaseFilter : IMediaFilter {
  static constexpr const GUID& kIid = IID_IBaseFilter;
  virtual HRESULT EnumPins(IEnumPins** pins) = 0;
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  // A null graph tells the filter it is leaving. The filter keeps the graph pointer without a
  // reference, because the graph already holds the filter and a reference back would form a cycle
  // that never frees.
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT QueryVendorInfo(LPWSTR* info) = 0;
};

struct IReferenceClock : IUnknown {
  static constexpr const GUID& kIid = IID_IReferenceClock;
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // Signals once when the clock reaches base + stream: base 50,000,000 and stream 10,000,000 fall
  // due at 60,000,000.
  virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, DWORD_PTR* cookie) = 0;
  // Keeps releasing the semaphore each period until Unadvise is called with the cookie, so the
  // cookie must be kept.
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                 DWORD_PTR* cookie) = 0;
  virtual HRESULT Unadvise(DWORD_PTR cookie) = 0;
};

struct IFilterGraph : IUnknown {
  static constexpr const GUID& kIid = IID_IFilterGraph;
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT EnumFilters(IEnumFilters** filters) = 0;
  virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Reconnect(IPin* pin) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
  static constexpr const GUID& kIid = IID_IGraphBuilder;
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  virtual HRESULT Render(IPin* out) = 0;
  virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playlist) = 0;
  virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR filter_name, IBaseFilter** filter) = 0;
  virtual HRESULT SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT Abort() = 0;
  virtual HRESULT ShouldOperationContinue() = 0;
};

struct IFileSourceFilter : IUnknown {
  static constexpr const GUID& kIid = IID_IFileSourceFilter;
  virtual HRESULT Load(LPCOLESTR file, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) = 0;
};

struct IObjectWithSite : IUnknown {
  static constexpr const GUID& kIid = IID_IObjectWithSite;
  virtual HRESULT SetSite(IUnknown* site) = 0;
  virtual HRESULT GetSite(REFIID iid, void** site) = 0;
};

// Asked through the graph's site for every registered filter that
// intelligent connect considers: a failure skips the filter.
struct IAMGraphBuilderCallback : IUnknown {
  static constexpr const GUID& kIid = IID_IAMGraphBuilderCallback;
  // Comes before the filter exists, hence the moniker; CreatedFilter follows once there is an
  // instance to inspect.
  virtual HRESULT SelectedFilter(IMoniker* moniker) = 0;
  virtual HRESULT CreatedFilter(IBaseFilter* filter) = 0;
};

// Asked through the graph's site for a pin that cannot be rendered: S_OK
// asks the graph to try the pin once more.
struct IAMFilterGraphCallback : IUnknown {
  static constexpr const GUID& kIid = IID_IAMFilterGraphCallback;
  virtual HRESULT UnableToRender(IPin* pin) = 0;
};

enum AMPROPERTY_PIN : int32_t { AMPROPERTY_PIN_CATEGORY = 0, AMPROPERTY_PIN_MEDIUM = 1 };
// These are bits, so a property supporting both reports 3; test with & rather than ==.
constexpr DWORD KSPROPERTY_SUPPORT_GET = 1;
constexpr DWORD KSPROPERTY_SUPPORT_SET = 2;

struct IKsPropertySet : IUnknown {
  static constexpr const GUID& kIid = IID_IKsPropertySet;
  virtual HRESULT Set(REFGUID set, DWORD id, void* instance, DWORD instance_size, void* data, DWORD data_size) = 0;
  virtual HRESULT Get(REFGUID set, DWORD id, void* instance, DWORD instance_size, void* data, DWORD data_size,
                      DWORD* returned) = 0;
  virtual HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;
};

struct IMpeg2Demultiplexer : IUnknown {
  static constexpr const GUID& kIid = IID_IMpeg2Demultiplexer;
  virtual HRESULT CreateOutputPin(AM_MEDIA_TYPE* type, LPWSTR name, IPin** pin) = 0;
  virtual HRESULT SetOutputPinMediaType(LPWSTR name, AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT DeleteOutputPin(LPWSTR name) = 0;
};

// The prefix comes on top of cbBuffer: 4 buffers of 1024 bytes with a 16-byte prefix need 4 * 1040
// = 4160 bytes before alignment.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

struct IAMBufferNegotiation : IUnknown {
  static constexpr const GUID& kIid = IID_IAMBufferNegotiation;
  // A suggestion counts only if made before the pin connects, since buffers are negotiated during
  // connection.
  virtual HRESULT SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT GetAllocatorProperties(ALLOCATOR_PROPERTIES* props) = 0;
};

struct IDMOWrapperFilter : IUnknown {
  static constexpr const GUID& kIid = IID_IDMOWrapperFilter;
  // Chooses the wrapped object, so it must succeed before the filter has pins to connect.
  virtual HRESULT Init(REFCLSID dmo, REFCLSID category) = 0;
};

struct IVideoFrameStep : IUnknown {
  static constexpr const GUID& kIid = IID_IVideoFrameStep;
  virtual HRESULT Step(DWORD frames, IUnknown* step_object) = 0;
  virtual HRESULT CanStep(LONG multiple, IUnknown* step_object) = 0;
  virtual HRESULT CancelStep() = 0;
};

// The graph manager's look-up of a filter interface: the first filter, in
// the order EnumFilters hands them out, that gives `iid` (a non-null
// pointer), else E_NOINTERFACE. The same answer as a walk of the filters,
// without an enumerator or a reference to every filter on the way.
struct IFilterInterfaceLookup : IUnknown {
  static constexpr const GUID& kIid = IID_IFilterInterfaceLookup;
  // The result carries a reference for the caller, and the filter that supplied it is not
  // identified.
  virtual HRESULT FindFilterInterface(REFIID iid, void** out) = 0;
};

struct CAUUID {
  ULONG cElems;
  GUID* pElems;  // CoTaskMemAlloc'd
};

struct ISpecifyPropertyPages : IUnknown {
  static constexpr const GUID& kIid = IID_ISpecifyPropertyPages;
  virtual HRESULT GetPages(CAUUID* pages) = 0;
};

// Line-21 caption decoder control (the settings the engine touches).
enum AM_LINE21_CCSTATE : int32_t { AM_L21_CCSTATE_Off = 0, AM_L21_CCSTATE_On = 1 };
// Alternatives, not bit flags: combining Caption1 and Caption2 gives 3, which is Text1.
enum AM_LINE21_CCSERVICE : int32_t {
  AM_L21_CCSERVICE_None = 0,
  AM_L21_CCSERVICE_Caption1 = 1,
  AM_L21_CCSERVICE_Caption2 = 2,
  AM_L21_CCSERVICE_Text1 = 3,
  AM_L21_CCSERVICE_Text2 = 4,
  AM_L21_CCSERVICE_XDS = 5,
};
enum AM_LINE21_CCLEVEL : int32_t { AM_L21_CCLEVEL_TC2 = 0 };
enum AM_LINE21_DRAWBGMODE : int32_t { AM_L21_DRAWBGMODE_Opaque = 0, AM_L21_DRAWBGMODE_Transparent = 1 };

struct IAMLine21Decoder : IUnknown {
  static constexpr const GUID& kIid = IID_IAMLine21Decoder;
  // The level has no setter, while the other settings below come as Get and Set pairs.
  virtual HRESULT GetDecoderLevel(AM_LINE21_CCLEVEL* level) = 0;
  virtual HRESULT GetCurrentService(AM_LINE21_CCSERVICE* service) = 0;
  virtual HRESULT SetCurrentService(AM_LINE21_CCSERVICE service) = 0;
  virtual HRESULT GetServiceState(AM_LINE21_CCSTATE* state) = 0;
  virtual HRESULT SetServiceState(AM_LINE21_CCSTATE state) = 0;
  virtual HRESULT GetOutputFormat(BITMAPINFOHEADER* format) = 0;
  virtual HRESULT SetOutputFormat(BITMAPINFOHEADER* format) = 0;
  virtual HRESULT GetBackgroundColor(DWORD* color) = 0;
  virtual HRESULT SetBackgroundColor(DWORD color) = 0;
  virtual HRESULT GetRedrawAlways(BOOL* option) = 0;
  virtual HRESULT SetRedrawAlways(BOOL option) = 0;
  virtual HRESULT GetDrawBackgroundMode(AM_LINE21_DRAWBGMODE* mode) = 0;
  virtual HRESULT SetDrawBackgroundMode(AM_LINE21_DRAWBGMODE mode) = 0;
};

namespace lumi {

// Whether the filter has at least one pin of the direction.
LUMI_MEDIA_API bool HasPinOfDirection(IBaseFilter* filter, PIN_DIRECTION wanted);
// The media types the pin offers, in its order.
LUMI_MEDIA_API std::vector<MediaType> OfferedTypes(IPin* pin);

}  // namespace lumi
