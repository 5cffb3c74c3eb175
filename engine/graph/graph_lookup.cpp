// TGraph::QueryGraphInterface and the stream-filter search it uses. The
// lookup is an ordered table of {interface ids, handler}: the first row
// holding the id decides, and the rows keep their order because callers
// depend on which filter answers.
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_object.h"

using lumi::ComPtr;

namespace {

// The first table uses the values up to FilterOrCache, the second those from FilterOnly on. A
// value without a case of its own in QueryGraphInterface falls to the default there, a plain
// filter look-up.
enum class Handler {
  MainVideo,         // stream filter "Main Video", else the cache
  MainAudio,         // stream filter "Main Audio", else the cache
  RendererControl,   // filter, else the cache even with a graph
  FilterOrCache,     // filter, else the cache without a graph
  FilterOnly,        // filter lookup, result as it is
  AudioCdSeeking,    // IMediaSeeking of the audio CD source
  MixerPinConfig,    // a pin of the overlay mixer
  VideoStreamControl,// a pin of the video renderer
  EvrDisplayControl,
  EvrVideoProcessor,
  EvrMixerControl,
  VideoWindow,
};

// Rows of the first table must name a cacheClass, since QueryGraphInterface dereferences it
// unchecked. Rows of the second leave it null and never reach the cache.
struct LookupRow {
  std::vector<GUID> ids;
  Handler handler;
  const GUID* cacheClass;  // catalogue class of the cache fallback, or null
};

std::vector<GUID> Ids(std::initializer_list<const char*> texts) {
  std::vector<GUID> v;
  for (const char* t : texts) v.push_back(GraphIdFromText(t));
  return v;
}

// These ids are looked up before the test for a graph, so the instance cache can answer them while
// none is built. An id moved to GraphRows would lose that and fail with VFW_E_DVD_GRAPHNOTREADY
// instead.
const std::vector<LookupRow>& LookupRows() {
  static const std::vector<LookupRow> rows = {
      {Ids({"{509C4001-13C5-11D5-8F2A-0080C84E9C39}", "{E972830F-9A57-49D4-90A0-D3D289C71CF2}",
            "{F4A7B79D-4473-4C4F-8F26-E240BFEDB72A}"}),
       Handler::MainVideo, &CLSID_QVVSD},
      {Ids({"{66AA0EC6-10E5-494C-AE9B-5541264CE597}", "{1BA1F10E-CEE0-42E2-ACC6-548AB71AC3C1}"}), Handler::MainAudio,
       &CLSID_QVAUD},
      {Ids({"{A1EB433F-33D1-42BD-9DC1-EFFD95E7F98B}"}), Handler::RendererControl, &CLSID_QVADR},
      {Ids({"{188B4790-1C13-4A44-AD78-5523CF496D69}", "{1B73AC98-FE40-4B45-91DC-4DF67584BE7E}",
            "{B7CAD724-6AED-446B-873D-B8FB5498C28C}", "{1C6DEB1E-5ADD-4124-980A-3F992A7CCBDC}",
            "{B0737489-B48D-440E-869E-C968EC353A76}"}),
       Handler::FilterOrCache, &CLSID_QVWenu},
      {Ids({"{BEE8197C-D04A-4497-B5A6-DA697705CCD1}"}), Handler::FilterOrCache, &CLSID_QVBDROMNAV},
      {Ids({"{E41F7289-3C90-4355-9C30-48937A1625EE}", "{ECA15D45-A354-4E4D-AAA6-5CD36D376EC7}",
            "{79243755-A241-4C1F-8DFF-1C93B910C90E}", "{DCE29027-0AB5-471B-8F65-E6DB1ACC503F}",
            "{9AF5F27A-F914-4176-A3AA-EF6F03DC1EA1}"}),
       Handler::FilterOrCache, &CLSID_QVREGULATOR},
      {Ids({"{19DC86B7-47E8-4807-8C1B-C9979414EED9}"}), Handler::FilterOrCache, &CLSID_QVSTREAM_PUSH},
  };
  return rows;
}

// Rows after the no-graph check (row 8).
const std::vector<LookupRow>& GraphRows() {
  // Built by a lambda at first use, because the long filter-only list mixes SDK constants with ids
  // parsed from text. The ids in that one row are treated alike, so their order does not matter.
  static const std::vector<LookupRow> rows = [] {
    std::vector<LookupRow> r;
    std::vector<GUID> filterOnly = Ids({"{0B865B8A-ABCA-4CC0-B714-E26C5E28071B}"});
    for (const GUID* g : {&IID_IDvdControl, &IID_IDvdInfo, &IID_IDvdControl2, &IID_IDvdInfo2}) filterOnly.push_back(*g);
    for (const GUID& g : Ids({"{CFE0A5C0-97FB-11D6-88DA-0050BA13292C}", "{0B8686C5-C26C-4F6E-91CE-D83BB9E35703}",
                              "{B81636E1-4DB2-11D7-88E2-0050BA13292C}", "{67A039F5-CC44-45C2-9D1E-332BB464AC9E}",
                              "{2C8F0EF8-C113-40E7-BF93-8376749E10F3}", "{0C059DF7-1FD5-41C3-807A-D6869C01456C}",
                              "{7157247E-0D3B-40CB-ACE4-4F0E20919E58}", "{591820F8-7770-4E52-A2F6-FD1C052119FA}",
                              "{B3AF7EEC-376F-41DC-A756-FED224421C04}", "{0FD3847A-D1ED-4233-A927-C6E5227A33FB}",
                              "{546992F7-520B-4114-81D6-A5CB80B6A871}", "{F3E73A93-3217-4AA1-A825-E3798D9A6063}"}))
      filterOnly.push_back(g);
    for (const GUID* g : {&IID_IVMRAspectRatioControl, &IID_IVMRAspectRatioControl9, &IID_IAMLine21Decoder})
      filterOnly.push_back(*g);
    for (const GUID& g : Ids({"{9D210F3F-4F43-4C14-935B-ABBE4D2E5BB6}", "{94CBED69-B955-4E2D-AF4E-343E51BAA7A8}",
                              "{325733F9-381B-4DF3-B4B8-FB1291ED7F30}", "{3A111566-6277-4344-9AA0-BD9F71CE158A}",
                              "{9077ED36-1DD6-441C-81B3-02AEB8711DEF}", "{26E8B5B8-FC57-48C3-B92C-FCEB2C2FBB37}",
                              "{B509463C-8A3D-4BDC-B5EC-82F818FB7BDD}", "{0B84BDD6-9C55-43ED-BBAB-75D5C6008687}",
                              "{A998001D-48E6-4E7C-81C4-48982D44C29D}", "{EF9E6B31-248B-4494-B250-BDE201C2995A}",
                              "{DE9EA988-55D6-4E63-A4B2-F6B8053D732E}", "{CFDF1D92-D4DC-4CBC-9FE3-88AA89186D9A}",
                              "{CF171977-8388-4F1B-85F6-742C0E04C4A5}", "{CC249F34-0E0E-4E0C-895B-70720D08D5ED}",
                              "{204D5E75-FBE8-440D-B404-E83CB8CD6496}"}))
      filterOnly.push_back(g);
    r.push_back({filterOnly, Handler::FilterOnly, nullptr});
    // This id is just a key: no object is asked for it. Its handler queries the audio CD source
    // for IMediaSeeking.
    r.push_back({{GetGraphIds().audioCdSeekingKey}, Handler::AudioCdSeeking, nullptr});
    r.push_back({{IID_IMixerPinConfig}, Handler::MixerPinConfig, nullptr});
    r.push_back({{IID_IVMRVideoStreamControl}, Handler::VideoStreamControl, nullptr});
    r.push_back({{IID_IMFVideoDisplayControl}, Handler::EvrDisplayControl, nullptr});
    r.push_back({{IID_IMFVideoProcessor}, Handler::EvrVideoProcessor, nullptr});
    r.push_back({{IID_IMFVideoMixerControl}, Handler::EvrMixerControl, nullptr});
    r.push_back({{IID_IVideoWindow}, Handler::VideoWindow, nullptr});
    return r;
  }();
  return rows;
}

// A table's ids to their rows, made once: every graph call looks its id up.
// An id in two rows keeps the first, as a walk of the rows in order finds.
class RowIndex {
 public:
  // The index stores pointers into the vector, so the rows must outlive it and never move. Both
  // tables are function statics that stay unchanged once built. emplace leaves an existing entry
  // alone, which gives the earlier row its precedence.
  explicit RowIndex(const std::vector<LookupRow>& rows) {
    for (const auto& row : rows)
      for (const GUID& g : row.ids) rows_.emplace(g, &row);
  }
  const LookupRow* Find(REFIID iid) const {
    const auto it = rows_.find(iid);
    return it == rows_.end() ? nullptr : it->second;
  }

