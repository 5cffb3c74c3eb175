// The media-player host: a window that holds the system media player's
// control, opens the source in it and carries out the engine's requests
// through the player's automation interfaces; the player's own filter
// graph, its DVD interfaces and the maker's components inside it are
// reached from here too. While a disc or video file is open the system's
// MPEG-2 video and line-21 decoder classes are remapped to the engine's
// own filters through the outside module "Trelvix".
#pragma once

#include <cstdint>
#include <memory>

#include "com/unknown.h"
#include "control/rot_helper.h"
#include "control/rot_scanner.h"
#include "core/engine_creators.h"
#include "core/media_player_host.h"
#include "mediaplayer/media_player.h"

// Puts the system's media player into a window and turns the engine's CWmpHost calls into calls on
// that player. Two routes lead inside: transport, settings and playlist work uses automation
// interfaces that private helpers hand to a caller's ComPtr, while disc work uses interfaces
// cached from the player's own filter graph. Events come back through one sink, which reads the
// host's state through the inline accessors and can reset a few flags. The player has to exist
// before its graph, and the graph before the disc interfaces; teardown has to drop those cached
// references and cut the sink off.
class CMMAPI;
class CWmpEventSink;
struct IGraphBuilder;

// The methods marked override answer calls made through CWmpHost. The message handlers and inline
// accessors are not part of that interface and need the concrete type.
class WmpHostWindow final : public CWmpHost {
 public:
  // Path buffer: 1024 UTF-16 units.
  static constexpr size_t kPathUnits = 1024;
  // The last two numbers are width and height, not right and bottom edges. They must stay equal to
  // kZoomWidth and kZoomHeight in zoom_rect.h, or the starting rectangle would no longer match
  // what ClampZoomRect takes as the whole picture.
  static constexpr RECT kWholePicture{0, 0, 31680, 28800};

  explicit WmpHostWindow(CMMAPI* engine);
  // The windows, sink_ and remapModule_ are plain pointers and handles, so destroying the members
  // does not give them up; the ComPtr members release themselves.
  ~WmpHostWindow() override;
  // A copy would share the same windows, advise cookie and single sink reference, and both objects
  // would then give them up.
  WmpHostWindow(const WmpHostWindow&) = delete;
  WmpHostWindow& operator=(const WmpHostWindow&) = delete;

  // --- lifecycle, opening and teardown --------------------------------------
  HRESULT CreateHostWindow(const char* title, HWND parent, const RECT& rect, uint32_t style) override;
  HRESULT CreatePlayer(uint64_t sourceKinds) override;
  HRESULT SetCallback(IMMAPICallbackContainer* container) override;
  HRESULT OpenMedia(BSTR path) override;
  HRESULT SetPresenter(IUnknown* presenter) override;
  HRESULT Close() override;
  HRESULT SetPreferredDecoder() override;
  HRESULT RemoveDecoderRemap() override;

  // --- transport and settings -----------------------------------------------
  HRESULT Play(int32_t playlistIndex) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Resume() override;
  HRESULT SetRate(double rate) override;
  HRESULT GetRate(double* rate) override;
  HRESULT Step(int32_t frames) override;
  HRESULT GetCurrentPosition(int64_t* position) override;
  HRESULT GetDuration(int64_t* duration) override;
  // Takes seconds as a double, while GetCurrentPosition hands out a 64-bit integer. Check the unit
  // before feeding a position read there back in here.
  HRESULT SetPosition(double seconds) override;
  // The player's own volume property is a whole number from 0 to 100, so the float cannot be
  // handed to it unconverted.
  HRESULT SetVolume(float volume) override;
  HRESULT GetVolume(float* volume) override;
  // The player's mute property is a VARIANT_BOOL, in which true is -1 and not 1, so an int flag
  // has to be converted rather than narrowed.
  HRESULT SetMute(int32_t flag) override;
  HRESULT GetMute(int32_t* flag) override;
  HRESULT GetPlayState(int32_t* state) override;
  // The rate is an integer here; a fractional one such as 0.5 needs GetRate, which hands out a
  // double.
  HRESULT GetPlayStateAndRate(int32_t* state, int32_t* rate) override;
  HRESULT GetRateCaps(int32_t* forward, int32_t* backward, int32_t* available) override;
  HRESULT GetVideoSize(LONG* width, LONG* height) override;
  HRESULT ShowMenu(int32_t menu) override;
  HRESULT GetMenuAvailability(uint32_t* flags) override;
  HRESULT GetAudioLanguageCount(int32_t* count) override;
  HRESULT GetAudioLanguageId(int32_t index, LCID* lcid) override;
  HRESULT GetAudioLanguageCode(int32_t index, uint16_t* code) override;
  HRESULT SetAudioLanguage(LCID lcid) override;
  HRESULT SetStretchToFit(int32_t flag) override;
  HRESULT SetUiMode(BSTR mode) override;
  HRESULT GetPlaylistCount(int32_t* count) override;
  HRESULT InsertMedia(int32_t index, BSTR url) override;
  HRESULT RemovePlaylistItem(int32_t index) override;

