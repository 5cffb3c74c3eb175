// Small fixtures for graph object tests: a fake engine, filters that answer
// chosen interface ids, and a plain graph.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "core/dx_settings.h"
#include "graph/graph_client_callback.h"
#include "graph/graph_engine.h"
#include "media/described_filter.h"
#include "media/media.h"

namespace graphtest {

using lumi::ComPtr;

// The public fields are both the test's input and its record. A getter reads the field that the
// matching setter writes, so a test presets a field, runs the code under test on this engine and
// then reads the field back.
class FakeEngine : public GraphEngine {
 public:
  int32_t mediaType = 0;
  int32_t speakerMode = 0;
  int32_t subpictureOption = 2;
  int32_t decoderOptions[2] = {0, 0};
  int32_t hdDvdWord = 0;
  std::u16string navigatorText;
  IQVGraphCallback2* client = nullptr;
  IUnknown* extension = nullptr;
  const void* host = nullptr;
  int32_t GetMediaType() override { return mediaType; }
  int32_t GetMediaSubtype() override { return 0; }
  int32_t GetSubpictureOption() override { return subpictureOption; }
  // The index is folded onto the two entries by its low bit, so 2 reads entry 0 and 3 reads entry
  // 1, and no index runs out of the array.
  int32_t GetVideoDecoderOption(int32_t i) override { return decoderOptions[i & 1]; }
  const char16_t* GetNavigatorText() override { return navigatorText.c_str(); }
  uint32_t suppressionMask = 0;
  uint32_t GetFilterSuppressionMask() override { return suppressionMask; }
  int32_t GetAudioRendererType() override { return 0; }
  int32_t GetSpeakerMode() override { return speakerMode; }
  void SetSpeakerMode(int32_t mode) override { speakerMode = mode; }
  int32_t GetHdDvdRequestWord() override { return hdDvdWord; }
  void SetHdDvdRequestWord(int32_t word) override { hdDvdWord = word; }
  int32_t audioOutputMode = 0;
  int32_t GetAudioOutputMode() override { return audioOutputMode; }
  int32_t aspectRatioMode = 0;
  int32_t GetAspectRatioMode() override { return aspectRatioMode; }
  int32_t sourceStreamWord = 100;
  int32_t GetSourceStreamWord() override { return sourceStreamWord; }
  void SetSourceStreamWord(int32_t word) override { sourceStreamWord = word; }
  int32_t muteWord = 0;
  int32_t savedVolume = 0;
  // Counts the Play() calls, since Play() changes no other state here.
  int plays = 0;
  void SetMuteWord(int32_t word) override { muteWord = word; }
  int32_t GetSavedVolume() override { return savedVolume; }
  void SetSavedVolume(int32_t volume) override { savedVolume = volume; }
  HRESULT Play() override {
    ++plays;
    return S_OK;
  }
  void SetAudioReconfigured(int32_t) override {}
  // Hands out the address of the field rather than its value, so a caller that keeps the pointer
  // sees a later change to host.
  const void* const* MediaPlayerHostField() override { return &host; }
  CWmpHost* mediaPlayer = nullptr;
  CWmpHost* GetMediaPlayerHost() override { return mediaPlayer; }
  IUnknown* GetPresenterExtension() override {
    // The reference added here belongs to the caller, who must release it; the one held by
    // presenter stays with the engine. With no extension set the result is null.
    if (presenter) presenter->AddRef();
    return presenter.Get();
  }
  // The smart pointer takes its own reference and drops the previous one, so passing null clears
  // the extension.
  void SetPresenterExtension(IUnknown* e) override { presenter = e; }
  ComPtr<IUnknown> presenter;
  std::u16string adapterDescription;
  const char16_t* GetDisplayAdapterDescription() override { return adapterDescription.c_str(); }
  // Either output may be null. The answer is fixed at state 0 and speed 10000, and Play(),
  // Pause(), Run() and PlayForwards() do not change it.
  HRESULT GetPlayState(int32_t, int32_t* state, int32_t* speed) override {
    if (state) *state = 0;
    if (speed) *speed = 10000;
    return S_OK;
  }
  HRESULT Pause() override { return S_OK; }
  HRESULT Run() override { return S_OK; }
  HRESULT GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
  // The output is written in both cases, so with no client set the caller gets null together with
  // E_NOINTERFACE.
  HRESULT GetGraphCallback2(IQVGraphCallback2** callback) override {
    *callback = client;
    return client ? S_OK : E_NOINTERFACE;
  }
  // Follows the pattern of GetGraphCallback2, but a missing extension is reported as E_FAIL, so a
  // test can tell the two apart by the code.
  HRESULT QueryExtension(IUnknown** out) override {
    *out = extension;
    return extension ? S_OK : E_FAIL;
  }
  int32_t mpegSplitterOption = 0;
  int32_t mixingWord = 0;
  int32_t filePlayback = 0;
  uint64_t openKinds = 0;
  int32_t noAudio = 0;
  uint32_t buildFlags = 0;
  int32_t audioPostFilter = 0;
  std::vector<int32_t> playForwards;  // speeds asked for, in order
  // The facets are plain pointers that the engine neither creates nor releases. They start as
  // null, and a test that sets one must keep the object alive for as long as the engine may hand
  // it out.
  IAudioControl* audioControl = nullptr;
  NavigationFacet* navigationFacet = nullptr;
  VideoFacet* videoFacet = nullptr;
  EventFacet* eventFacet = nullptr;
  int32_t GetMpegSplitterOption() override { return mpegSplitterOption; }
  int32_t GetMixingWord() override { return mixingWord; }
  int32_t GetFilePlaybackWord() override { return filePlayback; }
  uint64_t GetOpenKinds() override { return openKinds; }
  int32_t GetNoAudio() override { return noAudio; }
  void SetNoAudio(int32_t flag) override { noAudio = flag; }
  uint32_t GetGraphBuildFlags() override { return buildFlags; }
  // Replaces the whole word instead of merging bits: after 0x0C000001, setting 0x1 leaves 0x1.
  // Code that wants to keep other bits has to read them first.
  HRESULT SetGraphBuildFlags(uint32_t flags) override {
    buildFlags = flags;
    return 0;
  }
  // Appends the speed, so a test can check how often the speed was set and in what order as well
  // as its last value.
  HRESULT PlayForwards(int32_t speed) override {
    playForwards.push_back(speed);
    return 0;
  }
  int32_t GetAudioPostFilterFlag() override { return audioPostFilter; }
  IAudioControl* GetAudioControlFacet() override { return audioControl; }
  NavigationFacet* GetNavigationFacet() override { return navigationFacet; }
  VideoFacet* GetVideoFacet() override { return videoFacet; }
  EventFacet* GetEventFacet() override { return eventFacet; }
  IPLMPlayer* timelinePlayer = nullptr;
  IPLMPlayer* GetTimelinePlayer() override { return timelinePlayer; }
  IMediaInfoEx* information = nullptr;
  IMediaInfoEx* GetInformationAdapter() override { return information; }
};

// A filter answering the given ids (with itself) besides its own.
class IdFilter final : public lumi::DescribedFilter {
 public:
  IdFilter(IUnknown* outer, lumi::FilterDescription d, std::vector<GUID> ids)
      : DescribedFilter(outer, std::move(d)), ids_(std::move(ids)) {}
  DECLARE_IUNKNOWN