 private:
  std::unordered_map<GUID, const LookupRow*, lumi::GuidHash> rows_;
};

const LookupRow* FindLookupRow(REFIID iid) {
  static const RowIndex index(LookupRows());
  return index.Find(iid);
}

// A separate index from the first table's: an id present in both is decided by LookupRows, which
// is asked first.
const LookupRow* FindGraphRow(REFIID iid) {
  static const RowIndex index(GraphRows());
  return index.Find(iid);
}

// The first filter of the graph that answers IMFGetService.
HRESULT FirstGetService(TGraph* graph, ComPtr<IMFGetService>& service) {
  return graph->FindFilterInterface(IID_IMFGetService, service.OutVoid()) == S_OK ? S_OK : E_NOINTERFACE;
}

// Maps the engine's stream name to the pin name the given media type uses, then compares whole
// names without regard to case. For "Main Video", types 50 and 52 expect the pin "Primary Video"
// and type 51 expects "Video"; a pin called "Video 2" matches neither. Other media types never
// match.
bool StreamMatches(int32_t mediaType, const char* stream, const std::string& pin) {
  static const char* const kBluRay[][2] = {{"Main Video", "Primary Video"},
                                           {"Main Audio", "Primary Audio"},
                                           {"Sub Video", "Secondary Video"},
                                           {"Sub Audio", "Secondary Audio"}};
  static const char* const kHdDvd[][2] = {
      {"Main Video", "Video"}, {"Main Audio", "Audio"}, {"Sub Video", "Sub Video"}, {"Sub Audio", "Sub Audio"}};
  const char* const(*table)[2] = nullptr;
  if (mediaType == 50 || mediaType == 52) table = kBluRay;
  else if (mediaType == 51) table = kHdDvd;
  else return false;
  for (int i = 0; i < 4; ++i)
    if (strcasecmp(stream, table[i][0]) == 0 && strcasecmp(pin.c_str(), table[i][1]) == 0) return true;
  return false;
}

// The first input pin of the filter, connected, or null.
ComPtr<IPin> ConnectedFirstInput(IUnknown* filter) {
  InputPinEnumerator in(filter);
  if (in.end || !IsPinConnected(in.current)) return nullptr;
  return ComPtr<IPin>(in.current);
}

}  // namespace

