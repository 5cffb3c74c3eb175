/*
 * Builds the fakes and the observers that graph tests assert on. A fake filter comes from a spec,
 * either made directly or through a registered class factory, and its BeforeCall writes to a
 * shared log before it looks up a forced result. The recording site writes to a log of the same
 * type, so a test that hands one log to both sees their calls in a single order. Snapshot walks a
 * live graph and turns it into text by which two graphs can be compared.
 */
#include "media_test_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "com/com_runtime.h"
#include "types/text.h"

namespace lumi::test {

void CallLog::Add(const std::string& entry) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.push_back(entry);
}

std::vector<std::string> CallLog::Entries() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_;
}

std::vector<std::string> CallLog::Of(const std::string& method) const {
  std::vector<std::string> list;
  // Entries() hands back a copy made under the lock, so this loop runs unlocked and the mutex is
  // not taken twice.
  for (const auto& e : Entries()) {
    const size_t colon = e.find(':');
    // The split is at the first colon, so the method part may hold colons itself:
    // "sink:IMediaFilter::Run" yields "sink" for the method "IMediaFilter::Run". Filter names must
    // therefore contain no colon.
    if (colon != std::string::npos && e.substr(colon + 1) == method) list.push_back(e.substr(0, colon));
  }
  return list;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
}

// The base class and name_ copy what they need from spec before failures_ moves its map out; the
// initialisers run in declaration order.
FakeFilter::FakeFilter(IUnknown* outer, FakeFilterSpec spec, std::shared_ptr<CallLog> log)
    : DescribedFilter(outer, FilterDescription{spec.clsid, Utf8ToUtf16(spec.name), spec.pins}, "FakeFilter"),
      name_(spec.name),
      log_(std::move(log)),
      failures_(std::move(spec.failures)) {}

void FakeFilter::Fail(const std::string& method, HRESULT hr) {
  std::lock_guard<std::mutex> hold(lock_);
  failures_[method] = hr;
}

HRESULT FakeFilter::BeforeCall(const char* method) {
  // Logging comes before the lookup, so a call that is forced to fail still shows up in the log. A
  // null log is allowed and records nothing.
  if (log_) log_->Add(name_ + ":" + method);
  std::lock_guard<std::mutex> hold(lock_);
  auto it = failures_.find(method);
  return it == failures_.end() ? S_OK : it->second;
}

ComPtr<IBaseFilter> MakeFake(const FakeFilterSpec& spec, std::shared_ptr<CallLog> log) {
  ComPtr<IBaseFilter> filter;
  HRESULT hr = NewComObject<FakeFilter>(nullptr, IID_IBaseFilter, filter.OutVoid(), spec, std::move(log));
  EXPECT_EQ(hr, S_OK);
  return filter;
}

void RegisterFake(const FakeFilterSpec& spec, std::shared_ptr<CallLog> log) {
  // The factory captures the spec and the log by value, so they outlive the caller's variables,
  // and each instance starts with the failures listed in that copy. Later changes to the caller's
  // spec have no effect here.
  RegisterClassObject(spec.clsid, [spec, log](IUnknown* outer, REFIID iid, void** out) {
    return NewComObject<FakeFilter>(outer, iid, out, spec, log);
  });
  RegisteredFilter reg;
  reg.clsid = spec.clsid;
  reg.friendly_name = Utf8ToUtf16(spec.name);
  reg.merit = spec.merit;
  for (const auto& p : spec.pins) {
    // The types of several pins are flattened into one list per direction: accepted types for
    // inputs, offered types for outputs.
    auto& list = p.direction == PINDIR_INPUT ? reg.input_types : reg.output_types;
    for (const auto& t : p.direction == PINDIR_INPUT ? p.accepted : p.offered) list.push_back(t);
  }
  // ASSERT_EQ leaves just this function; the calling test carries on after the failure is
  // recorded.
  ASSERT_EQ(RegisterFilter(reg), S_OK);
}

void UnregisterFake(const FakeFilterSpec& spec) {
  UnregisterClassObject(spec.clsid);
  UnregisterFilter(spec.clsid, GUID_NULL);
}

MediaType Type(const GUID& major, const GUID& sub) { return MediaType(major, sub, GUID_NULL); }

PinDescription InPin(const std::string& name, std::vector<MediaType> accepted) {
  PinDescription p;
  p.name = Utf8ToUtf16(name);
  p.direction = PINDIR_INPUT;
  p.accepted = std::move(accepted);
  return p;
}

PinDescription OutPin(const std::string& name, std::vector<MediaType> offered) {
  PinDescription p;
  p.name = Utf8ToUtf16(name);
  p.direction = PINDIR_OUTPUT;
  p.offered = std::move(offered);
  return p;
}

HRESULT RecordingSite::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Each callback interface has its own IUnknown base, so the cast has to pick the matching one
  // before the pointer becomes void*.
  if (iid == IID_IAMGraphBuilderCallback) {
    *out = static_cast<IAMGraphBuilderCallback*>(this);
  } else if (iid == IID_IAMFilterGraphCallback) {
    *out = static_cast<IAMFilterGraphCallback*>(this);
  } else {
    if (iid == IID_IUnknown) ++iunknown_queries;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT RecordingSite::SelectedFilter(IMoniker* moniker) {
  if (!moniker) return E_POINTER;
  ComPtr<IPropertyBag> bag;
  std::string name;
  if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()))) {
    VARIANT v;
    // The variant must be initialised before Read looks at it, and cleared afterwards to free the
    // string it received. If the bag or the property cannot be read, name stays empty.
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) name = Utf16ToUtf8(v.bstrVal);
    VariantClear(&v);
  }
  log_->Add("Site:SelectedFilter " + name);
  // The decision follows the log entry, so a refused filter is recorded too. The match is on the
  // exact friendly name.
  return std::find(refused.begin(), refused.end(), name) != refused.end() ? E_UNEXPECTED : S_OK;
}

