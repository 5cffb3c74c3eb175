// The engine object: owns everything needed to play one source (the graph
// builder, the adapter pair of the open media type, the facets, the hidden
// message window) and answers the primary interface. Not reference counted:
// the exports create and destroy it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/engine_creators.h"
#include "core/engine_parts.h"
#include "core/media_adapters.h"
#include "core/mmapi.h"
#include "graph/graph_engine.h"
#include "types/bstr.h"
#include "types/wintypes.h"
#include "window/window.h"

struct IUnknown;
struct IMediaControl;
struct IDvdControl2;
struct IDvdInfo2;

class CMMAPIWideApi;

// Open and OpenEx both end in OpenSource, which fills mediaType, the adapter pair and the
// interface pointers below. The GraphEngine getters then lend those fields to graph construction,
// so a value that construction reads must be stored before the build starts. Two bases bring
// functions with the same name: GetMediaType and GetPlayState exist here in two overloads each,
// while one Pause serves both bases.
class CMMAPI : public MMAPIBase, public IMMAPITimeRanges, public IMMAPITimeRangeInfo, public GraphEngine {
 public:
  CMMAPI();
  ~CMMAPI() override;
  // The class holds raw counted interface pointers and owned parts. A member-wise copy would put
  // the same references into two engines, and each would release them.
  CMMAPI(const CMMAPI&) = delete;
  CMMAPI& operator=(const CMMAPI&) = delete;

  // Makes an engine; null when COM cannot be initialised after the one
  // retry (nothing half-made is left) or memory runs out.
  static CMMAPI* Create();
  // False when construction ended early (COM failed twice).
  bool constructed() const { return constructed_; }

