// Primary-interface slots that decide something of their own: close, the
// play state, pause, the media type, the version record and the interface
// accessor.
#include <cmath>
#include <cstring>

#include "core/cmmapi.h"
#include "core/component_facets.h"
#include "core/dx_settings.h"
#include "core/engine_helpers.h"
#include "com/com_runtime.h"
#include "core/registry_helpers.h"
#include "graph/audio_capture_graph.h"
#include "graph/private_interfaces.h"
#include "graph/graph_builder.h"
#include "graph/graph_ids.h"
#include "media/media_types.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_interfaces.h"
#include "media/media_errors.h"
#include "sync/clock.h"
#include "types/hresult.h"

namespace {

// Pause waits for the graph at most this long, in 100 ms state queries.
constexpr uint64_t kPauseBoundMs = 5000;
// One value serves as both the wait given to GetState and the sleep between polls, so a round of
// Pause takes about 100 ms and the 5000 ms bound allows roughly 50 rounds.
constexpr LONG kPauseQueryMs = 100;
constexpr const char* kProductKey = "SOFTWARE\\Mirelon\\Kinetra";

// The pointer is nulled before Release runs, so code called back during the release already finds
// it gone, and a second call on the same pointer does nothing.
template <class T>
void ReleaseInto(T*& pointer) {
  if (pointer) std::exchange(pointer, nullptr)->Release();
}

// max_chars leaves out the terminator, so a field needs max_chars + 1 bytes: 15 characters at
// offset 52 end with the zero at byte 67, just before the field at 68. Bytes after the terminator
// keep their old content.
void WriteText(uint8_t* record, size_t offset, const char* text, size_t max_chars) {
  const size_t length = std::min(std::strlen(text), max_chars);
  std::memcpy(record + offset, text, length);
  record[offset + length] = 0;
}

// The graph's play state and speed, out of line: the media-player path,
// which the client polls every 10 ms, then saves none of the registers
// this one needs.
__attribute__((noinline)) HRESULT GraphPlayState(CMMAPI& engine, uint32_t timeout_ms, int32_t* state,
                                                 int32_t* speed_out) {
  // Frame stepping sets trickMute, and the client is to see that as paused at speed 0 whatever the
  // graph would report, so the graph is not asked.
  if (engine.trickMute) {
    if (state) *state = State_Paused;
    if (speed_out) *speed_out = 0;
    return 0;
  }
  if (state) *state = State_Stopped;
  if (speed_out) *speed_out = 0;
  if (!engine.graphMediaControl) return 1;
  OAFilterState current = State_Stopped;
  const HRESULT hr = engine.graphMediaControl->GetState(static_cast<LONG>(timeout_ms), &current);
  if (state) *state = current;
  // Speed is worked out for a running graph alone; otherwise it stays 0. An intermediate state is
  // a success code and goes back to the caller as it is.
  if (FAILED(hr) || !speed_out || current != State_Running) return hr;
  TQVGraphBuilder* builder = engine.graphBuilder.get();
  if (engine.mediaType == MEDIA_TYPE_HDDVD) {
    IUnknown* raw = nullptr;
    HRESULT info_hr = builder ? builder->QueryGraphInterface(lumi::priv::HdDvdNavigatorInfo::kIid, reinterpret_cast<void**>(&raw))
                              : E_NOINTERFACE;
    if (FAILED(info_hr) || !raw) return FAILED(info_hr) ? info_hr : E_NOINTERFACE;
    int32_t words[2] = {0, 0};
    info_hr = lumi::CallPrivate<lumi::priv::HdDvdNavigatorInfo::GetPlayerWords>(raw, words);
    // When the second word is 2, the player's own state replaces the graph's, both for the caller
    // and for the running check below.
    if (SUCCEEDED(info_hr) && words[1] == 2) {
      int32_t playerState = 0;
      info_hr = lumi::CallPrivate<lumi::priv::HdDvdNavigatorInfo::GetPlayerState>(raw, &playerState);
      if (SUCCEEDED(info_hr)) {
        current = playerState;
        if (state) *state = playerState;
      }
    }
    raw->Release();
    if (FAILED(info_hr)) return info_hr;
    if (current != State_Running) return 0;
  }
  double rate = 1.0;
  if (auto* info = dynamic_cast<CNullMediaInfo*>(engine.mediaInfo.get())) info->GetRate(&rate);
  float factor = 1.0f;
  IUnknown* rateRaw = nullptr;
  // In mode 3 the navigator can run at 1.0 while the audio decoder stretches (see TimeStretch), so
  // the real speed is the product: 1.0 times a factor of 1.5 gives 15000. Otherwise factor goes
  // back to 1.0, because the stateWord branch below multiplies by it too.
  if (builder && SUCCEEDED(builder->QueryGraphInterface(lumi::priv::AudioDecoderRate::kIid, reinterpret_cast<void**>(&rateRaw))) &&
      rateRaw) {
    IUnknown* rateControl = rateRaw;
    int32_t mode = 0;
    if (SUCCEEDED(lumi::CallPrivate<lumi::priv::AudioDecoderRate::GetMode>(rateControl, &mode)) && mode == 3 && SUCCEEDED(lumi::CallPrivate<lumi::priv::AudioDecoderRate::GetStretchFactor>(rateControl, &factor)))
      rate *= factor;
    else
      factor = 1.0f;
    rateRaw->Release();
  }
  // Speeds are reported in ten-thousandths, 10000 being normal. The value is clamped before the
  // cast, since converting an out-of-range double to an integer is undefined in C++; NaN becomes
  // 0.
  const double scaled = rate * 10000.0;
  *speed_out = std::isnan(scaled) ? 0 : static_cast<int32_t>(std::fmax(std::fmin(scaled, 2147483647.0), -2147483648.0));
  // SetRateInternal swaps 1.0 for the HDD_Rate setting on this media type, so a reading within 4
  // of the setting is turned back: with a setting of 9990, 9989 is reported as 10000.
  if (engine.mediaType == MEDIA_TYPE_HDDVD && *speed_out > 0) {
    const int32_t hddRate = GetDXSetting("HDD_Rate", 0);
    if (hddRate != 0 && std::abs(*speed_out - hddRate) <= 4) *speed_out = 10000;
  }
  if (builder && builder->stateWord == 4) *speed_out = static_cast<int32_t>(engine.speed * factor);
  return hr;
}

}  // namespace

