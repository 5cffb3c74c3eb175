/*
 * Creates the navigators, decoders and effects by class and hands them their start-up settings
 * through private interfaces. The two lookups at the end map a class to its creator through one
 * table; a creator makes the filter through the factory, then asks it for its control interface
 * and sends the settings. Values come from the settings store, the settings registry root and the
 * graph's engine, and creation has to succeed before any configuration runs. Most configuration
 * refusals are ignored or softened to S_FALSE, but a missing engine extension is a real failure. A
 * few small interface and pin queries close the code.
 */
#include "graph/filter_creators.h"

#include <string>

#include "core/dx_settings.h"
#include "core/filter_catalogue.h"
#include "graph/private_interfaces.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_object.h"
#include "registry/registry.h"
#include "types/text.h"

using lumi::CallPrivate;
using lumi::ComPtr;
namespace priv = lumi::priv;

namespace {

// The object's private interface `iid`, or null.
ComPtr<IUnknown> Ask(IUnknown* object, const GUID& iid) {
  ComPtr<IUnknown> itf;
  // Any answer but S_OK counts as a missing interface, even another success code, and whatever was
  // stored is let go.
  if (lumi::QueryPrivate(object, iid, itf) != S_OK) itf.Reset();
  return itf;
}

// Decoder request with a 4-byte value (or none); the result word is not
// used.
HRESULT Request(IUnknown* r, uint32_t id, uint32_t* value) {
  uint32_t result = 0;
  // A null value is sent with size 0, which is how requests without data, such as 2 and 7, are
  // made.
  return CallPrivate<priv::DecoderRequest::Request>(r, id, static_cast<void*>(value), value ? 4u : 0u,
                                                    static_cast<void*>(nullptr), 0u, &result);
}

// Lets callers pass a literal: the parameter gives it an address for the length of the call. A
// nullptr argument still selects the pointer overload above.
HRESULT Request(IUnknown* r, uint32_t id, uint32_t value) { return Request(r, id, &value); }

HRESULT HdRequest(IUnknown* nav, uint32_t id, void* data, uint32_t size) {
  return CallPrivate<priv::HdDvdNavigator::Request>(nav, id, data, size, static_cast<void*>(nullptr), 0u,
                                                    static_cast<uint32_t*>(nullptr));
}

void WriteUserDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  const std::string root = GetSettingsRegistryRoot();
  // Creates the key under the settings root if it does not exist yet. If that fails, the value is
  // silently left unwritten.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0) return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

HRESULT Make(TGraph* graph, REFCLSID clsid, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  return CreateFilterInstance(graph, clsid, filter);
}

using Configure = HRESULT (*)(TGraph*, IBaseFilter*);
// The configuration runs only on a filter that was really made, and its result becomes the
// creator's result.
HRESULT MakeAndConfigure(TGraph* graph, REFCLSID clsid, IBaseFilter** filter, Configure configure) {
  HRESULT hr = Make(graph, clsid, filter);
  if (FAILED(hr)) return hr;
  return configure(graph, *filter);
}

// The engine keeps the extension's reference: the caller gets none.
HRESULT EngineExtension(TGraph* graph, IUnknown*& extension) {
  // Cleared first, so the caller holds null after any failure. A missing graph or engine gives
  // E_FAIL.
  extension = nullptr;
  return graph && graph->engine ? graph->engine->QueryExtension(&extension) : E_FAIL;
}

// The BD-ROM / AVCHD and BD-RE navigators take the same three settings
// through their own interfaces (extension, store, settings root as text).
template <typename SetExtension, typename Set>
HRESULT ConfigurePlayer(TGraph* graph, IBaseFilter* filter, const GUID& iid, uint32_t storeId, uint32_t rootId) {
  auto player = Ask(filter, iid);
  // A filter without the interface stays usable but unconfigured, which S_FALSE reports.
  if (!player) return S_FALSE;
  IUnknown* extension = nullptr;
  HRESULT hr = EngineExtension(graph, extension);
  // Unlike the refusals below, a missing extension ends the configuration with a failure code, and
  // neither store nor root is sent.
  if (FAILED(hr)) return hr;
  hr = S_OK;
  if (FAILED(CallPrivate<SetExtension>(player.Get(), extension))) hr = S_FALSE;
  IMassStorage* store = nullptr;  // the store keeps its reference
  // The store is optional: without it the step is skipped and the result stays as it was.
  if (SUCCEEDED(GetDXSettingsReader(&store)) && store)
    CallPrivate<Set>(player.Get(), storeId, reinterpret_cast<uintptr_t>(store), uintptr_t{0});
  // The text needs a named variable because its pointer is passed as a plain integer and must stay
  // valid until Set returns.
  const std::u16string root = lumi::Utf8ToUtf16(GetSettingsRegistryRoot());
  if (FAILED(CallPrivate<Set>(player.Get(), rootId, reinterpret_cast<uintptr_t>(root.c_str()), uintptr_t{0})))
    hr = S_FALSE;
  return hr;
}

}  // namespace