  // --- primary interface --------------------------------------------------
  HRESULT Open(const char* path) override;
  // OpenSource calls this when a source is still open and again on failures that leave something
  // built. It can therefore run with adapters but no host, or with a graph whose adapters were not
  // made yet.
  HRESULT Close() override;
  HRESULT GetMediaType(int32_t* type, int32_t* subtype) override;
  HRESULT GetPlayState(uint32_t timeout_ms, int32_t* state, int32_t* speed) override;
  HRESULT SetRegistryBase(const char* root) override;
  HRESULT SetGraphBuildFlags(uint32_t flags) override;
  HRESULT ExecCommand(uint32_t command, void* data) override;
  HRESULT PlayTitle(uint32_t title) override;
  HRESULT PlayChapterInTitle(uint32_t title, uint32_t chapter) override;
  HRESULT PlayChapter(uint32_t chapter) override;
  HRESULT PlayAtTimeInTitle(uint32_t title, uint32_t ms) override;
  HRESULT PlayAtTime(uint32_t ms) override;
  HRESULT Stop() override;
  HRESULT Run() override;
  HRESULT ReturnFromSubmenu() override;
  HRESULT PlayPrevChapter() override;
  HRESULT ReplayChapter() override;
  HRESULT PlayNextChapter() override;
  HRESULT PlayForwards(int32_t speed) override;
  HRESULT PlayBackwards(int32_t speed) override;
  HRESULT ShowMenu(int32_t menu) override;
  HRESULT Resume() override;
  HRESULT SelectUpperButton() override;
  HRESULT SelectLowerButton() override;
  HRESULT SelectLeftButton() override;
  HRESULT SelectRightButton() override;
  HRESULT ActivateButton() override;
  HRESULT SelectButton(uint32_t button) override;
  HRESULT SelectAndActivateButton(uint32_t button) override;
  HRESULT ActivateAtPosition(int32_t x, int32_t y) override;
  HRESULT SelectAtPosition(int32_t x, int32_t y) override;
  HRESULT StillOff() override;
  HRESULT Pause() override;  // also GraphEngine's
  HRESULT Play() override;
  HRESULT SelectDefaultMenuLanguage(LCID lcid) override;
  HRESULT SelectAudioStream(uint32_t stream) override;
  HRESULT SelectSubpicture(uint32_t stream, int32_t on) override;
  HRESULT SelectAngle(uint32_t angle) override;
  HRESULT SelectParentalLevel(uint32_t level) override;
  HRESULT SelectParentalCountry(int32_t country) override;
  HRESULT SelectKaraokeMode(uint32_t mode) override;
  HRESULT SelectVideoModePreference(uint32_t mode) override;
  HRESULT CheckUserOperation(uint32_t* mode) override;
  HRESULT IsOperationAllowed(uint32_t mode) override;
  HRESULT GetAllSPRMs(SPRMARRAY* registers) override;
  HRESULT GetAllGPRMs(GPRMARRAY* registers) override;
  HRESULT GetCurrentAudioAttributes(uint8_t record[8]) override;
  HRESULT GetAudioAttributes(uint32_t stream, uint8_t record[8]) override;
  HRESULT GetCurrentSubpictureAttributes(uint8_t record[6]) override;
  HRESULT GetSubpictureAttributes(uint32_t stream, uint8_t record[6]) override;
  HRESULT GetNumberOfChapters(uint32_t title, uint32_t* chapters) override;
  HRESULT GetDVDVolumeInfo(uint32_t* volumes, uint32_t* volume, DVD_DISC_SIDE* side, uint32_t* titles) override;
  HRESULT ReservedSlot53(void* a, void* b, void* c) override;
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;
  HRESULT GetCurrentButton(uint32_t* available, uint32_t* current) override;
  HRESULT GetCurrentAngle(uint32_t* available, uint32_t* current) override;
  HRESULT GetCurrentAudio(uint32_t* available, uint32_t* current) override;
  HRESULT GetCurrentSubpicture(uint32_t* available, uint32_t* current, BOOL* disabled) override;
  HRESULT GetCurrentUOPS(uint32_t* operations) override;
  HRESULT GetPlayerParentalLevel(uint32_t* level, int32_t* country) override;
  HRESULT GetAudioLanguage(uint32_t stream, int32_t* code) override;
  HRESULT GetSubpictureLanguage(uint32_t stream, int32_t* code) override;
  HRESULT GetMenuLanguages(uint16_t codes[32]) override;
  int32_t GetMenuLanguageCount() override;
  int32_t GetUserOperations() override;
  HRESULT GetVersionInfo(uint8_t* record) override;
  HRESULT GetVMGAttributes(void* attributes) override;
  HRESULT GetInfo68(uint32_t* value) override;
  HRESULT GetInfo69(uint32_t* value) override;
  HRESULT GetClosedCaptionCaps(uint32_t* caps) override;
  HRESULT GetClosedCaptionState(uint32_t* state) override;
  HRESULT SetClosedCaptionState(uint32_t state) override;
  HRESULT SelectSecondSubpicture(uint32_t stream, int32_t on) override;
  HRESULT GetSecondSubpicture(uint32_t* count, uint32_t* current, BOOL* disabled) override;
  HRESULT GetTitleParentalLevels(uint32_t title, uint32_t* levels) override;
  HRESULT RestorePlaybackState(uint8_t* record) override;
  HRESULT SavePlaybackState(uint8_t* record) override;
  HRESULT OpenEx(const char* path, int32_t extra) override;
  HRESULT SavePlaybackStateAndClose(uint8_t* record) override;
  HRESULT DetectSourceKind(const char* path, SourceKindMask* kinds) override;
  void* GetInterface(int32_t id) override;

  // --- IMMAPITimeRanges / IMMAPITimeRangeInfo -----------------------------
  HRESULT SetValueOn(int32_t value) override;
  HRESULT GetRangesOn(int32_t* pairs, int32_t count) override;
  HRESULT SetValueOff(int32_t value) override;
  HRESULT GetRangesOff(int32_t* pairs, int32_t count) override;
  HRESULT Call0(intptr_t a, intptr_t b) override;
  HRESULT Call1(intptr_t a, intptr_t b) override;
  HRESULT Call14(intptr_t a, intptr_t b) override;
  HRESULT Call13(intptr_t a, intptr_t b) override;
  HRESULT GetCountA(int32_t* count) override;
  HRESULT GetValues(int32_t* values, int32_t count) override;
  HRESULT GetCountB(int32_t* count) override;
  HRESULT GetRanges(int32_t* pairs, int32_t count) override;
  HRESULT GetCountC(int32_t* count) override;
  HRESULT Call11(intptr_t a, intptr_t b) override;
  HRESULT Call12(intptr_t a, intptr_t b) override;