 protected:
  // The listed ids are searched before the base class is asked. The pointer returned is the
  // IBaseFilter one whatever id matched, so tests may compare it or use its IUnknown methods, but
  // must not call methods of the interface asked for through it.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    for (const GUID& g : ids_) {
      if (g == iid) {
        *out = static_cast<IBaseFilter*>(this);
        // The caller receives a counted reference, as COM requires of a successful interface
        // query.
        AddRef();
        return S_OK;
      }
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

 private:
  std::vector<GUID> ids_;
};

// Nothing here reports text that does not parse, so callers should pass a well-formed id in
// braces.
inline GUID Id(const char* text) {
  GUID g = GUID_NULL;
  lumi::GuidFromString(text, g);
  return g;
}

// Both directions accept the same video type and subtype, so an output pin made here agrees with
// an input pin made here whatever their names say; a pin named "Audio" still carries the video
// type.
inline lumi::PinDescription Pin(const char16_t* name, PIN_DIRECTION dir) {
  static const GUID kSub = {0x55555555, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  lumi::PinDescription p;
  p.name = name;
  p.direction = dir;
  // An output also offers the type, which gives a connection something to propose; an input has
  // just the accepted list.
  if (dir == PINDIR_OUTPUT) p.offered.emplace_back(MEDIATYPE_Video, kSub, GUID_NULL);
  p.accepted.emplace_back(MEDIATYPE_Video, kSub, GUID_NULL);
  return p;
}

// The class id defaults to GUID_NULL, so a test whose lookup goes by class must pass one. The ids
// are extra interfaces that the filter claims to answer.
inline ComPtr<IBaseFilter> MakeFilter(const std::u16string& name, std::vector<lumi::PinDescription> pins,
                                      std::vector<GUID> ids = {}, const CLSID& clsid = GUID_NULL) {
  ComPtr<IBaseFilter> f;
  // The null outer object means the filter is not aggregated and controls its own lifetime through
  // the returned pointer.
  lumi::NewComObject<IdFilter>(nullptr, IID_IBaseFilter, f.OutVoid(), lumi::FilterDescription{clsid, name, std::move(pins)},
                               std::move(ids));
  return f;
}

// The media layer's own filter of the class (a VMR-9, an EVR ...); null
// when the class is not registered.
inline ComPtr<IBaseFilter> NewSystemFilter(REFCLSID clsid) {
  ComPtr<IBaseFilter> f;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid());
  return f;
}

// The creation result is not passed on; a failure shows as a null pointer, which the test has to
// check itself.
inline ComPtr<IGraphBuilder> NewGraph() {
  ComPtr<IGraphBuilder> g;
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, g.OutVoid());
  return g;
}

