// A recording system media player for the host's tests: registered in
// process under the player's class id, it writes every automation call
// into one log and answers from settable fields. Used where the host's
// calls themselves are what a test checks (URL, CD collection, error
// items, dispatch), and where a failing step must be chosen.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "com/dispatch.h"
#include "mediaplayer/media_player.h"
#include "types/text.h"

namespace wmptest {

// Imitates the system player with small counted objects that write into one shared Log, so a test
// sees the order of calls across player, controls, settings, DVD and playlists. PlayerRegistration
// makes a Player when the class is created, and the host reaches the other objects through its
// getters. Controls, Settings and Dvd keep no state: reads come from the Player's public fields,
// while most setters only log. They and the playlists point back without a reference, so the
// Player has to outlive their use. Objects start with no references; Give adds the first one for
// the receiver.
inline std::string Narrow(BSTR text) { return text ? lumi::Utf16ToUtf8(text) : std::string(); }

// Reference counting for the small objects below.
template <class Self>
class Counted {
 public:
  // Virtual because ReleaseImpl deletes through this base; the derived destructor, which releases
  // playlists or media, has to run.
  virtual ~Counted() = default;
  ULONG AddRefImpl() { return ++refs_; }
  ULONG ReleaseImpl() {
    const ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  // Zero, so a new object passed through Give ends with exactly the receiver's reference. Whoever
  // keeps a new object without Give must call AddRef, as the Player constructor does for its
  // playlists.
  std::atomic<ULONG> refs_{0};
};

// Counted does not derive from IUnknown, so its methods cannot override the interface ones. This
// puts the forwarding pair into the class itself, where it overrides AddRef and Release of all its
// interface bases at once.
#define WMPTEST_UNKNOWN                                  \
  ULONG AddRef() override { return AddRefImpl(); }       \
  ULONG Release() override { return ReleaseImpl(); }

// Hands out an interface pointer with a new reference. The parameter's
// type makes the caller name the interface: the object's own address is
// not an interface's when a counting base comes first.
inline HRESULT Give(IUnknown* object, void** out) {
  // The address stored is that of the IUnknown inside the interface named by the caller. With
  // COM's single inheritance that is also the interface's own address, which is why callers may
  // pass a typed out pointer cast to void**.
  object->AddRef();
  *out = object;
  return S_OK;
}

struct Log {
  std::vector<std::string> lines;
  void Add(const std::string& line) { lines.push_back(line); }
  std::string Joined() const {
    std::string text;
    // Separators go between lines only: "play" followed by "stop" gives "play|stop", and an empty
    // log gives an empty string.
    for (const std::string& l : lines) text += (text.empty() ? "" : "|") + l;
    return text;
  }
};

// One object serves as both the media item and its own error item. The error side shows only while
// hasError is set.
class Media final : public Counted<Media>, public IWMPMedia2, public IWMPErrorItem2 {
 public:
  explicit Media(std::u16string url, double duration = 0, LONG width = 0, LONG height = 0)
      : url(std::move(url)), duration(duration), width(width), height(height) {}
  WMPTEST_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown goes through the media side by an explicit cast, as the two interface bases would
    // make a direct conversion ambiguous.
    if (iid == IID_IUnknown || iid == IID_IWMPMedia || iid == IID_IWMPMedia2)
      return Give(static_cast<IWMPMedia2*>(this), out);
    if (hasError && (iid == IID_IWMPErrorItem || iid == IID_IWMPErrorItem2))
      return Give(static_cast<IWMPErrorItem2*>(this), out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Identity is the object's address: two Media objects with the same URL are not identical.
  HRESULT get_isIdentical(IWMPMedia* other, VARIANT_BOOL* same) override {
    *same = other == static_cast<IWMPMedia*>(static_cast<IWMPMedia2*>(this)) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // The caller receives a new BSTR and frees it; the comma expression stores the output and then
  // yields S_OK.
  HRESULT get_sourceURL(BSTR* out) override { return *out = SysAllocString(url.c_str()), S_OK; }
  HRESULT get_imageSourceWidth(LONG* w) override { return *w = width, S_OK; }
  HRESULT get_imageSourceHeight(LONG* h) override { return *h = height, S_OK; }
  HRESULT get_duration(double* d) override { return *d = duration, S_OK; }
  HRESULT get_error(IWMPErrorItem** item) override {
    *item = nullptr;
    // No error is still S_OK with a null item, so the caller has to test the pointer and not just
    // the result.
    if (!hasError) return S_OK;
    return Give(static_cast<IWMPErrorItem*>(static_cast<IWMPErrorItem2*>(this)), reinterpret_cast<void**>(item));
  }
  HRESULT get_errorCode(LONG* code) override { return *code = errorCode, S_OK; }
  HRESULT get_errorDescription(BSTR* text) override { return *text = SysAllocString(u"not found"), S_OK; }
  HRESULT get_condition(LONG* c) override { return *c = condition, S_OK; }

  std::u16string url;
  double duration;
  LONG width, height;
  bool hasError = false;
  LONG errorCode = 0;
  LONG condition = 0;
};

// Holds one reference for each entry in items, taken on adding and given back on removal, clearing
// or destruction. The name prefixes its log lines, so the two lists of a player can be told apart:
// "playlist clear" and "cd clear".
class Playlist final : public Counted<Playlist>, public IWMPPlaylist {
 public:
  explicit Playlist(Log* log, const char* name) : log_(log), name_(name) {}
  ~Playlist() override {
    for (Media* m : items) m->Release();
  }
  WMPTEST_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IWMPPlaylist) return Give(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_count(LONG* count) override { return *count = static_cast<LONG>(items.size()), S_OK; }
  HRESULT get_item(LONG index, IWMPMedia** item) override {
    // An index outside the list fails before *item is touched.
    if (index < 0 || index >= static_cast<LONG>(items.size())) return E_INVALIDARG;
    return Give(static_cast<IWMPMedia*>(static_cast<IWMPMedia2*>(items[index])), reinterpret_cast<void**>(item));
  }
  HRESULT clear() override {
    log_->Add(name_ + " clear");
    for (Media* m : items) m->Release();
    items.clear();
    return S_OK;
  }
  HRESULT insertItem(LONG index, IWMPMedia* item) override {
    // The downcast is unchecked, so the item must be a Media made by this header, for example
    // through newMedia.
    auto* media = static_cast<Media*>(static_cast<IWMPMedia2*>(item));
    log_->Add(name_ + " insertItem " + std::to_string(index) + " " + lumi::Utf16ToUtf8(media->url));
    media->AddRef();
    // The position is clamped to the end: index 9 in a list of two appends. A negative index
    // becomes a huge size_t and appends as well. The log line above keeps the index as it was
    // asked for.
    items.insert(items.begin() + std::min<size_t>(index, items.size()), media);
    return S_OK;
  }
  HRESULT removeItem(IWMPMedia* item) override {
    for (auto it = items.begin(); it != items.end(); ++it) {
      if (static_cast<IWMPMedia*>(static_cast<IWMPMedia2*>(*it)) == item) {
        // Logged first, because the Release that follows may destroy the media and its url.
        // Returning right after erase matters too, since erase invalidates the iterator.
        log_->Add(name_ + " removeItem " + lumi::Utf16ToUtf8((*it)->url));
        (*it)->Release();
        items.erase(it);
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }
  // For test setup: fills the list without leaving a line in the log.
  void Add(Media* media) {
    media->AddRef();
    items.push_back(media);
  }
  std::vector<Media*> items;

 private:
  Log* log_;
  std::string name_;
};

// Declared early so the helpers can hold a Player pointer. The bodies that use its fields come
// after the class, where it is complete.
class Player;

// Controls, settings, DVD, CD collection and the connection point: one
// object each, all writing into the player's log.
class Controls final : public Counted<Controls>, public IWMPControls3 {
 public:
  explicit Controls(Player* player) : player_(player) {}
  WMPTEST_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT play() override;
  HRESULT stop() override;
  HRESULT pause() override;
  HRESULT get_currentPosition(double* seconds) override;
  HRESULT put_currentPosition(double seconds) override;
  HRESULT next() override;
  HRESULT previous() override;
  HRESULT playItem(IWMPMedia* item) override;
  HRESULT step(LONG frames) override;
  HRESULT get_audioLanguageCount(LONG* count) override;
  HRESULT getAudioLanguageID(LONG index, LONG* lcid) override;
  HRESULT put_currentAudioLanguage(LONG lcid) override;
  HRESULT get_currentAudioLanguageIndex(LONG* index) override;
  HRESULT put_currentAudioLanguageIndex(LONG index) override;

 private:
  Player* player_;
};

class Settings final : public Counted<Settings>, public IWMPSettings {
 public:
  explicit Settings(Player* player) : player_(player) {}
  WMPTEST_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IWMPSettings) return Give(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_isAvailable(BSTR item, VARIANT_BOOL* available) override;
  HRESULT put_rate(double rate) override;
  HRESULT get_volume(LONG* volume) override;
  HRESULT put_volume(LONG volume) override;
  HRESULT get_mute(VARIANT_BOOL* mute) override;
  HRESULT put_mute(VARIANT_BOOL mute) override;

 private:
  Player* player_;
};

class Dvd final : public Counted<Dvd>, public IWMPDVD {
 public:
  explicit Dvd(Player* player) : player_(player) {}
  WMPTEST_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || iid == IID_IWMPDVD) return Give(this, out);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT get_isAvailable(BSTR item, VARIANT_BOOL* available) override;
  HRESULT topMenu() override;
  HRESULT titleMenu() override;

 private:
  Player* player_;
};

// One object plays the player, its connection points, the CD collection and the drive.
// QueryInterface does not answer for the last two or for IConnectionPoint; those are reached
// through get_cdromCollection, getByDriveSpecifier and FindConnectionPoint, and references to them
// count on the player.
class Player final : public Counted<Player>,
                     public IWMPPlayer,
                     public IWMPPlayer2,
                     public IWMPPlayer3,
                     public IWMPPlayer4,
                     public IWMPVideoRenderConfig,
                     public IConnectionPointContainer,
                     public IConnectionPoint,
                     public IWMPCdromCollection,
                     public IWMPCdrom {
 public:
  Player() : current(new Playlist(&log, "playlist")), cdPlaylist(new Playlist(&log, "cd")) {
    current->AddRef();
    cdPlaylist->AddRef();
  }
  ~Player() override {
    // The body runs before the members are destroyed, so `log` still exists while the playlists
    // go.
    current->Release();
    cdPlaylist->Release();
    if (sink) sink->Release();
  }
  WMPTEST_UNKNOWN
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IWMPCore || iid == IID_IWMPPlayer)
      return Give(static_cast<IWMPPlayer*>(this), out);
    if (iid == IID_IWMPPlayer2) return Give(static_cast<IWMPPlayer2*>(this), out);
    if (iid == IID_IWMPPlayer3) return Give(static_cast<IWMPPlayer3*>(this), out);
    if (iid == IID_IWMPPlayer4) return Give(static_cast<IWMPPlayer4*>(this), out);
    // Clearing renderConfig gives the host a player without this interface.
    if (iid == IID_IWMPVideoRenderConfig && renderConfig) return Give(static_cast<IWMPVideoRenderConfig*>(this), out);
    if (iid == IID_IConnectionPointContainer) return Give(static_cast<IConnectionPointContainer*>(this), out);
    return E_NOINTERFACE;
  }
  // IWMPCore
  HRESULT close() override { return log.Add("close"), S_OK; }
  HRESULT get_URL(BSTR* url) override { return *url = SysAllocString(lumi::Utf8ToUtf16(url_).c_str()), S_OK; }
  HRESULT put_URL(BSTR url) override {
    url_ = Narrow(url);
    return log.Add("put_URL " + url_), S_OK;
  }
  // The state is written even when stateResult is a failure.
  HRESULT get_playState(WMPPlayState* state) override { return *state = playState, stateResult; }
  HRESULT get_controls(IWMPControls** out) override {
    // Each call makes a new object, so two calls give different pointers; what they read lives in
    // the player and therefore agrees.
    return Give(static_cast<IWMPControls*>(new Controls(this)), reinterpret_cast<void**>(out));
  }
  HRESULT get_settings(IWMPSettings** out) override {
    return Give(static_cast<IWMPSettings*>(new Settings(this)), reinterpret_cast<void**>(out));
  }
  HRESULT get_currentMedia(IWMPMedia** media) override {
    *media = nullptr;
    // S_FALSE is a success code, so a caller checking only SUCCEEDED would go on with a null
    // pointer.
    if (!currentMedia) return S_FALSE;
    return Give(static_cast<IWMPMedia*>(static_cast<IWMPMedia2*>(currentMedia)), reinterpret_cast<void**>(media));
  }
  HRESULT get_currentPlaylist(IWMPPlaylist** list) override { return Give(current, reinterpret_cast<void**>(list)); }
  HRESULT put_currentPlaylist(IWMPPlaylist* list) override {
    // Compares addresses to tell the CD list from others. The call is only logged; `current` stays
    // the same list.
    log.Add(list == cdPlaylist ? "put_currentPlaylist cd" : "put_currentPlaylist");
    return S_OK;
  }
  HRESULT get_cdromCollection(IWMPCdromCollection** out) override {
    return Give(static_cast<IWMPCdromCollection*>(this), reinterpret_cast<void**>(out));
  }
  // IWMPPlayer
  HRESULT put_enableContextMenu(VARIANT_BOOL on) override {
    // VARIANT_TRUE is -1, so switching this on logs "enableContextMenu -1" and switching it off
    // logs 0.
    return log.Add("enableContextMenu " + std::to_string(on)), S_OK;
  }
  HRESULT put_uiMode(BSTR mode) override { return log.Add("uiMode " + Narrow(mode)), S_OK; }
  HRESULT get_uiMode(BSTR* mode) override { return *mode = nullptr, S_OK; }
  // IWMPPlayer2-4
  HRESULT put_stretchToFit(VARIANT_BOOL on) override { return log.Add("stretchToFit " + std::to_string(on)), S_OK; }
  HRESULT get_dvd(IWMPDVD** dvd) override { return Give(static_cast<IWMPDVD*>(new Dvd(this)), reinterpret_cast<void**>(dvd)); }
  HRESULT newMedia(BSTR url, IWMPMedia** media) override {
    log.Add("newMedia " + Narrow(url));
    // The caller holds the only reference; the new media joins no playlist and does not become
    // currentMedia.
    return Give(static_cast<IWMPMedia*>(static_cast<IWMPMedia2*>(new Media(url ? url : u""))),
                reinterpret_cast<void**>(media));
  }
  HRESULT put_presenterActivate(IMFActivate*) override { return log.Add("presenterActivate"), S_OK; }
  HRESULT get_presenterActivate(IMFActivate** a) override { return *a = nullptr, E_NOTIMPL; }
  // Connection points
  HRESULT EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    *point = nullptr;
    // With eventsPoint off only IWMPEvents is refused, so a host can still fall back to the
    // dispatch events.
    if (iid == IID_IWMPEvents && !eventsPoint) return CONNECT_E_NOCONNECTION;
    if (iid != IID_IWMPEvents && iid != DIID__WMPOCXEvents) return CONNECT_E_NOCONNECTION;
    log.Add(iid == IID_IWMPEvents ? "point IWMPEvents" : "point _WMPOCXEvents");
    return Give(static_cast<IConnectionPoint*>(this), reinterpret_cast<void**>(point));
  }
  HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
  HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
  HRESULT Advise(IUnknown* s, DWORD* cookie) override {
    // A chosen failure returns before the sink is kept, the cookie is written or a line is logged.
    if (adviseResult != S_OK) return adviseResult;
    // The new sink is counted before the old one is released, so advising the same sink twice
    // cannot destroy it in between. Only the latest sink is kept.
    s->AddRef();
    if (sink) sink->Release();
    sink = s;
    *cookie = 77;
    return log.Add("Advise"), S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    log.Add("Unadvise " + std::to_string(cookie));
    // The field is cleared before the release, so neither a call back into the player nor the
    // destructor can release the sink again. The cookie is logged but not compared.
    if (sink) std::exchange(sink, nullptr)->Release();
    return S_OK;
  }
  HRESULT EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
  // CD
  HRESULT getByDriveSpecifier(BSTR drive, IWMPCdrom** cd) override {
    log.Add("getByDriveSpecifier " + Narrow(drive));
    return Give(static_cast<IWMPCdrom*>(this), reinterpret_cast<void**>(cd));
  }
  HRESULT get_playlist(IWMPPlaylist** list) override { return Give(cdPlaylist, reinterpret_cast<void**>(list)); }