  // --- windows and input routing --------------------------------------------
  HRESULT AttachWindows(uint32_t flags) override;
  HRESULT DetachWindows(uint32_t flags) override;
  HRESULT HasVideoWindow(int32_t* flag) override;
  HRESULT UpdateWindowRects() override;
  HRESULT SetParentWindow(HWND window) override;
  HRESULT GetParentWindow(HWND* window) override;
  HRESULT SetMouseTarget(HWND window) override;
  HRESULT SetWindowPosition(LONG x, LONG y, LONG width, LONG height) override;
  // Gives a size and not the far corner: a window from (100, 50) to (740, 530) is 100, 50, 640,
  // 480.
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  HRESULT GetWindowStyle(LONG* style) override;
  HRESULT SetUserValue(int32_t value) override;
  HRESULT GetUserValue(int32_t* value) override;
  HRESULT ShowHostWindow(int32_t show) override;
  HRESULT HasWindow(int32_t* flag) override;
  HRESULT NoOperation(int32_t value) override;

  // --- the player's graph ----------------------------------------------------
  HRESULT GetPlayerGraph() override;
  HRESULT GetGraphInterface(REFIID iid, void** out) override;
  HRESULT FetchDvdControl() override;
  HRESULT FetchDvdInfo() override;
  HRESULT FetchNavigator() override;
  HRESULT FetchRendererInterface() override;