// Sends a fixed series of numbered requests, with some values taken from settings and the engine.
// It returns S_OK in every case, since the result of each request is dropped and a filter without
// the request interface is accepted too.
HRESULT ConfigureVideoDecoder(TGraph* graph, IBaseFilter* filter) {
  if (auto root = Ask(filter, priv::DecoderSettingsRoot::kIid))
    CallPrivate<priv::DecoderSettingsRoot::SetSettingsRoot>(root.Get(), GetSettingsRegistryRoot().c_str());
  auto r = Ask(filter, priv::DecoderRequest::kIid);
  if (!r) return S_OK;
  Request(r.Get(), 2, nullptr);
  Request(r.Get(), 7, nullptr);
  Request(r.Get(), 43, 1u);
  WriteUserDword("NuvaroPluginOn", 0);
  // The request takes 1 for acceleration on and 2 for off, so the setting can't be passed through
  // as it is.
  Request(r.Get(), 9, GetUIUseHVA() != 0 ? 1u : 2u);
  Request(r.Get(), 4098, 1u);
  int32_t subpicture = graph && graph->engine ? graph->engine->GetSubpictureOption() : 2;
  // The setting overrides both the engine's option and the default of 2 used without an engine.
  if (GetDXSetting("DX_RejectSPPin", 0) != 0) subpicture = 0;
  Request(r.Get(), 13, static_cast<uint32_t>(subpicture));
  Request(r.Get(), 4099, 445u);
  const int32_t dts = GetDXSetting("HDD_SUPPORTDTS", 0);
  // Both 0 and 10000 mean that nothing is sent; any other value, such as 1, goes to the decoder
  // unchanged.
  if (dts != 0 && dts != 10000) Request(r.Get(), 40961, static_cast<uint32_t>(dts));
  if (graph && graph->engine) {
    const int32_t first = graph->engine->GetVideoDecoderOption(0);
    const int32_t second = graph->engine->GetVideoDecoderOption(1);
    // The two options go together: if the engine gives 3 and 0, neither request is sent.
    if (first != 0 && second != 0) {
      Request(r.Get(), 29, static_cast<uint32_t>(first));
      Request(r.Get(), 24, static_cast<uint32_t>(second));
    }
  }
  return S_OK;
}

HRESULT ConfigureAudioDecoder(TGraph* graph, IBaseFilter* filter) {
  auto audio = Ask(filter, priv::AudioDecoderControl::kIid);
  if (!audio) return S_OK;
  // The general word goes first so that a specific speaker mode below is the last one the decoder
  // receives.
  CallPrivate<priv::AudioDecoderControl::SetModeWord>(audio.Get(), 0xFFFF0000u);
  CallPrivate<priv::AudioDecoderControl::SetSettingsRoot>(audio.Get(), GetSettingsRegistryRoot().c_str());
  const int32_t mode = graph && graph->engine ? graph->engine->GetSpeakerMode() : 0;
  // Only these three modes are passed on. With mode 2, for example, or without an engine, the
  // first word is the only one sent.
  if (mode == 4 || mode == 0x80000 || mode == 0x100000)
    CallPrivate<priv::AudioDecoderControl::SetModeWord>(audio.Get(), static_cast<uint32_t>(mode));
  return S_OK;
}

