// Graph-level searches, filter insertion and removal, pruning and a few
// renderer set-up steps of the graph base object. Every search walks the
// filters in enumeration order and takes the first match.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "graph/dshow_helpers.h"
#include "graph/filter_creators.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_object.h"
#include "graph/private_interfaces.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

// Treats the slot as an owning reference: what it held is released and the new filter gets a
// reference for the caller. The slot must therefore start as null or as a valid owned pointer. A
// null slot turns a search into a plain test for existence.
void Hand(IBaseFilter* filter, IBaseFilter** slot) {
  if (!slot) return;
  if (*slot) (*slot)->Release();
  *slot = filter;
  if (filter) filter->AddRef();
}

std::string Lower(std::string s) {
  // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters pass through intact and
  // the locale plays no part.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool Answers(IUnknown* object, REFIID iid) { return SupportsInterface(object, iid) == S_OK; }

// What both prunings ask of a filter: it has input pins and none of them is
// connected. One bare walk of its inputs, each pin's direction as the bare
// walks take it (an input when the pin cannot tell), without the pin
// information that hands out a reference to the filter for every pin.
bool HasOnlyUnconnectedInputs(IBaseFilter* filter) {
  bool inputs = false;
  for (BarePinWalk in(filter, PINDIR_INPUT); in.Next();) {
    if (IsPinConnected(in.current())) return false;
    inputs = true;
  }
  // Stays false for a filter without input pins, which keeps sources from being taken for dangling
  // filters.
  return inputs;
}

}  // namespace

