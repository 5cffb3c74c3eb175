// The file-type recipes of the fall-back route that pick their decoders:
// MPEG-4 and QuickTime, Windows Media and AVI files, each first tried with
// the hardware decoder, then through the CVD decoder, then with the
// software decoders; the MPEG-4 decoder rewiring and the DMO video decoder
// of the post-processing and the generic graph.
#include <cstring>
#include <initializer_list>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_helpers.h"
#include "core/filter_catalogue.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_external_steps.h"
#include "graph/graph_routines.h"
#include "graph/private_interfaces.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// BuildWmvGraph loads this source class when DX_WMF_SourceFilter is 1.
constexpr GUID kWindowsMediaSource = {0x6B6D0800, 0x9ADA, 0x11D0, {0xA5, 0x20, 0x00, 0xA0, 0xD1, 0x01, 0x29, 0xC0}};

// The media subtype of a FourCC code.
constexpr GUID FourCcSubtype(char a, char b, char c, char d) {
  // The first character lands in the lowest byte, so 'W','M','V','3' gives 0x33564D57. Going
  // through uint8_t first keeps a character with its top bit set from sign-extending into the
  // higher bytes.
  return {static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
              static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24,
          0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

// The video codings the CVD decoder takes, in the order they are asked for.
constexpr GUID kCvdSubtypes[] = {FourCcSubtype('W', 'M', 'V', '3'), FourCcSubtype('W', 'V', 'C', '1'),
                                 FourCcSubtype('W', 'M', 'V', 'A'), FourCcSubtype('M', 'P', '4', 'V'),
                                 FourCcSubtype('X', 'V', 'I', 'D'), FourCcSubtype('D', 'X', '5', '0'),
                                 FourCcSubtype('D', 'I', 'V', 'X')};

// The MPEG-4 decoders the rewiring looks for, in this order.
constexpr GUID kMpeg4DecoderXvid = {0x78766964, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kMpeg4DecoderA = {0x7B1E7FDD, 0xDC21, 0x4BB0, {0xBA, 0xF4, 0x4B, 0x1E, 0xD2, 0x35, 0x7D, 0xF8}};
constexpr GUID kMpeg4DecoderDivx = {0x64697678, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr GUID kMpeg4DecoderC = {0x238D0F23, 0x5DC9, 0x45A6, {0x9B, 0xE2, 0x66, 0x61, 0x60, 0xC3, 0x24, 0xDD}};

// Stops at the first listed type of that major type. A pin whose types can't be enumerated counts
// as not offering it.
bool OffersMajorType(IPin* pin, REFGUID major) {
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return false;
  AM_MEDIA_TYPE* type = nullptr;
  bool found = false;
  while (!found && types->Next(1, &type, nullptr) == S_OK) {
    // The comparison has to come before DeleteMediaType, which frees the block that `type` points
    // to.
    found = type->majortype == major;
    DeleteMediaType(type);
  }
  return found;
}

// The filter on the other side of the first connected pin in `direction`.
ComPtr<IBaseFilter> FirstPeer(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf())) || !pins) return {};
  for (ComPtr<IPin> pin; pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK;) {
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)) || d != direction) continue;
    ComPtr<IBaseFilter> peer;
    // An unconnected input is passed over and the next one tried, while an unconnected first
    // output ends the search with null. RewireMpeg4Decoder then uses the renderer in its place.
    if (SUCCEEDED(GetConnectedPeer(pin.Get(), peer.ReleaseAndGetAddressOf())) && peer) return peer;
    if (direction == PINDIR_OUTPUT) return {};  // only the first output counts
  }
  return {};
}

}  // namespace

// The caller gets only the result; the local reference to the wrapper is dropped on return.
HRESULT GraphRoutines::AddDmoVideoDecoder(REFCLSID dmoClsid, REFGUID category) {
  ComPtr<IBaseFilter> filter;
  return b.AddDmoWrapper(dmoClsid, category, filter.ReleaseAndGetAddressOf());
}