  // --- GraphEngine: what graph construction reads and drives --------------
  int32_t GetMediaType() override { return mediaType; }
  int32_t GetMediaSubtype() override { return mediaSubtype; }
  int32_t GetSubpictureOption() override { return subpictureOption; }
  int32_t GetVideoDecoderOption(int32_t index) override;
  const char16_t* GetNavigatorText() override { return navigatorText; }
  // Hands out the plain field, so graph construction sees whatever value is stored at the moment
  // it asks.
  uint32_t GetFilterSuppressionMask() override { return filterSuppressionMask; }
  int32_t GetAudioRendererType() override { return audioRendererType; }
  int32_t GetSpeakerMode() override { return speakerMode; }
  void SetSpeakerMode(int32_t mode) override { speakerMode = mode; }
  int32_t GetHdDvdRequestWord() override { return hdDvdRequestWord; }
  void SetHdDvdRequestWord(int32_t word) override { hdDvdRequestWord = word; }
  int32_t GetAudioOutputMode() override { return audioOutputMode; }
  int32_t GetAspectRatioMode() override { return aspectRatioMode; }
  int32_t GetSourceStreamWord() override { return sourceStreamWord; }
  void SetSourceStreamWord(int32_t word) override { sourceStreamWord = word; }
  // Stores into trickMuteHold and leaves trickMute alone; the two words are separate state.
  void SetMuteWord(int32_t word) override { trickMuteHold = word; }
  int32_t GetSavedVolume() override { return savedVolume; }
  void SetSavedVolume(int32_t volume) override { savedVolume = volume; }
  void SetAudioReconfigured(int32_t flag) override { audioReconfigured = flag; }
  int32_t GetMpegSplitterOption() override { return mpegSplitterOption; }
  int32_t GetMixingWord() override { return mixingWord; }
  int32_t GetFilePlaybackWord() override { return filePlayback; }
  // OpenSource stores openKinds before it builds, so a build routine that asks sees the whole mask
  // of the current open, not just the one kind being tried.
  uint64_t GetOpenKinds() override { return openKinds; }
  int32_t GetNoAudio() override { return noAudio; }
  void SetNoAudio(int32_t flag) override { noAudio = flag; }
  uint32_t GetGraphBuildFlags() override { return buildFlags; }
  // Answers from streamChangePending; there is no separate field behind this getter, so a change
  // to that field changes what graph construction reads here.
  int32_t GetAudioPostFilterFlag() override { return streamChangePending; }
  // This and the facet getters below lend a raw pointer whose owner stays the OwnedPart. The
  // pointer is null when the part does not exist, and it goes stale when the part is reset.
  IAudioControl* GetAudioControlFacet() override { return audioControl.get(); }
  NavigationFacet* GetNavigationFacet() override { return navigationFacet.get(); }
  VideoFacet* GetVideoFacet() override { return videoFacet.get(); }
  EventFacet* GetEventFacet() override { return eventFacet.get(); }
  IPLMPlayer* GetTimelinePlayer() override { return timelinePlayer; }
  SourceFacet* GetSourceFacet() override { return sourceFacet.get(); }
  IMediaInfoEx* GetInformationAdapter() override { return mediaInfo.get(); }
  const void* const* MediaPlayerHostField() override;
  CWmpHost* GetMediaPlayerHost() override { return mediaPlayerHost.get(); }
  IUnknown* GetPresenterExtension() override;
  void SetPresenterExtension(IUnknown* extension) override;
  HRESULT GetCurrentImage(LONG* size, LONG* buffer) override;
  const char16_t* GetDisplayAdapterDescription() override;
  // Bridges the signed timeout of GraphEngine to the unsigned one of the primary interface. A
  // negative value wraps in the cast: -1 arrives as 4294967295 milliseconds.
  HRESULT GetPlayState(int32_t timeoutMs, int32_t* state, int32_t* speed) override {
    return GetPlayState(static_cast<uint32_t>(timeoutMs), state, speed);
  }