HRESULT CMMAPI::GetMediaType(int32_t* type, int32_t* subtype) {
  if (type) *type = mediaType;
  if (subtype) *subtype = mediaSubtype;
  return 0;
}

HRESULT CMMAPI::SetGraphBuildFlags(uint32_t flags) {
  buildFlags = flags;
  return 0;
}

HRESULT CMMAPI::SetRegistryBase(const char* root) {
  if (!root) return E_POINTER;
  // The leading :: picks the free function; without it the call would find this member and
  // recurse.
  const HRESULT hr = ::SetRegistryBase(root);
  if (FAILED(hr)) return hr;  // a refused root changes nothing
  // strncpy writes no terminator when root fills the buffer, so the next line sets the last byte;
  // a longer root is cut in this copy.
  std::strncpy(registryRoot, root, sizeof registryRoot - 1);
  registryRoot[sizeof registryRoot - 1] = 0;
  return hr;
}

HRESULT CMMAPI::GetPlayState(uint32_t timeout_ms, int32_t* state, int32_t* speed_out) {
  if (mediaPlayerHost) return WmpGetPlaybackRate(mediaInfo.get(), timeout_ms, state, speed_out);
  return GraphPlayState(*this, timeout_ms, state, speed_out);
}

HRESULT CMMAPI::Pause() {
  if (mediaPlayerHost) return mediaPlayerHost->Pause();
  if (!graphMediaControl) return 0;
  if (graphBuilder) {
    IUnknown* player = nullptr;
    if (SUCCEEDED(graphBuilder->QueryGraphInterface(GetGraphIds().sourcePlayer, reinterpret_cast<void**>(&player))) &&
        player) {
      // The source player is told before the graph pauses. The result is dropped, so a refusal
      // here does not keep the graph from pausing.
      lumi::CallPrivate<lumi::priv::SourcePlayer::Op41>(player, int32_t{1});
      player->Release();
    }
  }
  const HRESULT hr = graphMediaControl->Pause();
  if (FAILED(hr)) return hr;
  // Bounded: a graph that never reaches paused must not hang the caller.
  lumi::Clock& clock = lumi::CurrentClock();
  const uint64_t start = clock.NowMs();
  for (;;) {
    OAFilterState current = State_Stopped;
    const HRESULT state_hr = graphMediaControl->GetState(kPauseQueryMs, &current);
    if (FAILED(state_hr)) return state_hr;
    if (current == State_Paused) return hr;
    // The bound is checked after the query, so a graph that has just reached paused still counts
    // as paused. Running out of time gives a success code, not an error.
    if (clock.NowMs() - start >= kPauseBoundMs) return VFW_S_STATE_INTERMEDIATE;
    // An intermediate answer means GetState already waited its 100 ms. A settled state comes back
    // at once, and without this sleep the loop would spin.
    if (state_hr != VFW_S_STATE_INTERMEDIATE) clock.SleepMs(kPauseQueryMs);
  }
}