// Puts candidate decoders into the graph without connecting them. Failures are not reported, since
// each decoder is optional.
void GraphRoutines::AddSoftwareVideoDecoders(bool withVsd, bool withVc1) {
  if (FAILED(AddUnnamed(CLSID_QVH264DEC))) AddUnnamed(CLSID_SystemVideoDecoder);
  // The DMO wrapper is the last resort: the && reaches it only when both filter classes have
  // failed to load.
  if (FAILED(AddUnnamed(CLSID_DIVXDECODER)) && FAILED(AddUnnamed(CLSID_QVM4VD)))
    AddDmoVideoDecoder(kDmoVideoDecoder, kDmoVideoCategory);
  if (withVsd) AddUnnamed(CLSID_QVVSD);
  if (withVc1) AddUnnamed(CLSID_QVVC1DEC);
}

// Builds source, splitter, CVD decoder and renderer with direct connections, then renders whatever
// the splitter has left over. A failure after the decoder was added empties the graph, so the
// caller's next route does not meet half a chain.
HRESULT GraphRoutines::TryCvdChain(const lumi::BStr& path, const CvdRoute& route) {
  ComPtr<IBaseFilter> cvd;
  if (FAILED(b.AddFilterByClsid(CLSID_QVCVD, cvd.ReleaseAndGetAddressOf(), "")) || !cvd) return E_FAIL;
  // With hardware acceleration switched off in the settings, every later step is skipped and
  // control falls through to EmptyGraph, which also clears the decoder just added.
  HRESULT hr = GetUIUseHVA() ? S_OK : E_FAIL;
  ComPtr<IBaseFilter> source, splitter;
  if (SUCCEEDED(hr)) {
    // GUID_NULL leaves the choice of source filter to AddFileSource; any other class is created as
    // given. That call gets its own copy of the path because the builder still needs `path` if
    // this route fails.
    hr = route.source == GUID_NULL
             ? b.AddFileSource(path.Get(), source.ReleaseAndGetAddressOf())
             : b.AddSourceWithPath(route.source, CopyOfPath(path), source.ReleaseAndGetAddressOf());
  }
  if (SUCCEEDED(hr) && route.splitter) {
    hr = b.AddFilterByClsid(*route.splitter, splitter.ReleaseAndGetAddressOf(), "");
    if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(source.Get(), splitter.Get(), nullptr);
  } else if (SUCCEEDED(hr)) {
    // Without a separate splitter, as on the Windows Media route, the source itself has the stream
    // pins and plays both parts.
    splitter = source;
  }
  if (SUCCEEDED(hr)) hr = ConnectCvdChain(splitter.Get(), cvd.Get());
  if (SUCCEEDED(hr)) {
    if (route.audioDecoders) AddAudioDecodersInSettingOrder();
    hr = b.RenderFreeOutputPins(splitter.Get(), 10);
  }
  if (FAILED(hr)) b.EmptyGraph();
  // Other success codes are folded to 0 because DecoderChoiceOrCvd accepts only 0 as built.
  return FAILED(hr) ? hr : 0;
}

// Returns the result of the hardware decoder, not of the CVD route; `built` alone tells whether a
// finished graph exists. Callers must test `built` first and may then use the failed choice as the
// sign to add software decoders.
HRESULT GraphRoutines::DecoderChoiceOrCvd(const lumi::BStr& path, const CvdRoute& route, bool& built) {
  ComPtr<IBaseFilter> hardware;
  const HRESULT choice = b.AddHardwareDecoder(hardware.ReleaseAndGetAddressOf(), 0);
  // The && keeps the CVD route, which can empty the graph, from running when a hardware decoder
  // has been added.
  built = FAILED(choice) && TryCvdChain(path, route) == 0;
  return choice;
}