// A filled slot is returned as it stands, without checking that its filter is still in the graph
// or answers the interface. Clear the slot first to force a new search.
HRESULT TGraph::FindFirstWithInterface(REFIID iid, IBaseFilter** slot) {
  if (slot && *slot) return S_OK;
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    if (Answers(e.current, iid)) {
      Hand(e.current, slot);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT TGraph::FindFilterByName(const char16_t* name, IBaseFilter** out) {
  const std::string wanted = Lower(lumi::Utf16ToUtf8(name ? name : u""));
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    if (Lower(lumi::Utf16ToUtf8(e.info.wideName)).find(wanted) != std::string::npos) {
      Hand(e.current, out);
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

HRESULT TGraph::FindSourceFilter(IBaseFilter** out) {
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    // A DVD navigator is accepted besides file sources, as it opens its disc through IDvdControl2.
    // Neither kind takes precedence; the enumeration order decides.
    if (Answers(e.current, IID_IFileSourceFilter) || Answers(e.current, IID_IDvdControl2)) {
      Hand(e.current, out);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT TGraph::FindAudioCdFilter(IBaseFilter** slot) {
  if (slot && *slot) return S_OK;
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    if (GetFilterClsid(e.current) == CLSID_QVACD) {
      Hand(e.current, slot);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT TGraph::FindLine21Filter(IBaseFilter** slot) { return FindFirstWithInterface(IID_IAMLine21Decoder, slot); }
HRESULT TGraph::FindAudioDecoderV4Filter(IBaseFilter** slot) {
  return FindFirstWithInterface(GetGraphIds().audioDecoderV4, slot);
}
HRESULT TGraph::FindAudioDecoderControlFilter(IBaseFilter** slot) {
  return FindFirstWithInterface(GetGraphIds().audioDecoderRate, slot);
}

// Unlike FindFirstWithInterface, this searches even when the slot is filled, and a match replaces
// the old content. On failure the slot keeps what it had.
HRESULT TGraph::FindRendererHelperFilter(IBaseFilter** slot) {
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    if (Answers(e.current, GetGraphIds().rendererHelper)) {
      Hand(e.current, slot);
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT TGraph::FindAudioRenderer(IBaseFilter** slot) {
  for (CFilterEnumerator e(graphBuilder); !e.end; e.Next()) {
    // IBasicAudio alone is not enough, since a filter in the middle of the chain can offer it too.
    // Having no output pins marks the end of the chain.
    if (Answers(e.current, IID_IBasicAudio) && CountPins(e.current, PINDIR_OUTPUT) == 0) {
      Hand(e.current, slot);
      return S_OK;
    }
  }
  return E_FAIL;
}

// Depth-first search that tests the given filter before following its connected outputs. Visited
// filters are not remembered, so one reachable by two paths may be tested twice; the recursion
// ends because filter graphs may not contain cycles.
HRESULT TGraph::FindInterfaceDownstream(IBaseFilter* filter, REFIID iid, IBaseFilter** out) {
  if (!filter) return E_NOINTERFACE;
  if (Answers(filter, iid)) {
    Hand(filter, out);
    return S_OK;
  }
  for (OutputPinEnumerator o(filter); !o.end; o.Next()) {
    ComPtr<IBaseFilter> next;
    if (FAILED(GetConnectedPeer(o.current, next.ReleaseAndGetAddressOf())) || !next) continue;
    if (FindInterfaceDownstream(next.Get(), iid, out) == S_OK) return S_OK;
  }
  return E_NOINTERFACE;
}

int TGraph::HasBasicAudio() {
  ComPtr<IUnknown> itf;
  return FindFilterInterface(IID_IBasicAudio, itf.OutVoid()) == S_OK ? 1 : 0;
}
int TGraph::HasNavigatorControl() { return HasFilterInterface(GetGraphIds().navigatorControl) == S_OK; }
int TGraph::HasDecoderControl() { return HasFilterInterface(GetGraphIds().audioDecoderControl) == S_OK; }
int TGraph::HasAudioDecoderV4() { return HasFilterInterface(GetGraphIds().audioDecoderV4) == S_OK; }
int TGraph::HasAudioDecoderControl() { return HasFilterInterface(GetGraphIds().audioDecoderRate) == S_OK; }
int TGraph::Has325733F9() { return HasFilterInterface(GraphIdFromText("{325733F9-381B-4DF3-B4B8-FB1291ED7F30}")) == S_OK; }
int TGraph::Has296EC2E8() { return HasFilterInterface(GraphIdFromText("{296EC2E8-60D5-467B-BA9E-727F98941264}")) == S_OK; }

// Without a graph there is nothing to ask, so the machine-wide setting answers instead, and only
// the value 1 counts as yes.
int TGraph::HasAudioRendererControl() {
  if (graphBuilder) return HasFilterInterface(GetGraphIds().audioRendererControl) == S_OK;
  int32_t value = 0;
  return ReadDXSettingFromHive(HKEY_LOCAL_MACHINE, "DSAUREN", value) && value == 1;
}

int TGraph::HasOwnSplitter() {
  for (const GUID* c : {&CLSID_QVM1SPLTER, &CLSID_QVM2SPLTER, &CLSID_QVMSPLTER, &CLSID_QV3GPP})
    if (HasFilterWithClsid(*c) == S_OK) return 1;
  return 0;
}

int TGraph::CountPins(IBaseFilter* filter, PIN_DIRECTION direction) {
  if (!filter) return 0;
  int n = 0;
  for (BarePinWalk p(filter, direction); p.Next();) ++n;
  return n;
}

uint32_t TGraph::CountConnectedPins(IBaseFilter* filter, PIN_DIRECTION direction) {
  if (!filter) return 0;
  uint32_t n = 0;
  for (BarePinWalk p(filter, direction); p.Next();)
    if (IsPinConnected(p.current())) ++n;
  return n;
}

// Renders at most `count` unconnected outputs. Only a failure on the first one is reported; later
// failures are ignored but still use up the count. With three free pins of which the second fails,
// the result is S_OK.
HRESULT TGraph::RenderFreeOutputPins(IBaseFilter* filter, int32_t count) {
  if (!filter || count == 0) return E_INVALIDARG;
  int32_t rendered = 0;
  for (BarePinWalk o(filter, PINDIR_OUTPUT); rendered < count && o.Next();) {
    ComPtr<IPin> peer;
    // Connected pins are skipped without counting, and so is a pin that answers with any other
    // error.
    if (o.current()->ConnectedTo(peer.ReleaseAndGetAddressOf()) != VFW_E_NOT_CONNECTED) continue;
    if (!graphBuilder) return E_UNEXPECTED;
    const HRESULT hr = graphBuilder->Render(o.current());
    if (rendered == 0 && FAILED(hr)) return hr;
    ++rendered;
  }
  return S_OK;
}

namespace {

// The class's friendly name as the wide name field gives it back: a plain
// ASCII name that fits is the registry's text as it stands, without the
// round trip through the field.
std::string FriendlyName(REFCLSID clsid) {
  constexpr size_t kField = 1024;  // GetFilterFriendlyNameBstr's field, in characters
  std::string text;
  if (!ReadClassRegistryName(clsid, text)) return std::string();
  // The limit leaves room for the terminator: 1023 characters take the short way, 1024 go through
  // the field.
  if (text.size() < kField &&
      std::all_of(text.begin(), text.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; }))
    return text;
  BSTR name = GetFilterFriendlyNameBstr(clsid);
  text = lumi::Utf16ToUtf8(name ? name : u"");
  SysFreeString(name);
  return text;
}

// "<friendly name> <suffix>", cut to 1023 bytes as the formatted field was.
std::string NameWithSuffix(REFCLSID clsid, const char* suffix) {
  constexpr size_t kField = 1024;
  std::string name = FriendlyName(clsid);
  // The space is added even without a suffix, so such a name ends in a blank.
  name += ' ';
  if (suffix) name += suffix;
  if (name.size() >= kField) name.resize(kField - 1);
  return name;
}

// Adds `filter` to `graph` under its class's name as FriendlyName gives it
// (then " <suffix>" when `suffix` is given, cut as NameWithSuffix cuts it).
// A plain ASCII name and suffix (what the registry and callers hold) is
// widened into the name field directly, without the narrow copies on the
// way; any other goes the narrow way.
HRESULT AddUnderClassName(IGraphBuilder* graph, IBaseFilter* filter, REFCLSID clsid, const char* suffix) {
  constexpr size_t kField = 1024;
  if (!filter) return E_INVALIDARG;
  if (!graph) return E_ABORT;
  std::string text;
  const auto plain = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; };
  const size_t suffixLength = suffix ? std::strlen(suffix) : 0;
  if (!ReadClassRegistryName(clsid, text)) text.clear();  // no name: FriendlyName's empty text
  // A null suffix has length 0, which makes its range empty and therefore plain.
  if (text.size() < kField && std::all_of(text.begin(), text.end(), plain) &&
      std::all_of(suffix, suffix + suffixLength, plain)) {
    char16_t wide[kField];
    size_t n = 0;
    for (const char c : text) wide[n++] = static_cast<char16_t>(c);
    if (suffix) {
      // Index 1023 stays reserved for the terminator. With a name of 1020 characters and the
      // suffix "(2)", the space and "(2" fill the field up to index 1022 and the closing bracket
      // is dropped.
      if (n < kField - 1) wide[n++] = u' ';
      for (size_t i = 0; i < suffixLength && n < kField - 1; ++i) wide[n++] = static_cast<char16_t>(suffix[i]);
    }
    wide[n] = 0;
    return AddFilterWideNamedTo(filter, wide, graph);
  }
  return AddFilterNamed(graph, filter, (suffix ? NameWithSuffix(clsid, suffix) : FriendlyName(clsid)).c_str());
}

}  // namespace

// Tries the instance cache, then a creator registered for the class, then plain creation. Whatever
// the slot held is released on the way. If the final add fails, the slot still owns the new
// filter, and the caller has to release it.
HRESULT TGraph::AddFilterByClsid(REFCLSID clsid, IBaseFilter** slot, const char* suffix) {
  if (!slot) return E_POINTER;
  ComPtr<IUnknown> cached;
  if (instanceCache.Find(clsid, cached.ReleaseAndGetAddressOf()) == S_OK) {
    ComPtr<IBaseFilter> filter;
    HRESULT hr = cached->QueryInterface(IID_IBaseFilter, filter.OutVoid());
    if (FAILED(hr)) return hr;
    // The entry is dropped once the filter interface is in hand, so the next request for the class
    // gets another instance. A failed query leaves the cache unchanged.
    instanceCache.Remove(clsid);
    if (clsid == CLSID_QVVSD) ConfigureVideoDecoder(this, filter.Get());
    if (*slot) (*slot)->Release();
    *slot = filter.Detach();  // the slot takes the interface's own reference
    // A cached filter is added under its bare class name; the caller's suffix is not used on this
    // path.
    return AddUnderClassName(graphBuilder, *slot, clsid, nullptr);
  }
  if (*slot) {
    (*slot)->Release();
    *slot = nullptr;
  }
  // The creator's success is judged by the slot alone: if it is still empty, plain creation
  // follows.
  if (FilterCreator creator = InsertCreatorFor(clsid)) creator(this, slot);
  if (!*slot) {
    const HRESULT hr = CreateFilterInstance(this, clsid, slot);
    if (FAILED(hr)) return hr;
  }
  return AddUnderClassName(graphBuilder, *slot, clsid, suffix ? suffix : "");
}

// Adds to the given graph rather than the builder's own, without consulting the instance cache or
// the registered creators. The classes that need special creation or configuration are picked out
// below.
HRESULT TGraph::AddFilterByClsidTo(REFCLSID clsid, IBaseFilter** slot, const char* suffix, IFilterGraph* target) {
  if (!slot) return E_POINTER;
  if (*slot) {
    (*slot)->Release();
    *slot = nullptr;
  }
  const bool videoDecoder = clsid == CLSID_QVVSD || clsid == CLSID_QVH264DEC || clsid == CLSID_QVVC1DEC ||
                            clsid == CLSID_QVDECODER_EXTRA || clsid == CLSID_QVCVD;
  if (clsid == CLSID_QVNAVX) CreateDvdNavigator(this, slot);
  else if (clsid == CLSID_QVHDDVDNAV) CreateHdDvdNavigator(this, slot);
  else if (clsid == CLSID_QVBDROMNAV) CreateBdRomNavigator(this, slot);
  else if (clsid == CLSID_QVBDRENAV) CreateBdReNavigator(this, slot);
  else if (clsid == CLSID_QVGLINTOR) CreateGlintorFilter(this, slot);
  else if (videoDecoder && SUCCEEDED(CreateFilterInstance(this, clsid, slot))) ConfigureVideoDecoder(this, *slot);
  else if (clsid == CLSID_QVAUD && SUCCEEDED(CreateFilterInstance(this, clsid, slot))) ConfigureAudioDecoder(this, *slot);
  else if (clsid == CLSID_QVAUDFX && SUCCEEDED(CreateFilterInstance(this, clsid, slot))) ConfigureAudioEffect(this, *slot);
  // Reached with an empty slot for ordinary classes and when a special creation above failed. This
  // attempt then supplies the error code, and a filter it makes is not configured.
  if (!*slot) {
    const HRESULT hr = CreateFilterInstance(this, clsid, slot);
    if (FAILED(hr)) return hr;
  }
  // The filter exists by now, so with a null target the slot still holds it for the caller to
  // release.
  if (!target) return E_ABORT;
  const std::u16string name = lumi::Utf8ToUtf16(NameWithSuffix(clsid, suffix));
  return target->AddFilter(*slot, name.c_str());
}

// Consumes the caller's reference and nulls the pointer even when the graph refuses the removal or
// there is no graph. S_OK therefore means that the reference is gone, not that the graph let go.
HRESULT TGraph::RemoveFilter(IBaseFilter** filter) {
  if (!filter || !*filter) return S_FALSE;
  if (graphBuilder) graphBuilder->RemoveFilter(*filter);
  (*filter)->Release();
  *filter = nullptr;
  return S_OK;
}

HRESULT TGraph::RemoveFilterByClsid(REFCLSID clsid) {
  IBaseFilter* found = nullptr;
  if (FindFilterByClsid(clsid, &found) != S_OK) return S_FALSE;
  // RemoveFilter also releases the reference the search put into `found`.
  return RemoveFilter(&found);
}

// Removes everything fed by the filter's outputs, but not the filter itself.
HRESULT TGraph::RemoveDownstreamFilters(IBaseFilter* filter) {
  if (!filter || !graphBuilder) return S_OK;
  for (OutputPinEnumerator o(filter); !o.end; o.Next()) {
    ComPtr<IBaseFilter> next;
    if (FAILED(GetConnectedPeer(o.current, next.ReleaseAndGetAddressOf())) || !next) continue;
    // The deeper filters go first: removing a filter from the graph breaks its connections, and
    // with them the way to those behind it.
    RemoveDownstreamFilters(next.Get());
    graphBuilder->RemoveFilter(next.Get());
  }
  return S_OK;
}

HRESULT TGraph::RemoveDanglingFilters(IFilterGraph* graph) {
  if (!graph) return S_OK;
  // Each removal changes the list being walked and can leave the next filter without input, so the
  // walk starts over. In a chain A, B, C where nothing feeds A, three passes remove one filter
  // each and a fourth finds nothing.
  for (bool removed = true; removed;) {
    removed = false;
    for (CFilterEnumerator e(graph); !e.end; e.Next()) {
      if (HasOnlyUnconnectedInputs(e.current)) {
        ComPtr<IBaseFilter> victim(e.current);
        if (FAILED(graph->RemoveFilter(victim.Get()))) return S_OK;  // never loop on a stuck filter
        removed = true;
        break;
      }
    }
  }
  return S_OK;
}

// Works like RemoveDanglingFilters on the builder's own graph, with two additions: filters
// answering the keep interface stay, and removing an enhanced video renderer also condemns its
// companion class.
void TGraph::PruneUnconnectedFilters() {
  if (!graphBuilder) return;
  const GraphIds& ids = GetGraphIds();
  bool evrRemoved = false;
  for (bool removed = true; removed;) {
    removed = false;
    // A bare walk: pruning needs no filter names.
    for (BareFilterWalk e(graphBuilder); e.Next();) {
      IBaseFilter* const filter = e.current();
      if (Answers(filter, ids.keepFilter)) continue;
      bool remove = false;
      // The companion goes even if its inputs are connected. The flag outlives the restart of the
      // walk, so a companion listed before the renderer is caught on the next pass.
      if (evrRemoved && GetFilterClsid(filter) == ids.evrCompanion) {
        remove = true;
      } else if (HasOnlyUnconnectedInputs(filter)) {
        if (Answers(filter, IID_IEVRFilterConfig)) evrRemoved = true;
        remove = true;
      }
      if (remove) {
        ComPtr<IBaseFilter> victim(filter);
        // A filter the graph will not let go ends the pruning rather than
        // looping on it.
        if (FAILED(graphBuilder->RemoveFilter(victim.Get()))) return;
        removed = true;
        break;
      }
    }
  }
}

// Puts an overlay mixer that is already in the graph, but has no connected input, between the
// video renderer and the filter feeding it. It does not create a mixer, and one that is already
// fed is left alone.
HRESULT TGraph::InsertOverlayMixer() {
  ComPtr<IBaseFilter> mixer;
  HRESULT hr = FindFilterByClsid(CLSID_OverlayMixer, mixer.ReleaseAndGetAddressOf());
  if (hr != S_OK) return hr;
  if (CountConnectedPins(mixer.Get(), PINDIR_INPUT) > 0) return S_OK;
  ComPtr<IBaseFilter> renderer;
  hr = FindVideoRenderer(renderer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IBaseFilter> upstream;
  {
    InputPinEnumerator in(renderer.Get());
    // The feeding filter has to be noted before the renderer is disconnected, because the
    // connection is the only way to find it.
    hr = GetConnectedPeer(in.end ? nullptr : in.current, upstream.ReleaseAndGetAddressOf());
  }
  if (FAILED(hr)) return hr;
  hr = DisconnectFilterPins(renderer.Get());
  if (FAILED(hr)) return hr;
  // An input that is still connected after the disconnect means the renderer has not been freed,
  // so the graph is left as it is.
  if (CountConnectedPins(renderer.Get(), PINDIR_INPUT) > 0) return S_OK;
  if (SUCCEEDED(ConnectFilters(upstream.Get(), mixer.Get())) &&
      SUCCEEDED(ConnectFiltersDirect(mixer.Get(), renderer.Get(), nullptr)))
    return S_OK;
  // If the mixer cannot be linked in, the graph manager is left to render up to ten free outputs
  // of the feeding filter.
  return RenderFreeOutputPins(upstream.Get(), 10);
}

HRESULT TGraph::DecoderCall52() {
  ComPtr<IUnknown> decoder;
  const HRESULT hr = FindFilterInterface(lumi::priv::DecoderCall::kIid, decoder.OutVoid());
  if (FAILED(hr)) return hr;
  return lumi::CallPrivate<lumi::priv::DecoderCall::Call52>(decoder.Get());
}

// Each setting serves one renderer generation, and 0 turns it off. The result is 1 when both are
// off, there is no renderer or the single-input case below applies; otherwise it is 0, even if the
// renderer offers neither mixer interface.
int TGraph::ApplyVmrMixingPrefs(IBaseFilter* renderer) {
  const uint32_t p = static_cast<uint32_t>(GetDXSetting("DX_VMR_SetMixingPrefs", 256));
  const uint32_t q = static_cast<uint32_t>(GetDXSetting("DX_VMR_SetMixingPrefs9", 4096));
  if (p == 0 && q == 0) return 1;
  if (!renderer) return 1;
  if (p != 0) {
    ComPtr<IVMRMixerControl> mixer;
    if (SUCCEEDED(renderer->QueryInterface(IID_IVMRMixerControl, mixer.OutVoid())) && mixer) {
      // A VMR7 with a single input pin keeps its preferences.
      if (GetFilterClsid(renderer) == CLSID_VideoMixingRenderer && CountPins(renderer, PINDIR_INPUT) == 1) return 1;
      DWORD c = 0;
      mixer->GetMixingPrefs(&c);
      uint32_t mask = 0;
      // A group of bits is cleared only when the setting has a bit in it; the rest of the current
      // value survives. Setting 0x100 on a current 0x1211 clears 0xFF00, leaving 0x0011, and
      // writes 0x0111.
      if (p & 0xF0) mask |= 0xF0;
      if (p & 0xFF00) mask |= 0xFF00;
      mixer->SetMixingPrefs(p | (c & ~mask));
      if (q == 0) return 0;
    }
  }
  if (q != 0) {
    ComPtr<IVMRMixerControl9> mixer9;
    if (SUCCEEDED(renderer->QueryInterface(IID_IVMRMixerControl9, mixer9.OutVoid())) && mixer9) {
      DWORD c = 0;
      mixer9->GetMixingPrefs(&c);
      uint32_t mask = 0;
      // The VMR9 groups are wider and lie elsewhere: setting 0x1000 on a current 0x2011 clears
      // 0xFF000 and writes 0x1011.
      if (q & 0xFF0) mask |= 0xFF0;
      if (q & 0xFF000) mask |= 0xFF000;
      mixer9->SetMixingPrefs(q | (c & ~mask));
    }
  }
  return 0;
}

// Classifies the first source that FindSourceFilter meets. No source, an unreadable class and a
// class outside the table all give 0, so callers cannot tell these apart. GraphBuildGuard::Finish
// stores the number as the state word, so changing a value here changes that state too.
int TGraph::GetSourceFilterKind() {
  ComPtr<IBaseFilter> source;
  if (FindSourceFilter(source.ReleaseAndGetAddressOf()) != S_OK || !source) return 0;
  CLSID c = GUID_NULL;
  if (FAILED(source->GetClassID(&c))) return 0;
  const struct {
    const GUID* clsid;
    int kind;
  } table[] = {
      {&CLSID_WMAsfReader, 6},     {&CLSID_QVSTREAM, 5},         {&CLSID_AsyncReader, 7},
      {&CLSID_SourceKind8, 8},     {&CLSID_URLReader, 9},        {&CLSID_SourceKind10, 10},
      {&CLSID_StreamBufferSource, 11}, {&CLSID_QVSTREAM_PUSH, 12}, {&CLSID_QVVMEDIANAV, 13},
  };
  for (const auto& row : table)
    if (*row.clsid == c) return row.kind;
  return 0;
}