  // The arguments follow IDvdControl2, where cmd may be null and a command object handed out
  // through it belongs to the caller, who must release it.
  HRESULT PlayTitle(ULONG title, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapter(ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayChapterInTitle(ULONG title, ULONG chapter, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayAtTimeInTitle(ULONG title, DVD_HMSF_TIMECODE* time, DWORD flags, IDvdCmd** cmd) override;
  HRESULT ActivateButton() override;
  HRESULT SelectRelativeButton(DVD_RELATIVE_BUTTON relation) override;
  HRESULT SelectAtPosition(POINT point) override;
  HRESULT SetSubpictureState(BOOL on, DWORD flags, IDvdCmd** cmd) override;
  HRESULT GetCurrentDomain(DVD_DOMAIN* domain) override;
  HRESULT GetCurrentButton(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentAngle(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentSubpicture(ULONG* available, ULONG* current, BOOL* disabled) override;
  // In DirectShow's user-operation flags a set bit means the operation is forbidden at the moment,
  // so 0 forbids nothing.
  HRESULT GetCurrentUOPS(ULONG* prohibited) override;
  HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes* attributes) override;
  HRESULT GetAudioAttributes(ULONG stream, DVD_AudioAttributes* attributes) override;
  HRESULT GetSubpictureAttributes(ULONG stream, DVD_SubpictureAttributes* attributes) override;
  HRESULT GetSubpictureLanguage(ULONG stream, LCID* lcid) override;
  HRESULT GetNumberOfChapters(ULONG title, ULONG* chapters) override;
  HRESULT GetDVDVolumeInfo(ULONG* volumes, ULONG* volume, DVD_DISC_SIDE* side, ULONG* titles) override;
  HRESULT IsAudioStreamEnabled(ULONG stream, BOOL* enabled) override;
  HRESULT IsSubpictureStreamEnabled(ULONG stream, BOOL* enabled) override;
  HRESULT NavigatorCall8(uintptr_t value) override;
  HRESULT NavigatorCall9(uintptr_t value) override;
  HRESULT QueryVideoOutputState(int32_t* flag) override;

  HRESULT CheckUserOperation(ULONG bits) override;
  HRESULT SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayNextChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayPrevChapter(DWORD flags, IDvdCmd** cmd) override;
  HRESULT GetCurrentAudio(ULONG* available, ULONG* current) override;
  HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) override;
  HRESULT GetSubpictureLanguageCode(ULONG stream, uint16_t* code) override;
  HRESULT PlayForwards(double rate, DWORD flags, IDvdCmd** cmd) override;
  HRESULT PlayBackwards(double rate, DWORD flags, IDvdCmd** cmd) override;
  HRESULT SaveDvdState() override;
  HRESULT RestoreDvdState() override;
  HRESULT SetClosedCaptions(uint32_t flags) override;
  HRESULT GetClosedCaptions(uint32_t* flags) override;
  HRESULT GetCaptionInfo(uint32_t* info) override;
  // The rectangle carries its size in right and bottom. The centre half of the picture is {7920,
  // 7200, 15840, 14400}, which NormalizeZoomRect turns into 0.25, 0.25, 0.75, 0.75.
  HRESULT SetZoomRect(RECT* rect) override;
  HRESULT SetAudioOutputMode(uint32_t mode) override;

  HRESULT SetPlayerFilterOption(uintptr_t a, uintptr_t b) override;
  HRESULT SetPlayerFilterMode(int32_t mode) override;
  HRESULT SetPlayerFilterMode2(int32_t mode) override;
  HRESULT GetPlayerFilterFlags(uint32_t* flags) override;
  HRESULT SetEffectValue(uintptr_t on, uintptr_t value, uintptr_t b, uintptr_t flags) override;
  HRESULT GetVideoEffect(uint8_t* on, int32_t* value) override;
  HRESULT SetEffectPreset(uintptr_t a, uintptr_t b, int32_t preset) override;
  HRESULT SetEffectParams(uintptr_t a, uintptr_t b, int32_t c, int32_t d, int32_t e) override;
  HRESULT GetEffectParams(uintptr_t a, uintptr_t b, int32_t* c, int32_t* d, int32_t* e) override;
  HRESULT ProbeEffectParams(uintptr_t a, uintptr_t b) override;
  HRESULT ApplyDisplaySetting(int32_t kind, uint32_t* data) override;

  // --- the window's message map ---------------------------------------------
  LRESULT ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled);
  LRESULT OnDestroy();
  // Windows packs the new client size of WM_SIZE into lparam, width in the low word and height in
  // the high word: 0x02D00500 is 1280 by 720.
  LRESULT OnSize(WPARAM wparam, LPARAM lparam);

  // --- what the event sink reads and changes ---------------------------------
  bool DiscKinds() const { return (sourceKinds_ & 0x17) != 0; }
  // Tests bits 3 and 9 to 12, none of which is in the DiscKinds mask (bits 0, 1, 2 and 4). A value
  // of 0x8 is true only here, 0x9 is true for both, and 0 for neither.
  bool CdKinds() const { return (sourceKinds_ & 0x1E08) != 0; }
  CMMAPI* engine() const { return engine_; }
  HWND hostWindow() const { return hostWindow_; }
  HWND controlWindow() const { return controlWindow_; }
  // This and the other pointer accessors lend the pointer without adding a reference. It may be
  // null, and a caller that keeps it beyond the host's own hold must take a reference itself.
  IWMPPlayer* player() const { return player_.Get(); }
  IWMPPlaylist* playlist() const { return playlist_.Get(); }
  CWmpEventSink* sink() const { return sink_; }
  IGraphBuilder* playerGraph() const { return playerGraph_.Get(); }
  IDvdControl2* dvdControl() const { return dvdControl_.Get(); }
  uint64_t sourceKinds() const { return sourceKinds_; }
  int32_t playlistItemCount() const { return playlistItemCount_; }
  int32_t lastItemFlag() const { return lastItemFlag_; }
  void SetLastItemFlag(int32_t flag) { lastItemFlag_ = flag; }
  // Returns the stored value without asking the player, and so has no failure to report; it is 0.0
  // until a rate has been stored.
  double rate() const { return rate_; }
  uint32_t attachFlags() const { return attachFlags_; }
  int32_t stoppedByHost() const { return stoppedByHost_; }
  // Outside code can only put the flag back to 0; a non-zero value can come only from the host
  // itself, since the member is private. startAction_ follows the same rule.
  void ClearStoppedByHost() { stoppedByHost_ = 0; }
  int32_t startAction() const { return startAction_; }
  void ClearStartAction() { startAction_ = 0; }
  uint32_t graphCookie() const { return graphCookie_; }
  // A reference to the live member, not a snapshot: copy it if the value must survive a later zoom
  // change or the host.
  const RECT& zoomRect() const { return zoomRect_; }
  const char16_t* pathBuffer() const { return path_.get(); }

 private:
  // Callers pass their own ComPtr, so the interface is released on every return path. Instantiate
  // it only where the template's definition is visible.
  template <class I>
  HRESULT PlayerAs(lumi::ComPtr<I>& out);
  HRESULT Controls(lumi::ComPtr<IWMPControls>& out);
  HRESULT Controls3(lumi::ComPtr<IWMPControls3>& out);
  // The disc's chapter step through the navigator, else the player's item step.
  HRESULT StepChapter(bool next, DWORD flags, IDvdCmd** cmd);
  HRESULT Settings(lumi::ComPtr<IWMPSettings>& out);
  HRESULT Dvd(lumi::ComPtr<IWMPDVD>& out);
  HRESULT StorePlaylistCount();
  void ReleaseGraphInterfaces();
  // Runs per over each collected triple that has the member; E_FAIL when
  // none took part. per returns S_FALSE to end the walk with its result.
  template <class Per>
  HRESULT ForEachTriple(Per per);
  // Goes with connectionPoint_, adviseCookie_ and sink_. The sink works on the host's state, so no
  // event may reach it once the host is gone.
  void CutSinkOff();

  // A plain back pointer with no default, set by the constructor; the engine has to outlive the
  // host.
  CMMAPI* engine_;
  HWND hostWindow_ = nullptr;
  HWND controlWindow_ = nullptr;
  // Members are destroyed in reverse order, so the graph and disc interfaces, the connection point
  // and the playlist are released before the player. Keep player_ first among the ComPtr members.
  lumi::ComPtr<IWMPPlayer> player_;
  lumi::ComPtr<IWMPPlaylist> playlist_;
  lumi::ComPtr<IConnectionPoint> connectionPoint_;
  CWmpEventSink* sink_ = nullptr;  // one reference
  // IConnectionPoint::Unadvise wants back the very value Advise gave, so this has a meaning only
  // together with connectionPoint_.
  uint32_t adviseCookie_ = 0;
  // From here to renderer_ the references point into the player's graph. Each one held keeps its
  // object alive even after the player has let go of it.
  lumi::ComPtr<IGraphBuilder> playerGraph_;
  lumi::ComPtr<IDvdControl2> dvdControl_;
  lumi::ComPtr<IDvdInfo2> dvdInfo_;
  lumi::ComPtr<IUnknown> navigator_;
  lumi::ComPtr<IUnknown> renderer_;
  std::unique_ptr<char16_t[]> path_;
  // Addresses obtained from the module are valid only while it is loaded, so it may be freed only
  // after the last call into it.
  HMODULE remapModule_ = nullptr;
  GUID preferredClass_{};
  // Tells whether preferredClass_ has been filled. Test it first, because the GUID starts zeroed
  // and does not show by itself that it was never set.
  bool preferredKnown_ = false;
  CRotScanner scanner_;
  RotHelper dvdProperty_;
  RECT hostRect_{};
  RECT videoRect_{};
  RECT zoomRect_ = kWholePicture;
  int32_t playlistItemCount_ = 0;
  int32_t lastItemFlag_ = 0;
  double rate_ = 0.0;
  int32_t userValue_ = 0;
  HWND parentWindow_ = nullptr;
  uint64_t sourceKinds_ = 0;
  uint32_t graphCookie_ = 0;
  uint32_t attachFlags_ = 0;
  int32_t stoppedByHost_ = 0;
  int32_t startAction_ = 0;
};

// The engine's entry for the host.
PartCreator<CWmpHost> MediaPlayerHostCreator();
