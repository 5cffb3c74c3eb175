#include "graph/filter_creators.h"

#include <string>

#include "core/dx_settings.h"
#include "core/filter_catalogue.h"
#include "graph/engine_filter_interfaces.h"
#include "graph/graph_enumerators.h"
#include "graph/graph_ids.h"
#include "graph/graph_object.h"
#include "registry/registry.h"
#include "types/text.h"

using lumi::ComPtr;

namespace {

template <typename I>
ComPtr<I> Ask(IUnknown* object, const char* iidText) {
  ComPtr<I> itf;
  if (object) object->QueryInterface(GraphIdFromText(iidText), itf.OutVoid());
  return itf;
}

constexpr const char* kDecoderRequestId = "{E972830F-9A57-49D4-90A0-D3D289C71CF2}";

HRESULT Request(IDecoderRequest* r, uint32_t id, uint32_t* value) {
  uint32_t result = 0;
  return r->Request(id, value, value ? 4 : 0, nullptr, 0, &result);
}

HRESULT Request(IDecoderRequest* r, uint32_t id, uint32_t value) { return Request(r, id, &value); }

void WriteUserDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  const std::string root = GetSettingsRegistryRoot();
  if (RegCreateKeyExA(HKEY_CURRENT_USER, root.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0) return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

HRESULT Make(TGraph* graph, REFCLSID clsid, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  return CreateFilterInstance(graph, clsid, filter);
}

using Configure = HRESULT (*)(TGraph*, IBaseFilter*);
HRESULT MakeAndConfigure(TGraph* graph, REFCLSID clsid, IBaseFilter** filter, Configure configure) {
  HRESULT hr = Make(graph, clsid, filter);
  if (FAILED(hr)) return hr;
  return configure(graph, *filter);
}

HRESULT ConfigureSourcePlayer(TGraph* graph, IBaseFilter* filter) {
  auto player = Ask<ISourcePlayer>(filter, "{BEE8197C-D04A-4497-B5A6-DA697705CCD1}");
  if (!player) return S_FALSE;
  ComPtr<IUnknown> extension;
  HRESULT hr = graph && graph->engine ? graph->engine->QueryExtension(extension.ReleaseAndGetAddressOf()) : E_FAIL;
  if (FAILED(hr)) return hr;
  hr = S_OK;
  if (FAILED(player->SetExtension(extension.Get()))) hr = S_FALSE;
  ComPtr<IMassStorage> store;
  if (SUCCEEDED(GetDXSettingsReader(store.ReleaseAndGetAddressOf())) && store)
    player->Set(9, reinterpret_cast<uintptr_t>(store.Get()), 0);
  const std::u16string root = lumi::Utf8ToUtf16(GetSettingsRegistryRoot());
  if (FAILED(player->Set(3, reinterpret_cast<uintptr_t>(root.c_str()), 0))) hr = S_FALSE;
  return hr;
}

}  // namespace

HRESULT ConfigureVideoDecoder(TGraph* graph, IBaseFilter* filter) {
  if (auto root = Ask<IDecoderSettingsRoot>(filter, "{F4A7B79D-4473-4C4F-8F26-E240BFEDB72A}"))
    root->SetSettingsRoot(GetSettingsRegistryRoot().c_str());
  auto r = Ask<IDecoderRequest>(filter, kDecoderRequestId);
  if (!r) return S_OK;
  Request(r.Get(), 2, nullptr);
  Request(r.Get(), 7, nullptr);
  Request(r.Get(), 43, 1u);
  WriteUserDword("NuvaroPluginOn", 0);
  Request(r.Get(), 9, GetUIUseHVA() != 0 ? 1u : 2u);
  Request(r.Get(), 4098, 1u);
  int32_t subpicture = graph && graph->engine ? graph->engine->GetSubpictureOption() : 2;
  if (GetDXSetting("DX_RejectSPPin", 0) != 0) subpicture = 0;
  Request(r.Get(), 13, static_cast<uint32_t>(subpicture));
  Request(r.Get(), 4099, 445u);
  const int32_t dts = GetDXSetting("HDD_SUPPORTDTS", 0);
  if (dts != 0 && dts != 10000) Request(r.Get(), 40961, static_cast<uint32_t>(dts));
  if (graph && graph->engine) {
    const int32_t first = graph->engine->GetVideoDecoderOption(0);
    const int32_t second = graph->engine->GetVideoDecoderOption(1);
    if (first != 0 && second != 0) {
      Request(r.Get(), 29, static_cast<uint32_t>(first));
      Request(r.Get(), 24, static_cast<uint32_t>(second));
    }
  }
  return S_OK;
}

HRESULT ConfigureAudioDecoder(TGraph* graph, IBaseFilter* filter) {
  auto audio = Ask<IAudioDecoderControl>(filter, "{66AA0EC6-10E5-494C-AE9B-5541264CE597}");
  if (!audio) return S_OK;
  audio->SetModeWord(0xFFFF0000u);
  audio->SetSettingsRoot(GetSettingsRegistryRoot().c_str());
  const int32_t mode = graph && graph->engine ? graph->engine->GetSpeakerMode() : 0;
  if (mode == 4 || mode == 0x80000 || mode == 0x100000) audio->SetModeWord(static_cast<uint32_t>(mode));
  return S_OK;
}

HRESULT ConfigureAudioEffect(TGraph*, IBaseFilter* filter) {
  if (auto fx = Ask<IAudioEffectControl>(filter, "{0FD3847A-D1ED-4233-A927-C6E5227A33FB}"))
    fx->SetSettingsRoot(GetSettingsRegistryRoot().c_str());
  return S_OK;
}

HRESULT CreateDvdNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVNAVX, filter);
  if (FAILED(hr)) return hr;
  auto nav = Ask<INavigatorRequest>(*filter, "{0B865B8A-ABCA-4CC0-B714-E26C5E28071B}");
  if (!nav || FAILED(nav->SetSettingsRoot(GetSettingsRegistryRoot().c_str()))) return S_FALSE;
  return S_OK;
}