// Works from the outside in: host, stop, adapters, facets, the engine's own graph interfaces, then
// the builder's graph state, and last the per-title fields. The builder object itself stays, and
// so do the facets.
HRESULT CMMAPI::Close() {
  TQVGraphBuilder* builder = graphBuilder.get();
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  if (mediaPlayerHost) {
    mediaPlayerHost->Close();
    mediaPlayerHost.reset();
  }
  if (mediaTypeNotified) {
    NotifyMediaTypeWindow(0);
    mediaTypeNotified = 0;
  }
  if (bookmarkList) bookmarkList->Save();
  // The content filter ends with the source, while it still reaches the
  // navigator.
  contentFilter.reset();
  // The option takes effect when the navigator stops, so it has to be set before the Stop below.
  if ((mediaType == MEDIA_TYPE_BDRE || mediaType == MEDIA_TYPE_BD || mediaType == MEDIA_TYPE_AVCHD) && dvdControl)
    dvdControl->SetOption(DVD_ResetOnStop, TRUE);
  if (graphMediaControl) graphMediaControl->Stop();
  if (videoFacet) videoFacet->PutMessageDrain(0);
  bool notifyWindowCleared = false;
  // In this one case the event window is detached before the adapters and facets are reset;
  // otherwise that happens after ResetFacets. The flag keeps it from being done twice.
  if (builder && GetDXSetting("DX_MultiInstance", 0) != 0 && builder->GetSourceFilterKind() == 11) {
    IFileSourceFilter* source = nullptr;
    if (SUCCEEDED(builder->FindFilterInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source))) &&
        source) {
      LPOLESTR name = nullptr;
      AM_MEDIA_TYPE type{};
      if (SUCCEEDED(source->GetCurFile(&name, &type)) && name) {
        if (MediaFileTypeOf(name) == MFT_WTV && eventFacet) {
          eventFacet->SetNotifyWindow(nullptr, 0, 0);
          notifyWindowCleared = true;
        }
        CoTaskMemFree(name);
      }
      FreeMediaType(type);
      source->Release();
    }
  }
  // The old pair is destroyed before its replacements are built, so a pointer to either one from
  // GetInterface ends here and must be fetched again. A failed allocation leaves null, which is
  // why the slots test both members.
  mediaControl.reset();
  mediaInfo.reset();
  mediaControl.reset(new (std::nothrow) CNullMediaControl(this));
  mediaInfo.reset(new (std::nothrow) CNullMediaInfo(this));
  ResetFacets();
  if (!notifyWindowCleared && eventFacet) eventFacet->SetNotifyWindow(nullptr, 0, 0);
  ReleaseInto(graphMediaControl);
  ReleaseInto(dvdControl);
  ReleaseInto(dvdInfo);
  if (builder && ops.releaseExtras) ops.releaseExtras(builder);
  if (builder && ops.resetState) ops.resetState(builder);
  // This has to come before mediaType is cleared below. The value is written only if the key
  // already exists, so closing does not create it.
  if (mediaType == MEDIA_TYPE_HDDVD) {
    if (RegKeyExists(HKEY_CURRENT_USER, kProductKey)) RegWriteDword(HKEY_CURRENT_USER, kProductKey, "GlintorHDDVD", 0);
    if (builder) builder->ReleaseEffectModule();
  }

  reopenFlag = 0;
  openKinds = 0;
  // The flag is cleared directly, not through MuteForTrick, so no volume is restored; the graph
  // interfaces are already released.
  trickMute = 0;
  eventWord = 0;
  altType3 = 0;
  audioOutputMode = 0;
  mediaType = 0;
  mediaSubtype = 0;
  // The new string is in place before the old one is freed. If its allocation fails the member is
  // null, and Close reports E_OUTOFMEMORY although the rest of the work is done.
  SysFreeString(std::exchange(displayAdapterDescription, SysAllocString(u"")));
  requestedKinds = 0;
  kindsGiven = 0;
  mpegFileGraphUsed = 0;
  mpegSplitterOption = 0;
  noAudio = 0;
  aspectRatioMode = 0;
  mixingWord = 0;
  streamChangePending = 0;
  filePlayback = 0;
  trickMuteHold = 0;
  videoDecoderOptions[0] = videoDecoderOptions[1] = 0;
  filterSuppressionMask = 0;
  audioRendererType = 0;
  sourcePath.clear();
  mediaPlayerMode = 0;
  wmpSdkSetting = 0;
  activeDisplayCount = 0;
  subpictureOption = 2;
  if (builder) builder->RestoreClsidOverrides();
  return displayAdapterDescription ? 0 : E_OUTOFMEMORY;
}