HRESULT ConfigureAudioEffect(TGraph*, IBaseFilter* filter) {
  if (auto fx = Ask(filter, priv::AudioEffectControl::kIid))
    CallPrivate<priv::AudioEffectControl::SetSettingsRoot>(fx.Get(), GetSettingsRegistryRoot().c_str());
  return S_OK;
}

HRESULT CreateDvdNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVNAVX, filter);
  if (FAILED(hr)) return hr;
  auto nav = Ask(*filter, priv::NavigatorRequest::kIid);
  // A missing interface and a refused settings root both end in S_FALSE, so the caller can't tell
  // them apart but still has the filter.
  if (!nav || FAILED(CallPrivate<priv::NavigatorRequest::SetSettingsRoot>(nav.Get(), GetSettingsRegistryRoot().c_str())))
    return S_FALSE;
  return S_OK;
}

// The order matters for failures: both number requests are sent before the extension is fetched,
// so without an engine the navigator has received 445 and 0 when E_FAIL is returned. Extension,
// settings root, store and text are then left out.
HRESULT CreateHdDvdNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVHDDVDNAV, filter);
  if (FAILED(hr)) return hr;
  auto nav = Ask(*filter, priv::HdDvdNavigator::kIid);
  if (!nav) return S_OK;
  uint32_t value = 445;
  HdRequest(nav.Get(), 4099, &value, 4);
  value = static_cast<uint32_t>(graph && graph->engine ? graph->engine->GetHdDvdRequestWord() : 0);
  HdRequest(nav.Get(), 4101, &value, 4);
  IUnknown* extension = nullptr;
  hr = EngineExtension(graph, extension);
  if (FAILED(hr)) return hr;
  CallPrivate<priv::HdDvdNavigator::SetExtension>(nav.Get(), extension);
  CallPrivate<priv::HdDvdNavigator::SetSettingsRoot>(nav.Get(), GetSettingsRegistryRoot().c_str());
  IMassStorage* store = nullptr;  // the store keeps its reference
  if (SUCCEEDED(GetDXSettingsReader(&store)) && store)
    HdRequest(nav.Get(), 4102, store, 0);  // the store itself, size 0
  const char16_t* text = graph && graph->engine ? graph->engine->GetNavigatorText() : nullptr;
  // Null and empty texts are both held back, so the navigator keeps whatever it had.
  if (text && *text) CallPrivate<priv::HdDvdNavigator::SetNavigatorText>(nav.Get(), text);
  return S_OK;
}

HRESULT CreateBdRomNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVBDROMNAV, filter);
  if (FAILED(hr)) return hr;
  // The last two numbers are the setting ids on this interface: 9 for the store and 3 for the
  // settings root.
  return ConfigurePlayer<priv::SourcePlayer::SetExtension, priv::SourcePlayer::Set>(graph, *filter,
                                                                                   priv::SourcePlayer::kIid, 9, 3);
}

HRESULT CreateAvchdNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVAVCHDNAV, filter);
  if (FAILED(hr)) return hr;
  // Same interface and ids as the BD-ROM navigator; only the class differs.
  return ConfigurePlayer<priv::SourcePlayer::SetExtension, priv::SourcePlayer::Set>(graph, *filter,
                                                                                   priv::SourcePlayer::kIid, 9, 3);
}