  // --- operations other parts of the engine call --------------------------
  // Takes ownership of path and frees it on every path.
  HRESULT OpenSource(BSTR path);
  // Takes ownership of path, as ApplyNavigatorOptions and RenderWithMediaPlayer do. Callers hand
  // over a fresh copy and must not touch it afterwards.
  HRESULT BuildGraphForKinds(BSTR path, SourceKindMask kinds);
  HRESULT CreateMediaAdapters();
  HRESULT ApplyNavigatorOptions(BSTR path);
  HRESULT ReloadSettings();
  // Has two separate outputs. A failing return value ends the open, while a failure written
  // through result merely turns the built graph down and lets OpenSource try its next route.
  HRESULT CheckMpegDecoderRequirement(HRESULT* result);
  HRESULT NotifyMediaTypeWindow(int32_t media_type);
  HRESULT RenderWithMediaPlayer(BSTR path, SourceKindMask kinds);
  // The pointer written to host is borrowed; mediaPlayerHost keeps the ownership, so the caller
  // must not delete it.
  HRESULT CreateVideoWindow(SourceKindMask kinds, CWmpHost** host);
  void ResetFacets();
  HRESULT MuteForTrick(int32_t mute);
  HRESULT FrameStep(int32_t count);
  HRESULT SetRateInternal(double rate);
  // Control 6 at a positive rate, control 4 at the negated negative one;
  // E_FAIL for 0.
  HRESULT PlayAdapterAtRate(double rate);
  HRESULT SetRateOnNavigator(double rate);
  HRESULT TimeStretch(double rate, IUnknown* rateControl);
  HRESULT GetPositionInfo(POINT* point);
  // The adapters' frame-step operations set it, navigation clears it.
  HRESULT SetFrameStepFlag(int32_t flag) { frameStepFlag = flag; return 0; }
  // The navigator's disc path (command 146, the HD DVD extension), cut to
  // the field's 259 characters.
  void SetNavigatorText(const char16_t* text);
  HRESULT QueryExtension(IUnknown** extension_out) override;
  HRESULT LoadFileSystemManager();
  HRESULT InitBookmarkPath();
  // Playback state (record and per-disc state file).
  HRESULT ApplyDiscStreamSettings();
  HRESULT SaveStateToMemory(uint8_t* record, IDvdState* state);
  HRESULT LoadStateFromMemory(uint8_t* record, IDvdState* state);
  HRESULT RestoreFromRecord(uint8_t* record);
  HRESULT RestoreDiscStreams();
  HRESULT GetGraphCallback2(IQVGraphCallback2** callback) override;
  HRESULT GetClearPlayCallback(void** callback);