HRESULT GraphRoutines::BuildMp4Graph(BSTR path_in) {
  lumi::BStr path;
  // Attach takes over the caller's string, so it is freed on every return path and the caller must
  // not free it.
  path.Attach(path_in);
  bool built = false;
  const HRESULT choice = DecoderChoiceOrCvd(path, {GUID_NULL, &CLSID_QV3GPP, true}, built);
  if (built) return 0;
  // This must follow the CVD attempt: a renderer chosen earlier would be lost when a failed
  // attempt empties the graph.
  ChooseVideoRenderer(StreamsForAcceleration(), 0);
  ComPtr<IBaseFilter> splitter;
  b.AddFilterByClsid(CLSID_QV3GPP, splitter.ReleaseAndGetAddressOf(), "");
  ComPtr<IUnknown> option;
  // The null output makes this a mere presence test. Option 3 is set to 1 only when a filter of
  // that name is in the graph and the splitter has the option interface.
  if (splitter && b.FindFilterByName(u"QDecode Source", nullptr) == S_OK &&
      lumi::QueryPrivate(splitter.Get(), priv::SplitterOption::kIid, option) == S_OK) {
    int32_t on = 1;
    CallPrivate<priv::SplitterOption::Set>(option.Get(), 3u, &on);
  }
  if (FAILED(choice)) AddSoftwareVideoDecoders(true, false);
  AddAudioDecodersInSettingOrder();
  PrepareAudioRenderer();
  HRESULT hr = choice;
  switch (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_MP4_SourceFilter")) {
    case 0: {
      // Setting 0 adds the source and renders its pins one by one, whereas setting 1 leaves the
      // whole file to the graph builder.
      ComPtr<IBaseFilter> source;
      hr = b.AddFileSource(path.Get(), source.ReleaseAndGetAddressOf());
      if (SUCCEEDED(hr)) hr = b.RenderFreeOutputPins(source.Get(), 10);
      if (FAILED(hr)) return PassHResult(hr);
      break;
    }
    case 1:
      hr = b.graphBuilder->RenderFile(path.Get(), nullptr);
      break;
    default:
      break;  // nothing rendered: the decoder choice's result stands
  }
  // Several decoders were added as candidates, so those that the rendering left unconnected are
  // taken out again. This also runs when RenderFile has failed.
  b.PruneUnconnectedFilters();
  return hr;
}

HRESULT GraphRoutines::BuildAviGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  bool built = false;
  const HRESULT choice = DecoderChoiceOrCvd(path, {CLSID_AsyncReader, &CLSID_AviSplitter, true}, built);
  if (built) return 0;
  ChooseVideoRenderer(StreamsForAcceleration(), 0);
  AddMpegSplitters();
  // The VSD decoder is added on Windows NT systems only, the VC-1 decoder on all of them.
  if (FAILED(choice)) AddSoftwareVideoDecoders(IsWindowsNT(), true);
  AddAudioDecodersInSettingOrder();
  AddUnnamed(CLSID_QV3GPP);
  AddUnnamed(CLSID_QVDEMUX);
  PrepareAudioRenderer();
  // RenderFile tries filters already in the graph before registered ones, which is why the
  // splitters and decoders have to be added first.
  return b.graphBuilder->RenderFile(path.Get(), nullptr);
}

HRESULT GraphRoutines::BuildWmvGraph(BSTR path_in) {
  lumi::BStr path;
  path.Attach(path_in);
  bool built = false;
  HRESULT hr = DecoderChoiceOrCvd(path, {CLSID_WMAsfReader, nullptr, false}, built);
  if (built) return 0;
  ChooseVideoRenderer(1, GetDXSetting("DX_WMF_RenderType", 0));
  // Each setting from 0 to 2 selects the source class, and RenderSourceFile gets a copy of the
  // path because `path` frees its own string on return.
  switch (GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_WMF_SourceFilter")) {
    case 0: return RenderSourceFile(CopyOfPath(path), CLSID_WMAsfReader);
    case 1: return RenderSourceFile(CopyOfPath(path), kWindowsMediaSource);
    case 2: return RenderSourceFile(CopyOfPath(path), GUID_NULL);
    default: return hr;  // nothing rendered
  }
}