  // Gives a test the sink to fire events at. The pointer is borrowed and lasts only while the sink
  // stays advised; it is null without a sink or when the sink does not answer IWMPEvents.
  IWMPEvents* Events() {
    IWMPEvents* events = nullptr;
    if (sink) sink->QueryInterface(IID_IWMPEvents, reinterpret_cast<void**>(&events));
    if (events) events->Release();  // the sink holds the reference
    return events;
  }

  Log log;
  Playlist* current;
  Playlist* cdPlaylist;
  Media* currentMedia = nullptr;  // not counted: owned by a playlist
  WMPPlayState playState = wmppsStopped;
  HRESULT stateResult = S_OK;
  bool eventsPoint = true;
  bool renderConfig = true;
  HRESULT adviseResult = S_OK;
  // Setters do not change this or the fields below. With volume at 40, put_volume(70) logs
  // "put_volume 70" and get_volume still gives 40.
  double position = 0;
  LONG volume = 40;
  bool rateAvailable = true;
  std::map<std::string, bool> dvdAvailable;
  LONG audioLanguages = 2;
  LONG audioIndex = 1;
  IUnknown* sink = nullptr;

 private:
  std::string url_;
};

inline HRESULT Controls::QueryInterface(REFIID iid, void** out) {
  if (iid == IID_IUnknown || iid == IID_IWMPControls || iid == IID_IWMPControls2 || iid == IID_IWMPControls3)
    return Give(static_cast<IWMPControls3*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}
inline HRESULT Controls::play() { return player_->log.Add("play"), S_OK; }
inline HRESULT Controls::stop() { return player_->log.Add("stop"), S_OK; }
inline HRESULT Controls::pause() { return player_->log.Add("pause"), S_OK; }
inline HRESULT Controls::get_currentPosition(double* s) { return *s = player_->position, S_OK; }
inline HRESULT Controls::put_currentPosition(double s) {
  char text[64];
  // Fixed to three decimals so the text is predictable: 12.5 logs "put_currentPosition 12.500".
  std::snprintf(text, sizeof text, "put_currentPosition %.3f", s);
  return player_->log.Add(text), S_OK;
}
inline HRESULT Controls::next() { return player_->log.Add("next"), S_OK; }
inline HRESULT Controls::previous() { return player_->log.Add("previous"), S_OK; }
inline HRESULT Controls::playItem(IWMPMedia* item) {
  return player_->log.Add("playItem " + lumi::Utf16ToUtf8(static_cast<Media*>(static_cast<IWMPMedia2*>(item))->url)), S_OK;
}
inline HRESULT Controls::step(LONG frames) { return player_->log.Add("step " + std::to_string(frames)), S_OK; }
inline HRESULT Controls::get_audioLanguageCount(LONG* c) { return *c = player_->audioLanguages, S_OK; }
inline HRESULT Controls::getAudioLanguageID(LONG index, LONG* lcid) {
  // Logged although it is a read, unlike the count and the current index. The same language comes
  // back for every index, without a range check.
  player_->log.Add("getAudioLanguageID " + std::to_string(index));
  return *lcid = 0x0409, S_OK;
}
inline HRESULT Controls::put_currentAudioLanguage(LONG lcid) {
  // Decimal in the log: 0x0409 appears as 1033.
  return player_->log.Add("put_currentAudioLanguage " + std::to_string(lcid)), S_OK;
}
inline HRESULT Controls::get_currentAudioLanguageIndex(LONG* i) { return *i = player_->audioIndex, S_OK; }
inline HRESULT Controls::put_currentAudioLanguageIndex(LONG i) {
  return player_->log.Add("put_currentAudioLanguageIndex " + std::to_string(i)), S_OK;
}

// Only the exact name "Rate" can be available, and only while rateAvailable is set; other names
// and null give VARIANT_FALSE with S_OK.
inline HRESULT Settings::get_isAvailable(BSTR item, VARIANT_BOOL* available) {
  *available = Narrow(item) == "Rate" && player_->rateAvailable ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
inline HRESULT Settings::put_rate(double rate) {
  char text[64];
  std::snprintf(text, sizeof text, "put_rate %g", rate);
  return player_->log.Add(text), S_OK;
}
inline HRESULT Settings::get_volume(LONG* v) { return *v = player_->volume, S_OK; }
inline HRESULT Settings::put_volume(LONG v) { return player_->log.Add("put_volume " + std::to_string(v)), S_OK; }
// Reports unmuted even after put_mute(VARIANT_TRUE), which just logs "put_mute -1".
inline HRESULT Settings::get_mute(VARIANT_BOOL* m) { return *m = VARIANT_FALSE, S_OK; }
inline HRESULT Settings::put_mute(VARIANT_BOOL m) { return player_->log.Add("put_mute " + std::to_string(m)), S_OK; }

// A name the test never set reads as unavailable. The lookup also adds it to the map as false, so
// the map ends up holding the names that were asked for.
inline HRESULT Dvd::get_isAvailable(BSTR item, VARIANT_BOOL* available) {
  *available = player_->dvdAvailable[Narrow(item)] ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
inline HRESULT Dvd::topMenu() { return player_->log.Add("topMenu"), S_OK; }
inline HRESULT Dvd::titleMenu() { return player_->log.Add("titleMenu"), S_OK; }

// Registers a new player under the class id for the fixture's life (the
// stand-in comes back after it); the last one made is kept for the test to
// look at.
class PlayerRegistration {
 public:
  PlayerRegistration() {
    // The factory captures `this`, so the fixture must stay at its address while the registration
    // stands.
    lumi::RegisterClassObject(CLSID_WindowsMediaPlayer, [this](IUnknown*, REFIID iid, void** out) -> HRESULT {
      // Any value other than S_OK refuses the creation; no player is made, and `made` keeps the
      // earlier one.
      if (failCreate) return failCreate;
      auto* player = new Player;
      // The settings are copied at creation, so they must be set before the host creates its
      // player. Later changes go through `made`.
      player->eventsPoint = eventsPoint;
      player->adviseResult = adviseResult;
      player->AddRef();
      // Drops only the fixture's reference; a host still holding the earlier player keeps it
      // alive.
      if (made) made->Release();
      made = player;
      // Holds the player during the query. The count goes from 1 for `made` to 2 here, 3 if the
      // query succeeds, then back to 2: one for the fixture, one for the host. A failed query
      // leaves just the fixture's.
      player->AddRef();
      const HRESULT hr = player->QueryInterface(iid, out);
      player->Release();
      return hr;
    });
  }
  ~PlayerRegistration() {
    // Comes first so that the factory, which points into this fixture, is replaced before the
    // fixture goes away.
    lumi::RegisterMediaPlayerClass();  // the stand-in again
    if (made) made->Release();
  }
  Player* made = nullptr;  // one reference
  HRESULT failCreate = S_OK;
  bool eventsPoint = true;
  HRESULT adviseResult = S_OK;
};

}  // namespace wmptest