HRESULT CreateBdReNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVBDRENAV, filter);
  if (FAILED(hr)) return hr;
  // Here the store is setting 3 and the settings root is 7. On the other player interface 3 is the
  // root, so the ids must not be swapped between the two.
  return ConfigurePlayer<priv::BdReNavigator::SetExtension, priv::BdReNavigator::Set>(graph, *filter,
                                                                                     priv::BdReNavigator::kIid, 3, 7);
}

// This creator and the following video ones differ only in class; their settings all come from
// ConfigureVideoDecoder.
HRESULT CreateVsdDecoder(TGraph* g, IBaseFilter** f) { return MakeAndConfigure(g, CLSID_QVVSD, f, ConfigureVideoDecoder); }
HRESULT CreateH264Decoder(TGraph* g, IBaseFilter** f) {
  return MakeAndConfigure(g, CLSID_QVH264DEC, f, ConfigureVideoDecoder);
}
HRESULT CreateVc1Decoder(TGraph* g, IBaseFilter** f) {
  return MakeAndConfigure(g, CLSID_QVVC1DEC, f, ConfigureVideoDecoder);
}
HRESULT CreateAltVideoDecoder(TGraph* g, IBaseFilter** f) {
  return MakeAndConfigure(g, CLSID_QVDECODER_EXTRA, f, ConfigureVideoDecoder);
}
HRESULT CreateCvdDecoder(TGraph* g, IBaseFilter** f) { return MakeAndConfigure(g, CLSID_QVCVD, f, ConfigureVideoDecoder); }
HRESULT CreateAudioDecoder(TGraph* g, IBaseFilter** f) { return MakeAndConfigure(g, CLSID_QVAUD, f, ConfigureAudioDecoder); }
HRESULT CreateAudioEffect(TGraph* g, IBaseFilter** f) { return MakeAndConfigure(g, CLSID_QVAUDFX, f, ConfigureAudioEffect); }

HRESULT CreateUniDecoder(TGraph* graph, IBaseFilter** filter) {
  // Makes this class even when the lookup was for CLSID_HDTR_QVUNIDEC, whose table row leads here
  // as well.
  HRESULT hr = Make(graph, CLSID_QVUNIDEC, filter);
  if (FAILED(hr)) return hr;
  const int32_t rejected = GetDXSetting("DX_BRCMDecRejectedFormat", 0);
  if (auto f = Ask(*filter, priv::UniDecoderFormats::kIid)) {
    // Each set bit in the setting turns one format off. A value of 5 has bits 1 and 4 set, so
    // formats 6 and 9 get 0 while format 3 gets 1.
    CallPrivate<priv::UniDecoderFormats::SetFormat6>(f.Get(), (rejected & 1) ? 0 : 1);
    CallPrivate<priv::UniDecoderFormats::SetFormat3>(f.Get(), (rejected & 2) ? 0 : 1);
    CallPrivate<priv::UniDecoderFormats::SetFormat9>(f.Get(), (rejected & 4) ? 0 : 1);
  }
  if (auto f2 = Ask(*filter, priv::UniDecoderFormats2::kIid)) CallPrivate<priv::UniDecoderFormats2::SetFormat6>(f2.Get(), 0);
  return ConfigureVideoDecoder(graph, *filter);
}

HRESULT CreateGlintorFilter(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVGLINTOR, filter);
  if (FAILED(hr)) return hr;
  IMassStorage* store = nullptr;  // the store keeps its reference
  // The filter has been made by now, so on this failure the caller still owns it in *filter.
  if (FAILED(GetDXSettingsReader(&store)) || !store) return E_FAIL;
  ComPtr<IMediaEventSink> sink;
  if (FAILED((*filter)->QueryInterface(IID_IMediaEventSink, sink.OutVoid())) || !sink) return S_OK;
  // The store travels as a pointer in the first event parameter of code 16, and the sink's answer
  // becomes the creator's result.
  return sink->Notify(16, reinterpret_cast<LONG_PTR>(store), 0);
}