// Collects the filters that offer the interface and are in use, then picks the one fed by the
// named stream. Without a graph the walk is empty and the answer is E_NOINTERFACE, which lets
// QueryGraphInterface go on to its cache.
HRESULT TGraph::FindStreamFilterInterface(REFIID iid, void** out, const char* streamName) {
  constexpr size_t kMaxCandidates = 20;
  std::vector<std::pair<ComPtr<IUnknown>, ComPtr<IPin>>> candidates;
  for (CFilterEnumerator e(graphBuilder); !e.end && candidates.size() < kMaxCandidates; e.Next()) {
    ComPtr<IUnknown> itf;
    if (FAILED(e.current->QueryInterface(iid, itf.OutVoid())) || !itf) continue;
    // A filter left in the graph with its first input unconnected is no candidate, so an idle
    // decoder cannot answer for the stream.
    ComPtr<IPin> pin = ConnectedFirstInput(e.current);
    if (!pin) continue;
    candidates.emplace_back(itf, pin);
  }
  if (candidates.empty()) return E_NOINTERFACE;
  // A single candidate is taken without looking at names, so it answers for whatever stream was
  // asked.
  if (candidates.size() > 1) {
    // Without an engine the type is 0, no pin name can match, and the first candidate is used.
    const int32_t mediaType = engine ? engine->GetMediaType() : 0;
    for (auto& c : candidates) {
      ComPtr<IPin> pin = c.second;
      // Climb upstream through first input pins until a pin name matches.
      for (int guard = 0; pin && guard < 64; ++guard) {
        // One round crosses one connection: from an input pin to the output pin that feeds it,
        // then to the first input of the filter owning that output. A decoder fed straight from a
        // splitter pin named "Primary Video" matches in round one; with a filter in between it
        // takes two. The limit of 64 rounds keeps a circular chain from looping for ever.
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf())) || !peer) break;
        // The record has no destructor, so the owner reference Fill takes must be given back with
        // Clear on each way out. A failed Fill has taken none.
        PinInfoRecord info;
        if (FAILED(info.Fill(peer.Get()))) break;
        if (StreamMatches(mediaType, streamName, info.ansiName)) {
          info.Clear();
          return c.first->QueryInterface(iid, out);
        }
        // The owner is put in a ComPtr before Clear drops the record's reference, since the climb
        // still needs the filter.
        ComPtr<IBaseFilter> owner(info.owner);
        info.Clear();
        if (!owner) break;
        pin = ConnectedFirstInput(owner.Get());
      }
    }
  }
  // No name matched: the first candidate in enumeration order answers, so an unknown pin name
  // still gives a usable filter.
  return candidates.front().first->QueryInterface(iid, out);
}