// Joins the splitter's video output to the decoder and the decoder to the overlay mixer, or to the
// video renderer if there is no mixer. Both filters must already be in the graph.
HRESULT GraphRoutines::ConnectCvdChain(IBaseFilter* splitter, IBaseFilter* cvd) {
  if (!splitter || !cvd) return E_POINTER;
  ChooseVideoRenderer(1, 0);
  ComPtr<IBaseFilter> target;
  HRESULT hr = b.FindOverlayMixer(target.ReleaseAndGetAddressOf());
  if (hr != S_OK) hr = b.FindVideoRenderer(target.ReleaseAndGetAddressOf());
  // A success code other than S_OK still means that no target was found, so it is turned into
  // E_FAIL.
  if (hr != S_OK) return PassHResult(FAILED(hr) ? hr : E_FAIL);
  // A decoder of another class needs no chosen media type, so the two plain direct connections are
  // enough.
  if (GetFilterClsid(cvd) != CLSID_QVCVD) {
    hr = ConnectFiltersDirect(splitter, cvd, nullptr);
    if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(cvd, target.Get(), nullptr);
    return FAILED(hr) ? hr : 0;
  }
  const GUID splitterClass = GetFilterClsid(splitter);
  if (splitterClass != CLSID_WMAsfReader && splitterClass != CLSID_AviSplitter) return E_FAIL;
  ComPtr<IPin> video;
  for (OutputPinEnumerator o(splitter); !o.end; o.Next()) {
    if (OffersMajorType(o.current, MEDIATYPE_Video)) {
      // The assignment takes a reference of its own, so the pin outlives the enumerator.
      video = o.current;
      break;
    }
  }
  if (!video) return E_FAIL;
  AM_MEDIA_TYPE type{};
  bool found = false;
  // The table order decides, not the pin's order: a pin offering both MP4V and WMV3 is connected
  // with WMV3.
  for (const GUID& subtype : kCvdSubtypes) {
    if (SUCCEEDED(FindPinMediaTypeBySubtype(video.Get(), subtype, &type))) {
      found = true;
      break;
    }
  }
  if (!found) return E_FAIL;
  hr = ConnectPinToFilterDirect(video.Get(), cvd, &type);
  // The format block filled in by the search is freed whether or not the connection succeeded.
  FreeMediaType(type);
  if (SUCCEEDED(hr)) hr = ConnectFiltersDirect(cvd, target.Get(), nullptr);
  if (FAILED(hr)) return hr;
  // The result is dropped because the video path already stands at this point.
  b.RenderFreeOutputPins(target.Get(), 10);
  return 0;
}

// Tries to feed the renderer without the MPEG-4 decoder, then with it, and otherwise joins the
// decoder to its former neighbour again. Returns 1 if none of the listed decoders is present and 0
// in all other cases, even when reconnecting fails.
HRESULT GraphRoutines::RewireMpeg4Decoder() {
  b.PruneUnconnectedFilters();
  ComPtr<IBaseFilter> decoder;
  for (const GUID* clsid : std::initializer_list<const GUID*>{&kMpeg4DecoderXvid, &CLSID_DIVXDECODER, &kMpeg4DecoderA, &kMpeg4DecoderDivx, &kMpeg4DecoderC})
    if (b.FindFilterByClsid(*clsid, decoder.ReleaseAndGetAddressOf()) == S_OK && decoder) break;
  if (!decoder) return 1;
  ComPtr<IBaseFilter> upstream = FirstPeer(decoder.Get(), PINDIR_INPUT);
  if (!upstream) return 0;
  if (b.FindVideoRenderer(nullptr) != S_OK) ChooseVideoRenderer(1, 0);
  ComPtr<IBaseFilter> target;
  if (b.FindOverlayMixer(target.ReleaseAndGetAddressOf()) != S_OK)
    b.FindVideoRenderer(target.ReleaseAndGetAddressOf());
  if (!target) return 0;
  // The neighbours must be read before the disconnects below, after which the pins no longer know
  // their peers.
  ComPtr<IBaseFilter> downstream = FirstPeer(decoder.Get(), PINDIR_OUTPUT);
  if (!downstream) downstream = target;
  if (auto disconnect = ExternalGraphSteps().disconnectDownstream) disconnect(&b, decoder.Get());
  DisconnectFilterPins(decoder.Get());

  // If this direct connection succeeds, the decoder is left with no connections and the pruning
  // removes it.
  if (SUCCEEDED(ConnectFiltersDirect(upstream.Get(), target.Get(), nullptr))) {
    b.RenderFreeOutputPins(target.Get(), 10);
    b.PruneUnconnectedFilters();
  } else if (SUCCEEDED(ConnectFiltersDirect(upstream.Get(), decoder.Get(), nullptr)) &&
             SUCCEEDED(ConnectFiltersDirect(decoder.Get(), target.Get(), nullptr))) {
    b.RenderFreeOutputPins(target.Get(), 10);
    b.PruneUnconnectedFilters();
  } else {
    ConnectFiltersDirect(decoder.Get(), downstream.Get(), nullptr);
    b.RenderFreeOutputPins(downstream.Get(), 10);
  }
  return 0;
}