HRESULT RecordingSite::CreatedFilter(IBaseFilter* filter) {
  CLSID clsid = GUID_NULL;
  if (filter) filter->GetClassID(&clsid);
  log_->Add("Site:CreatedFilter " + GuidToString(clsid));
  return S_OK;
}

HRESULT RecordingSite::UnableToRender(IPin* pin) {
  PIN_INFO info{};
  std::string name;
  if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) {
    name = Utf16ToUtf8(info.achName);
    // QueryPinInfo returns the owning filter with a reference, which has to be given back here.
    if (info.pFilter) info.pFilter->Release();
  }
  log_->Add("Site:UnableToRender " + name);
  return unable_to_render_result;
}

std::string SubtypeName(const GUID& s) {
  static const std::vector<std::pair<GUID, const char*>> names = {
      {MEDIASUBTYPE_MPEG1System, "MPEG1System"}, {MEDIASUBTYPE_MPEG2_PROGRAM, "MPEG2_PROGRAM"},
      {MEDIASUBTYPE_MPEG2_VIDEO, "MPEG2_VIDEO"},  {MEDIASUBTYPE_MPEG2_AUDIO, "MPEG2_AUDIO"},
      {MEDIASUBTYPE_MPEG1Payload, "MPEG1Payload"}, {MEDIASUBTYPE_MPEG1AudioPayload, "MPEG1AudioPayload"},
      {MEDIASUBTYPE_PCM, "PCM"}, {MEDIASUBTYPE_RGB24, "RGB24"}, {MEDIASUBTYPE_YUY2, "YUY2"},
      {MEDIASUBTYPE_Avi, "Avi"}, {MEDIASUBTYPE_Asf, "Asf"}, {MEDIASUBTYPE_MJPG, "MJPG"},
      {MEDIASUBTYPE_WMAudioV2, "WMAudioV2"}, {MEDIASUBTYPE_MPEG1Video, "MPEG1Video"},
  };
  for (const auto& [g, n] : names) {
    if (g == s) return n;
  }
  return GuidToString(s);
}

std::string GraphSnapshot::ToString() const {
  std::ostringstream out;
  for (const auto& f : filters) out << "filter " << f << "\n";
  for (const auto& c : connections) out << "link " << c << "\n";
  return out.str();
}

GraphSnapshot Snapshot(IUnknown* graph) {
  GraphSnapshot snap;
  ComPtr<IFilterGraph> fg;
  // A null object, or one that is no filter graph, gives an empty snapshot rather than a test
  // failure.
  if (!graph || FAILED(graph->QueryInterface(IID_IFilterGraph, fg.OutVoid()))) return snap;
  ComPtr<IEnumFilters> e;
  fg->EnumFilters(e.ReleaseAndGetAddressOf());
  IBaseFilter* f = nullptr;
  auto filter_name = [](IBaseFilter* filter) {
    FILTER_INFO info{};
    filter->QueryFilterInfo(&info);
    // The graph pointer in FILTER_INFO carries a reference; keeping it would hold the graph alive
    // and upset tests that compare object counts.
    if (info.pGraph) info.pGraph->Release();
    return Utf16ToUtf8(info.achName);
  };
  while (e && e->Next(1, &f, nullptr) == S_OK) {
    snap.filters.push_back(filter_name(f));
    ComPtr<IEnumPins> pins;
    f->EnumPins(pins.ReleaseAndGetAddressOf());
    IPin* p = nullptr;
    while (pins && pins->Next(1, &p, nullptr) == S_OK) {
      PIN_INFO mine{};
      p->QueryPinInfo(&mine);
      if (mine.pFilter) mine.pFilter->Release();
      ComPtr<IPin> peer;
      // Links are followed from output pins only, so a connection is listed once and not again
      // from its input end.
      if (mine.dir == PINDIR_OUTPUT && SUCCEEDED(p->ConnectedTo(peer.ReleaseAndGetAddressOf()))) {
        PIN_INFO theirs{};
        peer->QueryPinInfo(&theirs);
        AM_MEDIA_TYPE t{};
        p->ConnectionMediaType(&t);
        snap.connections.push_back(filter_name(f) + "." + Utf16ToUtf8(mine.achName) + " -> " +
                                   filter_name(theirs.pFilter) + "." + Utf16ToUtf8(theirs.achName) + " (" +
                                   SubtypeName(t.subtype) + ")");
        // The media type's format block belongs to the caller and is freed after the subtype has
        // been read into the text.
        FreeMediaType(t);
        if (theirs.pFilter) theirs.pFilter->Release();
      }
      p->Release();
    }
    f->Release();
  }
  // Sorting makes the links independent of enumeration order. The filters stay unsorted, so a
  // different filter order makes two snapshots differ.
  std::sort(snap.connections.begin(), snap.connections.end());
  return snap;
}

ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> graph;
  EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid()),
            S_OK);
  return graph;
}

}  // namespace lumi::test