namespace {

// The classes with a creator of their own, in the order they are compared;
// `cached` marks those the filter cache also makes through their creator.
struct CreatorRow {
  const GUID* clsid;
  FilterCreator creator;
  // False hides the row from CacheCreatorFor, while InsertCreatorFor still finds it.
  bool cached;
};
const CreatorRow kCreators[] = {
    {&CLSID_QVNAVX, CreateDvdNavigator, true},
    {&CLSID_QVHDDVDNAV, CreateHdDvdNavigator, true},
    {&CLSID_QVBDROMNAV, CreateBdRomNavigator, true},
    {&CLSID_QVBDRENAV, CreateBdReNavigator, true},
    {&CLSID_QVAVCHDNAV, CreateAvchdNavigator, true},
    {&CLSID_QVVSD, CreateVsdDecoder, true},
    {&CLSID_QVH264DEC, CreateH264Decoder, true},
    {&CLSID_QVVC1DEC, CreateVc1Decoder, true},
    {&CLSID_HDTR_QVUNIDEC, CreateUniDecoder, false},
    {&CLSID_QVUNIDEC, CreateUniDecoder, false},
    {&CLSID_QVAUD, CreateAudioDecoder, true},
    {&CLSID_QVAUDFX, CreateAudioEffect, true},
    {&CLSID_QVGLINTOR, CreateGlintorFilter, true},
    {&CLSID_QVDECODER_EXTRA, CreateAltVideoDecoder, false},
    {&CLSID_QVCVD, CreateCvdDecoder, false},
};

// With `cache_only`, a matching row that is not cached is passed over. For CLSID_QVCVD the
// insertion lookup gives CreateCvdDecoder and the cache lookup gives null.
FilterCreator CreatorFor(REFCLSID clsid, bool cache_only) {
  for (const CreatorRow& row : kCreators)
    if (*row.clsid == clsid && (row.cached || !cache_only)) return row.creator;
  return nullptr;
}

}  // namespace

FilterCreator CacheCreatorFor(REFCLSID clsid) { return CreatorFor(clsid, true); }

FilterCreator InsertCreatorFor(REFCLSID clsid) { return CreatorFor(clsid, false); }

HRESULT SupportsInterface(IUnknown* object, REFIID iid) {
  if (!object) return E_POINTER;
  ComPtr<IUnknown> itf;
  // Only the answer matters: the reference obtained is released when `itf` goes out of scope.
  return object->QueryInterface(iid, itf.OutVoid());
}

bool HasRendererInterface(IUnknown* object) { return object && SupportsInterface(object, IID_IEVRFilterConfig) == S_OK; }

bool IsVideoRendererFilter(IUnknown* object) {
  if (!object) return false;
  // One of the three interfaces is enough, and the later ones are asked for only if the earlier
  // are missing.
  return SupportsInterface(object, IID_IBasicVideo) == S_OK ||
         SupportsInterface(object, IID_IVMRSurfaceAllocatorNotify) == S_OK ||
         SupportsInterface(object, IID_IVMRSurfaceAllocatorNotify9) == S_OK;
}

int PinOffersMajorType(IPin* pin, REFGUID majorType) {
  for (MediaTypeEnumerator e(pin); !e.end; e.Next())
    if (e.current && e.current->majortype == majorType) return 1;
  return 0;
}

int PinOffersSubtype(IPin* pin, REFGUID subtype) {
  for (MediaTypeEnumerator e(pin); !e.end; e.Next())
    if (e.current && e.current->subtype == subtype) return 1;
  return 0;
}

bool PinConnectionExists(IPin* pin) {
  if (!pin) return false;
  IPin* peer = nullptr;
  const HRESULT hr = pin->ConnectedTo(&peer);
  // ConnectedTo hands out a reference to the peer, which must be released even though only the
  // result is used.
  if (peer) peer->Release();
  return hr != VFW_E_NOT_CONNECTED;
}