HRESULT CreateHdDvdNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVHDDVDNAV, filter);
  if (FAILED(hr)) return hr;
  auto nav = Ask<IHdDvdNavigator>(*filter, "{CF171977-8388-4F1B-85F6-742C0E04C4A5}");
  if (!nav) return S_OK;
  uint32_t value = 445;
  nav->Request(4099, &value, 4, nullptr, 0, nullptr);
  value = static_cast<uint32_t>(graph && graph->engine ? graph->engine->GetHdDvdRequestWord() : 0);
  nav->Request(4101, &value, 4, nullptr, 0, nullptr);
  ComPtr<IUnknown> extension;
  hr = graph && graph->engine ? graph->engine->QueryExtension(extension.ReleaseAndGetAddressOf()) : E_FAIL;
  if (FAILED(hr)) return hr;
  nav->SetExtension(extension.Get());
  nav->SetSettingsRoot(GetSettingsRegistryRoot().c_str());
  ComPtr<IMassStorage> store;
  if (SUCCEEDED(GetDXSettingsReader(store.ReleaseAndGetAddressOf())) && store)
    nav->Request(4102, store.Get(), 0, nullptr, 0, nullptr);  // the store itself, size 0
  const char16_t* text = graph && graph->engine ? graph->engine->GetNavigatorText() : nullptr;
  if (text && *text) nav->SetNavigatorText(text);
  return S_OK;
}

HRESULT CreateBdRomNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVBDROMNAV, filter);
  if (FAILED(hr)) return hr;
  return ConfigureSourcePlayer(graph, *filter);
}

HRESULT CreateAvchdNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVAVCHDNAV, filter);
  if (FAILED(hr)) return hr;
  return ConfigureSourcePlayer(graph, *filter);
}