  // Static because Windows calls a dialog procedure through a plain function pointer, with no
  // engine object as a hidden argument.
  static INT_PTR EngineDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // --- fields ---------------------------------------------------------------
  OwnedPart<NavigationFacet> navigationFacet;
  OwnedPart<VideoFacet> videoFacet;
  OwnedPart<IAudioControl> audioControl;
  // This and mediaInfo form one pair that is reset and installed together. Where a media type has
  // no adapters, null adapters stand in, so the calls still have an object to go to.
  std::unique_ptr<IMediaControlEx> mediaControl;
  std::unique_ptr<IMediaInfoEx> mediaInfo;
  OwnedPart<DecoderFacet> decoderFacet;
  OwnedPart<DecoderFacet2> decoderFacet2;
  OwnedPart<EventFacet> eventFacet;
  // The engine owns the player object and keeps its interface beside it.
  CPLMPlayer* timelinePlayerObject = nullptr;
  IPLMPlayer* timelinePlayer = nullptr;
  // Has an effect on an open only while kindsGiven is nonzero.
  SourceKindMask requestedKinds = 0;
  SourceKindMask openKinds = 0;  // the kinds the current open builds with
  // Nonzero makes OpenSource take requestedKinds as the mask and skip the probing of the source
  // format.
  int32_t kindsGiven = 0;
  // Becomes 1 when the MPEG file graph was built for kind 0x20 or 0x8000 and the mask carried
  // kPreferMpegFile.
  int32_t mpegFileGraphUsed = 0;
  // Nonzero makes BuildGraphForKinds pass over kind 0x20 altogether, and kind 0x40 unless the
  // third file route was asked for.
  int32_t mpegSplitterOption = 0;
  // Acts twice in an open: it lowers the build mode for kinds 0x1 and 0x10, and after a successful
  // build the audio output chain is removed from the graph.
  int32_t noAudio = 0;
  int32_t subpictureOption = 2;
  int32_t aspectRatioMode = 0;
  int32_t mixingWord = 0;
  int32_t streamChangePending = 0;
  // Set to 1 by a successful graph open of type MEDIA_TYPE_PRIVATE33 or MEDIA_TYPE_FILE.
  int32_t filePlayback = 0;
  // The engine's own copy of the path. The BSTR given to OpenSource is freed when that call
  // returns, so later users have to read this one.
  std::u16string sourcePath;
  int32_t trickMuteHold = 0;
  int32_t videoDecoderOptions[2] = {0, 0};
  uint32_t filterSuppressionMask = 0;
  int32_t audioRendererType = 0;
  // The value 1 chooses the media player and 2 rules it out; with other values wmpSdkSetting
  // decides. Bit 4 without bit 2 also hands files of type 17 to the player once their Windows
  // Media graph could be built.
  int32_t mediaPlayerMode = 0;
  // Read again from DX_DRM_WMPSDK at each open that gets past the early refusals. Its bit 2
  // chooses the media player when mediaPlayerMode is neither 1 nor 2.
  int32_t wmpSdkSetting = 0;
  int32_t activeDisplayCount = 0;
  char16_t navigatorText[260] = {};
  IUnknown* extension = nullptr;  // one counted reference
  HMODULE fileSystemManagerModule = nullptr;
  // The engine's base flags, rebuilt from zero by ReloadSettings. The builder has its own
  // buildFlags, and each build route copies these over with its own bits added or removed.
  uint32_t buildFlags = 0;
  int32_t reopenFlag = 0;
  int32_t frameStepFlag = 0;
  int32_t trickMute = 0;
  // Volume saved while muted for trick play: per engine.
  int32_t savedVolume = 0;
  int32_t eventWord = 0;
  // OpenSource clears it before the build. If construction raises it through SetAudioReconfigured,
  // the end of the open sends an event into the graph.
  int32_t audioReconfigured = 0;
  // Nonzero selects the alternative adapter pair for media type 3; CreateMediaAdapters reads it,
  // so it has to be set before the open.
  int32_t altType3 = 0;
  // Nonzero refuses sources whose mask has kBuildMode40000 and also bars the Windows Media route
  // that follows a failed build.
  int32_t audioOutputMode = 0;
  char registryRoot[260] = {};
  // A latch: once set, further opens send no message to the outside window until it is cleared.
  int32_t mediaTypeNotified = 0;
  BSTR stateFile = nullptr;
  // The value 0 means that no graph is installed. OpenSource uses that to decide whether to close
  // first, and the adapter choice and the decoder check depend on it.
  int32_t mediaType = 0;
  int32_t mediaSubtype = 0;
  int32_t speed = 10000;
  HWND messageWindow = nullptr;
  HRESULT discStreamResult = 0;
  OwnedPart<TQVGraphBuilder> graphBuilder;
  IMediaControl* graphMediaControl = nullptr;  // counted
  // Fetched from the graph by CreateMediaAdapters for the types it lists, and null when the graph
  // has no such interface, so users test it first.
  IDvdControl2* dvdControl = nullptr;          // counted
  IDvdInfo2* dvdInfo = nullptr;                // counted
  OwnedPart<DecoderFacet3> decoderFacet3;
  OwnedPart<CMMAPIWideApi> wideApi;
  OwnedPart<BookmarkList> bookmarkList;
  OwnedPart<ExtensionFacet> extensionFacet;
  OwnedPart<ComponentFacet> componentFacet;
  OwnedPart<TAudCaptureGraph> audioCaptureGraph;
  // Passed on to the media player host before it opens a file, so it must stay valid as long as a
  // host may call it.
  IMMAPICallbackContainer* callbackContainer = nullptr;  // not owned
  // Made with pointers to this engine and its graph builder. Being declared after graphBuilder, it
  // is destroyed before the builder it was given.
  OwnedPart<ClearPlayFilter> contentFilter;
  OwnedPart<SourceFacet> sourceFacet;
  OwnedPart<BrightnessFacet> brightnessFacet;
  OwnedPart<DiscInfoFacet> discInfoFacet;
  OwnedPart<AudioFacet> audioFacet;
  OwnedPart<PropertyFacet2> propertyFacet2;
  OwnedPart<PropertyFacet> propertyFacet;
  OwnedPart<PropertyFacet3> propertyFacet3;
  // Can be set while mediaType is still 0, because the media player route may run before any graph
  // is built. Testing mediaType alone would miss an open source.
  OwnedPart<CWmpHost> mediaPlayerHost;
  int32_t sourceStreamWord = 100;
  int32_t speakerMode = 0;
  int32_t hdDvdRequestWord = 0;
  IUnknown* presenterExtension = nullptr;  // counted
  BSTR displayAdapterDescription = nullptr;
  // The event facet's notification target kept while no graph exists; the
  // timeline player applies and clears it once its source is open.
  HWND pendingNotifyWindow = nullptr;
  UINT pendingNotifyMessage = 0;
  // Set by the video facet's display-change handling.
  int32_t evrInUse = 0;
  int32_t displayCountChanged = 0;

 private:
  bool constructed_ = false;
  bool comInitialised_ = false;
};

// The engine's primary interface is the first base, so the exports' pointer
// and the engine's own address are the same.
inline CMMAPI* EngineFromPrimary(MMAPIBase* base) { return static_cast<CMMAPI*>(base); }