// Answers in two stages. Ids in the first table go to a filter and, where allowed, to the instance
// cache; the rest need a graph and go through the second table, or to the graph itself when no row
// lists them.
HRESULT TGraph::QueryGraphInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (const LookupRow* row = FindLookupRow(iid)) {
    HRESULT hr = E_NOINTERFACE;
    switch (row->handler) {
      case Handler::MainVideo:
        hr = FindStreamFilterInterface(iid, out, "Main Video");
        break;
      case Handler::MainAudio:
        hr = FindStreamFilterInterface(iid, out, "Main Audio");
        break;
      // Serves RendererControl and FilterOrCache, which differ only in what happens after a miss.
      default:
        hr = FindFilterInterface(iid, out);
        break;
    }
    // Other success codes are reduced to S_OK here.
    if (SUCCEEDED(hr)) return S_OK;
    // With a graph present a miss is final and reported as E_ABORT, for the main video and audio
    // rows too; a cached instance would not be the one playing. RendererControl alone goes on to
    // the cache in that case.
    if (row->handler != Handler::RendererControl && graphBuilder) return E_ABORT;
    return instanceCache.QueryByClsid(*row->cacheClass, iid, out);
  }
  if (!graphBuilder) return VFW_E_DVD_GRAPHNOTREADY;
  *out = nullptr;
  const LookupRow* row = FindGraphRow(iid);
  // Interfaces in neither table, such as IMediaControl, belong to the filter graph manager.
  if (!row) return graphBuilder->QueryInterface(iid, out);
  switch (row->handler) {
    case Handler::AudioCdSeeking: {
      ComPtr<IBaseFilter> cd;
      if (FindFilterByClsid(CLSID_QVACD, cd.ReleaseAndGetAddressOf()) != S_OK) return E_NOINTERFACE;
      return cd->QueryInterface(IID_IMediaSeeking, out);
    }
    case Handler::MixerPinConfig: {
      ComPtr<IBaseFilter> mixer;
      if (FindOverlayMixer(mixer.ReleaseAndGetAddressOf()) != S_OK) return E_NOINTERFACE;
      // The mixer exposes this interface on its pins, not on the filter, so the pins are asked.
      return QueryPinInterface(mixer.Get(), iid, out);
    }
    case Handler::VideoStreamControl: {
      ComPtr<IBaseFilter> renderer;
      if (FindVideoRenderer(renderer.ReleaseAndGetAddressOf()) != S_OK) return E_NOINTERFACE;
      return QueryPinInterface(renderer.Get(), iid, out);
    }
    case Handler::EvrDisplayControl: {
      ComPtr<IMFGetService> service;
      if (FirstGetService(this, service) != S_OK) return E_NOINTERFACE;
      // The EVR hands out its display control as a service, so a plain QueryInterface on the
      // filter would not find it.
      return service->GetService(MR_VIDEO_RENDER_SERVICE, iid, out);
    }
    case Handler::EvrVideoProcessor: {
      ComPtr<IMFGetService> service;
      // The video processor is picked by stream, unlike the other two EVR cases, which take the
      // first filter offering services. With two renderers in the graph this reaches the main
      // picture's mixer.
      if (FindStreamFilterInterface(IID_IMFGetService, service.OutVoid(), "Main Video") != S_OK || !service)
        return E_NOINTERFACE;
      return service->GetService(MR_VIDEO_MIXER_SERVICE, iid, out);
    }
    case Handler::EvrMixerControl: {
      ComPtr<IMFGetService> service;
      if (FirstGetService(this, service) != S_OK) return E_NOINTERFACE;
      return service->GetService(MR_VIDEO_MIXER_SERVICE, iid, out);
    }
    case Handler::VideoWindow:
      // The graph manager offers IVideoWindow even when no filter has a window, so asking it
      // directly would succeed with an object of no use.
      if (!HasVideoWindow()) return E_NOINTERFACE;
      return graphBuilder->QueryInterface(iid, out);
    default:
      // FilterOnly rows end here, and the look-up's own code is passed on unchanged.
      return FindFilterInterface(iid, out);
  }
}