HRESULT CreateBdReNavigator(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVBDRENAV, filter);
  if (FAILED(hr)) return hr;
  auto nav = Ask<IBdReNavigator>(*filter, "{0B84BDD6-9C55-43ED-BBAB-75D5C6008687}");
  if (!nav) return S_FALSE;
  ComPtr<IUnknown> extension;
  hr = graph && graph->engine ? graph->engine->QueryExtension(extension.ReleaseAndGetAddressOf()) : E_FAIL;
  if (FAILED(hr)) return hr;
  hr = S_OK;
  if (FAILED(nav->SetExtension(extension.Get()))) hr = S_FALSE;
  ComPtr<IMassStorage> store;
  if (SUCCEEDED(GetDXSettingsReader(store.ReleaseAndGetAddressOf())) && store)
    nav->Set(3, reinterpret_cast<uintptr_t>(store.Get()), 0);
  const std::u16string root = lumi::Utf8ToUtf16(GetSettingsRegistryRoot());
  if (FAILED(nav->Set(7, reinterpret_cast<uintptr_t>(root.c_str()), 0))) hr = S_FALSE;
  return hr;
}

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
  HRESULT hr = Make(graph, CLSID_QVUNIDEC, filter);
  if (FAILED(hr)) return hr;
  const int32_t rejected = GetDXSetting("DX_BRCMDecRejectedFormat", 0);
  if (auto f = Ask<IUniDecoderFormats>(*filter, "{B516372B-ED15-4505-872C-6B62FB500CCC}")) {
    f->SetFormat6((rejected & 1) ? 0 : 1);
    f->SetFormat3((rejected & 2) ? 0 : 1);
    f->SetFormat9((rejected & 4) ? 0 : 1);
  }
  if (auto f2 = Ask<IUniDecoderFormats2>(*filter, "{18E2E93D-F4F7-4085-A14A-016988389C39}")) f2->SetFormat6(0);
  return ConfigureVideoDecoder(graph, *filter);
}

HRESULT CreateGlintorFilter(TGraph* graph, IBaseFilter** filter) {
  HRESULT hr = Make(graph, CLSID_QVGLINTOR, filter);
  if (FAILED(hr)) return hr;
  ComPtr<IMassStorage> store;
  if (FAILED(GetDXSettingsReader(store.ReleaseAndGetAddressOf())) || !store) return E_FAIL;
  ComPtr<IMediaEventSink> sink;
  if (FAILED((*filter)->QueryInterface(IID_IMediaEventSink, sink.OutVoid())) || !sink) return S_OK;
  return sink->Notify(16, reinterpret_cast<LONG_PTR>(store.Get()), 0);
}

FilterCreator CacheCreatorFor(REFCLSID clsid) {
  const struct {
    const GUID* clsid;
    FilterCreator creator;
  } table[] = {
      {&CLSID_QVNAVX, CreateDvdNavigator},       {&CLSID_QVHDDVDNAV, CreateHdDvdNavigator},
      {&CLSID_QVBDROMNAV, CreateBdRomNavigator}, {&CLSID_QVBDRENAV, CreateBdReNavigator},
      {&CLSID_QVAVCHDNAV, CreateAvchdNavigator}, {&CLSID_QVVSD, CreateVsdDecoder},
      {&CLSID_QVH264DEC, CreateH264Decoder},     {&CLSID_QVVC1DEC, CreateVc1Decoder},
      {&CLSID_QVAUD, CreateAudioDecoder},        {&CLSID_QVAUDFX, CreateAudioEffect},
      {&CLSID_QVGLINTOR, CreateGlintorFilter},
  };
  for (const auto& row : table)
    if (*row.clsid == clsid) return row.creator;
  return nullptr;
}

HRESULT SupportsInterface(IUnknown* object, REFIID iid) {
  if (!object) return E_POINTER;
  ComPtr<IUnknown> itf;
  return object->QueryInterface(iid, itf.OutVoid());
}

bool HasRendererInterface(IUnknown* object) { return object && SupportsInterface(object, IID_IEVRFilterConfig) == S_OK; }

bool IsVideoRendererFilter(IUnknown* object) {
  if (!object) return false;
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
  if (peer) peer->Release();
  return hr != VFW_E_NOT_CONNECTED;
}