// Facets are emptied, not deleted, so facet pointers handed out by GetInterface outlive a Close.
void CMMAPI::ResetFacets() {
  if (navigationFacet) navigationFacet->Reset();
  if (audioControl) audioControl->ReleaseDecoder();
  if (videoFacet) videoFacet->Reset();
  if (decoderFacet) decoderFacet->Reset();
  if (decoderFacet2) decoderFacet2->Reset();
  if (eventFacet) eventFacet->Reset();
  if (sourceFacet) sourceFacet->ReleaseSourceInterfaces();
  if (propertyFacet) propertyFacet->ReleaseCachedInterface();
  if (propertyFacet2) propertyFacet2->ReleaseCachedInterface();
  if (propertyFacet3) propertyFacet3->ReleaseCachedInterface();
}

HRESULT CMMAPI::SelectParentalLevel(uint32_t level) {
  if (!dvdControl) return 0;
  // The two values above the level range answer a pending parental level request: 0xFF00 refuses
  // it and 0xFF01 accepts it.
  if (level == 0xFF00) return dvdControl->AcceptParentalLevelChange(FALSE);
  if (level == 0xFF01) return dvdControl->AcceptParentalLevelChange(TRUE);
  // 0xFFFFFFFF tells a DVD navigator to switch parental control off. The two excluded media types
  // get 15 unchanged.
  if (level == 15 && mediaType != MEDIA_TYPE_BD && mediaType != MEDIA_TYPE_AVCHD) level = 0xFFFFFFFFu;
  return dvdControl->SelectParentalLevel(level);
}

// The last text ends at byte 81, so the record needs at least 82 bytes. The gaps between the
// fields are not written.
HRESULT CMMAPI::GetVersionInfo(uint8_t* record) {
  if (!record) return E_POINTER;
  WriteText(record, 0, "5.0", 3);
  WriteText(record, 20, "Mirelon Corp.", 15);
  uint32_t version[2] = {0, 0};
  lumi::BStr module = GetModuleFileNameBstr(EngineModuleHandle());
  lumi::BStr text = GetFileVersionText(module.Detach(), version);  // frees the path
  std::string ansi;
  if (text.Get())
    for (const char16_t* p = text.Get(); *p; ++p) ansi.push_back(static_cast<char>(*p));
  // Text beyond 15 characters is cut: 10.0.19041.12345 would lose its final 5. Without a version
  // resource the fixed text stands in.
  WriteText(record, 52, ansi.empty() ? "5.0.0000" : ansi.c_str(), 15);
  WriteText(record, 68, "Mirelon Corp.", 15);
  return 0;
}