// A moniker that binds to one given filter.
class FixedMoniker final : public IMoniker {
 public:
  // Keeps a plain pointer without a reference, so the filter must outlive the moniker.
  explicit FixedMoniker(IBaseFilter* filter) : filter_(filter) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // No reference is added because the counts of this class are constant.
    if (iid == IID_IUnknown || iid == IID_IMoniker) {
      *out = static_cast<IMoniker*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The count is fixed at 1 and Release() deletes nothing, so the object lives as long as the
  // scope or owner that declared it and may sit on the stack.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT IsDirty() override { return E_NOTIMPL; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT GetSizeMax(ULONGLONG*) override { return E_NOTIMPL; }
  // Binding ignores the context and the left moniker and queries the given filter itself. Binding
  // twice therefore reaches the same filter object instead of creating a second one, and an
  // interface the filter lacks fails with the filter's own code.
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** out) override {
    return filter_->QueryInterface(iid, out);
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  HRESULT Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  HRESULT IsEqual(IMoniker*) override { return E_NOTIMPL; }
  HRESULT Hash(DWORD*) override { return E_NOTIMPL; }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  HRESULT Inverse(IMoniker**) override { return E_NOTIMPL; }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  HRESULT IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

 private:
  IBaseFilter* filter_;
};

// Copies the test library `library` (tests/lib, "glintor_sink_module.so")
// into `folder` as `as` ("Glintor.so") and loads it; null when either fails.
HMODULE InstallTestModule(const char* library, const std::string& folder, const char* as);

// Connects the first output pin of `up` to the first input pin of `down`.
HRESULT Link(IGraphBuilder* graph, IBaseFilter* up, const char16_t* outName, IBaseFilter* down);

// Takes the process's settings store away for one scope and gives it back
// however the scope ends.
class NoSettingsStore {
 public:
  // The exchange installs null and returns the store that was in place, so one call both removes
  // and saves it. Nested scopes unwind correctly because the inner one ends first.
  NoSettingsStore() : saved_(GetDXSettingsStore().ExchangeStoreForTesting(nullptr)) {}
  ~NoSettingsStore() { GetDXSettingsStore().ExchangeStoreForTesting(saved_); }
  // Copying is ruled out because a second destructor would put the saved store back again,
  // possibly over one installed in the meantime.
  NoSettingsStore(const NoSettingsStore&) = delete;
  NoSettingsStore& operator=(const NoSettingsStore&) = delete;

 private:
  lumi::ComPtr<IMassStorage> saved_;
};

}  // namespace graphtest