// Pointers are lent without an added reference, and null means the object does not exist now.
void* CMMAPI::GetInterface(int32_t id) {
  switch (id) {
    case MMIF_NAVIGATION: return navigationFacet.get();
    case MMIF_VIDEO: return videoFacet.get();
    case MMIF_AUDIO_CONTROL: return audioControl.get();
    case MMIF_MEDIA_CONTROL: return mediaControl.get();
    case MMIF_MEDIA_INFO: return mediaInfo.get();
    case MMIF_DECODER: return decoderFacet.get();
    case MMIF_DECODER2: return decoderFacet2.get();
    case MMIF_OBJECT8: return decoderFacet3.get();
    case MMIF_EVENT: return eventFacet.get();
    case MMIF_VIDEO_SUB1:
    case MMIF_VIDEO_SUB2:
    case MMIF_VIDEO_SUB3:
    case MMIF_VIDEO_SUB4: return videoFacet ? videoFacet->InnerInterface(id) : nullptr;
    // The cast to the interface base matters: the result travels as void*, so a base at another
    // offset could not be recovered by the caller.
    case MMIF_BOOKMARKS: return static_cast<BookmarkListBase*>(bookmarkList.get());
    case MMIF_WIDE_API: return wideApi.get();
    case MMIF_OBJECT12: return extensionFacet.get();
    case MMIF_TIME_RANGES: return static_cast<IMMAPITimeRanges*>(this);
    case MMIF_COMPONENT: return componentFacet.get();
    case MMIF_COMPONENT_SUB1: return componentFacet ? componentFacet->InnerInterface(id) : nullptr;
    case MMIF_TIME_RANGE_INFO: return static_cast<IMMAPITimeRangeInfo*>(this);
    case MMIF_AUDIO_CAPTURE: return static_cast<IAudCaptureGraph*>(audioCaptureGraph.get());
    // Built on first request and then kept, so later calls return the same player.
    case MMIF_TIMELINE_PLAYER: {
      if (timelinePlayer) return timelinePlayer;
      const TimelinePlayerCreator& creator = EngineCreatorTable().timelinePlayer;
      if (!creator.create || !creator.playerInterface) return nullptr;
      timelinePlayerObject = creator.create(this);
      if (!timelinePlayerObject) return nullptr;
      timelinePlayer = creator.playerInterface(timelinePlayerObject);
      return timelinePlayer;
    }
    case MMIF_SOURCE: return sourceFacet.get();
    case MMIF_BRIGHTNESS: return brightnessFacet.get();
    case MMIF_DISC_INFO: return discInfoFacet.get();
    case MMIF_AUDIO: return audioFacet.get();
    case MMIF_OBJECT37: return propertyFacet2.get();
    case MMIF_PROPERTY: return propertyFacet.get();
    case MMIF_OBJECT39: return propertyFacet3.get();
    case MMIF_INFO_EXT_49:
    case MMIF_INFO_EXT_BD:
    case MMIF_CONTROL_EXT_HDDVD: {
      // The current adapter's embedded interface; any other type has none.
      auto* info = dynamic_cast<CNullMediaInfo*>(mediaInfo.get());
      // The info adapter is asked first, and the control adapter only when it has nothing for this
      // id.
      if (void* found = info ? info->ExtensionInterface(id) : nullptr) return found;
      auto* control = dynamic_cast<CNullMediaControl*>(mediaControl.get());
      return control ? control->ExtensionInterface(id) : nullptr;
    }
    default:
      // Inner interfaces of facets (19-21, 23, 25, 26) come with their
      // classes.
      return nullptr;
  }
}
