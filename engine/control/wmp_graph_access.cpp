// The media-player host's way into the player's own filter graph: the
// graph itself (through the DVD property object the maker's filters
// publish), the DVD interfaces in it, the maker's navigator and renderer
// interfaces, and the audio-effect objects in the running object table.
#include <cmath>
#include <cstring>
#include <string>

#include "control/facet_plumbing.h"
#include "control/wmp_host.h"
#include "control/zoom_rect.h"
#include "core/cmmapi.h"
#include "core/dvd_time_code.h"
#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/forwarded_operations.h"
#include "core/engine_helpers.h"
#include "core/playback_state.h"
#include "display/display.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_enumerators.h"
#include "graph/private_interfaces.h"
#include "media/media.h"

namespace priv = lumi::priv;

namespace {

// What a per-triple step answers for a triple it does not use.
constexpr HRESULT kSkip = static_cast<HRESULT>(0x7FFF0001);

template <class I>
HRESULT QueryInto(IUnknown* from, lumi::ComPtr<I>& out) {
  // A null source answers E_FAIL before the pointer is touched, so in this one case the old
  // reference stays.
  if (!from) return E_FAIL;
  return from->QueryInterface(I::kIid, reinterpret_cast<void**>(out.ReleaseAndGetAddressOf()));
}

}  // namespace

// --- graph access ----------------------------------------------------------

HRESULT WmpHostWindow::GetPlayerGraph() {
  // The graph is looked up once and then held. The DVD and navigator interfaces below are found
  // through it, so a graph that was replaced has to be dropped from playerGraph_ before they are
  // fetched again.
  if (playerGraph_) return S_OK;
  dvdProperty_.Find();
  lumi::ComPtr<IBaseFilter> filter;
  HRESULT hr = dvdProperty_.QueryObject(IID_IBaseFilter, reinterpret_cast<void**>(filter.ReleaseAndGetAddressOf()));
  // Unlock follows QueryObject directly, ahead of the result checks, so the failing returns below
  // can't leave the property object locked. The filter stays usable because it holds its own
  // reference.
  dvdProperty_.Unlock();
  if (FAILED(hr)) return PassHResult(hr);
  if (!filter) return E_FAIL;
  FILTER_INFO info{};
  hr = filter->QueryFilterInfo(&info);
  if (FAILED(hr)) return PassHResult(hr);
  lumi::ComPtr<IFilterGraph> graph;
  // QueryFilterInfo hands back pGraph with a reference already added. Attach takes over that
  // reference without adding another; a plain assignment would leak the graph. A filter that has
  // been taken out of its graph reports null here, which becomes E_FAIL.
  graph.Attach(info.pGraph);
  if (!graph) return E_FAIL;
  hr = QueryInto(graph.Get(), playerGraph_);
  if (SUCCEEDED(hr) && !playerGraph_) hr = E_FAIL;
  // The graph goes into the running object table just when the setting asks for it and no cookie
  // is held yet, so it isn't registered twice. A failed registration leaves the cookie at 0 and
  // doesn't change the result, since the graph itself was found.
  if (SUCCEEDED(hr) && !graphCookie_ && GetDXSetting("DX_ExposeGraph", 0) != 0) {
    uint32_t cookie = 0;
    if (SUCCEEDED(RegisterGraphInRot(playerGraph_.Get(), &cookie))) graphCookie_ = cookie;
  }
  return hr;
}

// Searches the filters of the player's graph for an interface and takes the first one that
// answers; the graph object itself is asked last. The caller owns the returned reference. With
// several filters exposing the same interface, the enumeration order decides which one is used.
HRESULT WmpHostWindow::GetGraphInterface(REFIID iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const HRESULT hr = GetPlayerGraph();
  if (FAILED(hr)) return PassHResult(hr);
  for (CFilterEnumerator e(playerGraph_.Get()); !e.end; e.Next()) {
    // The pointer is tested along with the result, so a filter that reports success but gives no
    // object is passed over and the search goes on.
    if (e.current && SUCCEEDED(e.current->QueryInterface(iid, out)) && *out) return S_OK;
  }
  return playerGraph_->QueryInterface(iid, out);
}

namespace {

// Fills a held interface on first use and answers S_OK at once from then on. A failure is not
// remembered: the next call searches the graph again, so a call made before the graph exists can
// succeed later.
template <class I>
HRESULT FetchInto(WmpHostWindow* host, lumi::ComPtr<I>& held, REFIID iid) {
  if (held) return S_OK;
  const HRESULT hr = host->GetGraphInterface(iid, reinterpret_cast<void**>(held.ReleaseAndGetAddressOf()));
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

}  // namespace

// Each of these fetches must succeed before its member pointer is used; the methods below
// dereference dvdControl_, dvdInfo_ and navigator_ without a null test of their own.
HRESULT WmpHostWindow::FetchDvdControl() { return FetchInto(this, dvdControl_, IID_IDvdControl2); }
HRESULT WmpHostWindow::FetchDvdInfo() { return FetchInto(this, dvdInfo_, IID_IDvdInfo2); }
HRESULT WmpHostWindow::FetchNavigator() { return FetchInto(this, navigator_, priv::DecoderSettings::kIid); }
HRESULT WmpHostWindow::FetchRendererInterface() {
  return FetchInto(this, renderer_, priv::DecoderSettingsRoot::kIid);
}

// --- DVD forwarders ----------------------------------------------------------

#define WMP_CONTROL_CALL(call)                     \
  do {                                             \
    const HRESULT fetched = FetchDvdControl();     \
    if (FAILED(fetched)) return fetched;           \
    return dvdControl_->call;                      \
  } while (0)
// The macro returns from the method that uses it, on failure with the fetch error and otherwise
// with the DVD interface's own result, success codes included. Nothing placed after it in a method
// would run.
#define WMP_INFO_CALL(call)                        \
  do {                                             \
    const HRESULT fetched = FetchDvdInfo();        \
    if (FAILED(fetched)) return fetched;           \
    return dvdInfo_->call;                         \
  } while (0)

// These forwarders pass flags and command pointers through unchanged. When the fetch fails, the
// output arguments are not written, so callers have to look at the result before reading them.
HRESULT WmpHostWindow::PlayTitle(ULONG t, DWORD f, IDvdCmd** c) { WMP_CONTROL_CALL(PlayTitle(t, f, c)); }
HRESULT WmpHostWindow::PlayChapter(ULONG ch, DWORD f, IDvdCmd** c) { WMP_CONTROL_CALL(PlayChapter(ch, f, c)); }
HRESULT WmpHostWindow::PlayChapterInTitle(ULONG t, ULONG ch, DWORD f, IDvdCmd** c) {
  WMP_CONTROL_CALL(PlayChapterInTitle(t, ch, f, c));
}
HRESULT WmpHostWindow::PlayAtTimeInTitle(ULONG t, DVD_HMSF_TIMECODE* time, DWORD f, IDvdCmd** c) {
  WMP_CONTROL_CALL(PlayAtTimeInTitle(t, time, f, c));
}
HRESULT WmpHostWindow::ActivateButton() { WMP_CONTROL_CALL(ActivateButton()); }
HRESULT WmpHostWindow::SelectRelativeButton(DVD_RELATIVE_BUTTON r) { WMP_CONTROL_CALL(SelectRelativeButton(r)); }
HRESULT WmpHostWindow::SelectAtPosition(POINT p) { WMP_CONTROL_CALL(SelectAtPosition(p)); }
HRESULT WmpHostWindow::SetSubpictureState(BOOL on, DWORD f, IDvdCmd** c) { WMP_CONTROL_CALL(SetSubpictureState(on, f, c)); }
HRESULT WmpHostWindow::GetCurrentDomain(DVD_DOMAIN* d) { WMP_INFO_CALL(GetCurrentDomain(d)); }
HRESULT WmpHostWindow::GetCurrentButton(ULONG* a, ULONG* c) { WMP_INFO_CALL(GetCurrentButton(a, c)); }
HRESULT WmpHostWindow::GetCurrentAngle(ULONG* a, ULONG* c) { WMP_INFO_CALL(GetCurrentAngle(a, c)); }
HRESULT WmpHostWindow::GetCurrentSubpicture(ULONG* a, ULONG* c, BOOL* d) { WMP_INFO_CALL(GetCurrentSubpicture(a, c, d)); }
HRESULT WmpHostWindow::GetCurrentUOPS(ULONG* p) { WMP_INFO_CALL(GetCurrentUOPS(p)); }
HRESULT WmpHostWindow::GetCurrentVideoAttributes(DVD_VideoAttributes* a) { WMP_INFO_CALL(GetCurrentVideoAttributes(a)); }
HRESULT WmpHostWindow::GetAudioAttributes(ULONG s, DVD_AudioAttributes* a) { WMP_INFO_CALL(GetAudioAttributes(s, a)); }
HRESULT WmpHostWindow::GetSubpictureAttributes(ULONG s, DVD_SubpictureAttributes* a) {
  WMP_INFO_CALL(GetSubpictureAttributes(s, a));
}
HRESULT WmpHostWindow::GetSubpictureLanguage(ULONG s, LCID* l) { WMP_INFO_CALL(GetSubpictureLanguage(s, l)); }
HRESULT WmpHostWindow::GetNumberOfChapters(ULONG t, ULONG* n) { WMP_INFO_CALL(GetNumberOfChapters(t, n)); }
HRESULT WmpHostWindow::GetDVDVolumeInfo(ULONG* v, ULONG* n, DVD_DISC_SIDE* s, ULONG* t) {
  WMP_INFO_CALL(GetDVDVolumeInfo(v, n, s, t));
}
HRESULT WmpHostWindow::IsAudioStreamEnabled(ULONG s, BOOL* e) { WMP_INFO_CALL(IsAudioStreamEnabled(s, e)); }
HRESULT WmpHostWindow::IsSubpictureStreamEnabled(ULONG s, BOOL* e) { WMP_INFO_CALL(IsSubpictureStreamEnabled(s, e)); }

#undef WMP_CONTROL_CALL
#undef WMP_INFO_CALL

// Fetches the navigator, then passes the value to its private interface. Success codes are folded
// into S_OK, so a caller can't tell S_FALSE from S_OK here, unlike with the DVD forwarders above.
HRESULT WmpHostWindow::NavigatorCall8(uintptr_t value) {
  HRESULT hr = FetchNavigator();
  if (FAILED(hr)) return hr;
  hr = lumi::CallPrivate<priv::DecoderSettings::Call8>(navigator_.Get(), value);
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

HRESULT WmpHostWindow::NavigatorCall9(uintptr_t value) {
  HRESULT hr = FetchNavigator();
  if (FAILED(hr)) return hr;
  hr = lumi::CallPrivate<priv::DecoderSettings::Call9>(navigator_.Get(), value);
  return FAILED(hr) ? PassHResult(hr) : S_OK;
}

// Answers a yes or no question by trying a call: the flag becomes 1 when the renderer's
// GetVideoEffect succeeds, and the values it returns are thrown away. The flag is zeroed first, so
// it also reads 0 when no renderer interface is found. A null flag is allowed; the result then
// carries the answer.
HRESULT WmpHostWindow::QueryVideoOutputState(int32_t* flag) {
  if (flag) *flag = 0;
  const HRESULT fetched = FetchRendererInterface();
  if (FAILED(fetched)) return fetched;
  uint8_t scratch1 = 0;
  int32_t scratch2 = 0;
  uint32_t scratch3 = 0, scratch4 = 0;
  // The last two outputs travel as integers holding addresses. The scratch variables must
  // therefore be real storage that lives until the call returns.
  const HRESULT hr = lumi::CallPrivate<priv::DecoderSettingsRoot::GetVideoEffect>(
      renderer_.Get(), &scratch1, &scratch2, reinterpret_cast<uintptr_t>(&scratch3), reinterpret_cast<uintptr_t>(&scratch4));
  if (SUCCEEDED(hr) && flag) *flag = 1;
  return hr;
}

// --- forwarders with a check or a fallback ----------------------------------

HRESULT WmpHostWindow::CheckUserOperation(ULONG bits) {
  ULONG prohibited = 0;
  // Without DVD information, or when the query fails, the mask normally stays 0 and the operation
  // is let through. This is what allows SelectAudioStream to go on to its fallback for media that
  // isn't a DVD.
  if (SUCCEEDED(FetchDvdInfo())) dvdInfo_->GetCurrentUOPS(&prohibited);
  return (prohibited & bits) ? VFW_E_DVD_OPERATION_INHIBITED : S_OK;
}

HRESULT WmpHostWindow::SelectSubpictureStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  HRESULT hr = CheckUserOperation(0x200000);
  if (FAILED(hr)) return hr;
  hr = FetchDvdControl();
  if (FAILED(hr)) return hr;
  return dvdControl_->SelectSubpictureStream(stream, flags, cmd);
}

HRESULT WmpHostWindow::SelectAngle(ULONG angle, DWORD flags, IDvdCmd** cmd) {
  HRESULT hr = CheckUserOperation(0x400000);
  if (FAILED(hr)) return hr;
  hr = FetchDvdControl();
  if (FAILED(hr)) return hr;
  return dvdControl_->SelectAngle(angle, flags, cmd);
}

// Tries the DVD interface first and then the player's own controls. A prohibited operation returns
// before either, so the fallback can't get round the disc's rule. On the fallback route flags are
// ignored and no command object is delivered.
HRESULT WmpHostWindow::SelectAudioStream(ULONG stream, DWORD flags, IDvdCmd** cmd) {
  HRESULT hr = CheckUserOperation(0x100000);
  if (FAILED(hr)) return hr;
  if (SUCCEEDED(FetchDvdControl())) {
    hr = dvdControl_->SelectAudioStream(stream, flags, cmd);
    if (SUCCEEDED(hr)) return hr;
  }
  lumi::ComPtr<IWMPControls3> controls3;
  hr = Controls3(controls3);
  if (FAILED(hr)) return hr;
  // DVD streams count from 0 and the player's language index from 1: stream 0 becomes index 1.
  // GetCurrentAudio subtracts the 1 again.
  return controls3->put_currentAudioLanguageIndex(static_cast<LONG>(stream) + 1);
}

// Shared by next and previous. On a disc it steps by chapter; if that is refused, or the media
// isn't a disc, it steps by playlist item instead. A failed chapter step can therefore move to
// another item rather than return an error.
HRESULT WmpHostWindow::StepChapter(bool next, DWORD flags, IDvdCmd** cmd) {
  // This runs before either kind of step, because the fallback may change the current item. A
  // playlist of one item or none skips it.
  if (playlistItemCount_ > 1) DetachWindows(3);
  if (DiscKinds() && SUCCEEDED(FetchDvdControl())) {
    const HRESULT hr = next ? dvdControl_->PlayNextChapter(flags, cmd) : dvdControl_->PlayPrevChapter(flags, cmd);
    if (SUCCEEDED(hr)) return hr;
  }
  lumi::ComPtr<IWMPControls> controls;
  const HRESULT hr = Controls(controls);
  if (FAILED(hr)) return hr;
  return next ? controls->next() : controls->previous();
}

HRESULT WmpHostWindow::PlayNextChapter(DWORD flags, IDvdCmd** cmd) { return StepChapter(true, flags, cmd); }
HRESULT WmpHostWindow::PlayPrevChapter(DWORD flags, IDvdCmd** cmd) { return StepChapter(false, flags, cmd); }

// Uses the DVD interface when it answers, else the player's language list. Either output may be
// null, and both DVD and fallback report the current stream counted from 0: player index 2 is
// returned as 1.
HRESULT WmpHostWindow::GetCurrentAudio(ULONG* available, ULONG* current) {
  if (SUCCEEDED(FetchDvdInfo())) {
    const HRESULT hr = dvdInfo_->GetCurrentAudio(available, current);
    if (SUCCEEDED(hr)) return hr;
  }
  lumi::ComPtr<IWMPControls3> controls3;
  const HRESULT hr = Controls3(controls3);
  if (FAILED(hr)) return hr;
  if (available) {
    // The count starts at 0 and the result of the call isn't checked, so a player that can't list
    // its languages is reported as having no streams rather than as an error.
    int32_t count = 0;
    GetAudioLanguageCount(&count);
    *available = static_cast<ULONG>(count);
  }
  if (current) {
    LONG index = 0;
    controls3->get_currentAudioLanguageIndex(&index);
    *current = static_cast<ULONG>(index - 1);
  }
  return S_OK;
}

// Asks the DVD interface first and otherwise builds the location from the player's media URL and
// position. Media that isn't a disc reports title 1, chapter 1. On the built route the structure
// is filled only after the position has been read.
HRESULT WmpHostWindow::GetCurrentLocation(DVD_PLAYBACK_LOCATION2* location) {
  if (!location) return E_INVALIDARG;
  if (DiscKinds() && SUCCEEDED(FetchDvdInfo())) {
    const HRESULT hr = dvdInfo_->GetCurrentLocation(location);
    if (SUCCEEDED(hr)) return hr;
  }
  ULONG title = 1, chapter = 1;
  if (DiscKinds()) {
    if (!player_) return E_FAIL;
    // For a disc the default changes from 1 to 0, so a URL that is missing or in another form
    // gives title 0 and chapter 0 instead of a plausible but wrong place.
    title = chapter = 0;
    lumi::ComPtr<IWMPMedia> media;
    lumi::BStr url;
    if (SUCCEEDED(player_->get_currentMedia(media.ReleaseAndGetAddressOf())) && media &&
        SUCCEEDED(media->get_sourceURL(url.Out())) && url.Get()) {
      std::u16string text = url.Str();
      if (text.find(u"wmpdvd://") != std::u16string::npos) {
        // The query part goes before splitting, so that a slash inside it can't add tokens.
        // Without a question mark find gives npos and substr keeps the whole text.
        text = text.substr(0, text.find(u'?'));
        // Tokens between "/" separators, empty ones skipped: "wmpdvd:",
        // drive, title, chapter. A missing token reads as 0.
        std::vector<std::u16string> tokens;
        size_t start = 0;
        while (start <= text.size()) {
          const size_t end = text.find(u'/', start);
          const std::u16string token = text.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
          if (!token.empty()) tokens.push_back(token);
          if (end == std::u16string::npos) break;
          start = end + 1;
        }
        // Reads leading digits and stops at the first other character: "12a" gives 12 and "abc"
        // gives 0. An index past the tokens also gives 0, which covers a URL that names just the
        // drive.
        auto number = [&](size_t i) -> ULONG {
          if (i >= tokens.size()) return 0;
          ULONG v = 0;
          for (char16_t c : tokens[i]) {
            if (c < u'0' || c > u'9') break;
            v = v * 10 + static_cast<ULONG>(c - u'0');
          }
          return v;
        };
        title = number(2);
        chapter = number(3);
      }
    }
  }
  int64_t position = 0;
  const HRESULT hr = GetCurrentPosition(&position);
  if (FAILED(hr)) return PassHResult(hr);
  location->TitleNum = title;
  location->ChapterNum = chapter;
  // The position is in units of 100 ns, so dividing by 10000 gives milliseconds: 900000000 becomes
  // 90000 ms, or 1 minute 30 seconds. The flag value 2 below marks a 30 fps time code in
  // DirectShow and has to agree with the 30 passed here.
  location->TimeCode = MsToHmsf(static_cast<uint32_t>(position / 10000), 30);
  location->TimeCodeFlags = 2;
  return S_OK;
}

// Gets the stream's language as an LCID and converts it to a 16-bit ISO 639 code. With a null code
// the lookup still runs, so the call can serve as a test of whether the stream's language can be
// read.
HRESULT WmpHostWindow::GetSubpictureLanguageCode(ULONG stream, uint16_t* code) {
  HRESULT hr = FetchDvdInfo();
  if (FAILED(hr)) return hr;
  LCID lcid = 0;
  hr = dvdInfo_->GetSubpictureLanguage(stream, &lcid);
  if (FAILED(hr)) return PassHResult(hr);
  if (code) *code = LcidToIso639(lcid);
  return S_OK;
}

namespace {

// Step 3 of the forward and backward plays: the navigator's decoder option
// 15 (51 for fast or backward play, else 0).
void SendScanOption(WmpHostWindow* host, IUnknown* navigator, uint32_t value) {
  (void)host;
  // Sending the option is best effort. A navigator without the request interface is left as it is,
  // and the caller goes on to set the rate.
  lumi::ComPtr<IUnknown> request;
  if (FAILED(lumi::QueryPrivate(navigator, priv::DecoderRequest::kIid, request)) || !request) return;
  // The value goes in by address with its size of 4 bytes, and no output buffer is given.
  lumi::CallPrivate<priv::DecoderRequest::Request>(request.Get(), 15u, static_cast<void*>(&value), 4u,
                                                   static_cast<void*>(nullptr), 0u, static_cast<uint32_t*>(nullptr));
}

}  // namespace

// Resumes a paused player, tells the navigator which kind of play is coming, then sets the rate.
// The flags and command arguments are not used, so no command object comes back.
HRESULT WmpHostWindow::PlayForwards(double rate, DWORD, IDvdCmd**) {
  if (!player_) return E_FAIL;
  // NaN has to be caught here: it compares false with 4.0, so it would pass as normal speed and
  // reach SetRate.
  if (std::isnan(rate)) return E_INVALIDARG;
  WMPPlayState state = wmppsStopped;
  if (SUCCEEDED(player_->get_playState(&state)) && state == wmppsPaused) Play(-1);
  // The threshold is inclusive: rate 4.0 sends 51, while 2.0 sends 0 and so cancels a 51 left by
  // an earlier fast or backward play. A missing navigator doesn't stop the rate change.
  if (SUCCEEDED(FetchNavigator())) SendScanOption(this, navigator_.Get(), rate >= 4.0 ? 51u : 0u);
  return SetRate(rate);
}

// Same order of steps as PlayForwards, but the option is 51 at any speed. The rate is handed to
// SetRate as given; its sign is not changed here.
HRESULT WmpHostWindow::PlayBackwards(double rate, DWORD, IDvdCmd**) {
  if (!player_) return E_FAIL;
  if (std::isnan(rate)) return E_INVALIDARG;
  WMPPlayState state = wmppsStopped;
  if (SUCCEEDED(player_->get_playState(&state)) && state == wmppsPaused) Play(-1);
  if (SUCCEEDED(FetchNavigator())) SendScanOption(this, navigator_.Get(), 51u);
  return SetRate(rate);
}

// Stores the DVD's current state in the engine's state file under the disc's id, where
// RestoreDvdState looks for it.
HRESULT WmpHostWindow::SaveDvdState() {
  HRESULT hr = FetchDvdInfo();
  if (FAILED(hr)) return hr;
  lumi::ComPtr<IDvdState> state;
  hr = dvdInfo_->GetState(state.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!state) return E_FAIL;
  ULONGLONG id = 0;
  // The result isn't checked; an id still at 0 stands for failure. Saving under 0 would mix the
  // states of discs that couldn't be identified.
  dvdInfo_->GetDiscID(path_.get(), &id);
  if (id == 0) return E_FAIL;
  return SaveDiscStreamSettings(engine_, engine_->stateFile, id, state.Get());
}

HRESULT WmpHostWindow::RestoreDvdState() {
  HRESULT hr = FetchDvdInfo();
  if (FAILED(hr)) return hr;
  hr = FetchDvdControl();
  if (FAILED(hr)) return hr;
  lumi::ComPtr<IDvdState> state;
  // An IDvdState can't be created empty here, so the current state is fetched to serve as the
  // container. Loading then replaces its contents with what was saved for this disc.
  hr = dvdInfo_->GetState(state.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return PassHResult(hr);
  if (!state) return E_FAIL;
  ULONGLONG id = 0;
  dvdInfo_->GetDiscID(path_.get(), &id);
  hr = LoadDiscStreamSettings(engine_, engine_->stateFile, id, state.Get());
  if (FAILED(hr)) return PassHResult(hr);
  // Reached just when loading succeeded, so a disc without loadable settings keeps playing from
  // where it is. The block flag makes the call wait until the state is applied, which is why no
  // command object is asked for.
  return dvdControl_->SetState(state.Get(), DVD_CMD_FLAG_Block, nullptr);
}

HRESULT WmpHostWindow::SetClosedCaptions(uint32_t flags) {
  HRESULT result = E_FAIL;
  lumi::ComPtr<IAMLine21Decoder> line21;
  if (SUCCEEDED(GetGraphInterface(IID_IAMLine21Decoder, reinterpret_cast<void**>(line21.ReleaseAndGetAddressOf()))) &&
      line21)
    result = line21->SetServiceState((flags & 1) ? AM_L21_CCSTATE_On : AM_L21_CCSTATE_Off);
  lumi::ComPtr<IUnknown> first;
  if (SUCCEEDED(GetGraphInterface(priv::CaptionControl1::kIid, reinterpret_cast<void**>(first.ReleaseAndGetAddressOf()))) &&
      first) {
    // This control takes 1 for on and 3 for off, not 1 and 0. Its result is dropped, so it can't
    // change what the method returns.
    uint32_t value = (flags & 1) ? 1u : 3u;
    uint32_t scratch = 0;
    lumi::CallPrivate<priv::CaptionControl1::Request>(first.Get(), 4u, static_cast<void*>(&value), 4u,
                                                      static_cast<void*>(nullptr), 0u, &scratch);
  }
  lumi::ComPtr<IUnknown> second;
  if (SUCCEEDED(GetGraphInterface(priv::CaptionControl2::kIid, reinterpret_cast<void**>(second.ReleaseAndGetAddressOf()))) &&
      second)
    result = lumi::CallPrivate<priv::CaptionControl2::SetState>(second.Get(), static_cast<int32_t>((flags >> 16) & 1));
  return result;
}

HRESULT WmpHostWindow::GetClosedCaptions(uint32_t* flags) {
  if (!flags) return E_INVALIDARG;
  HRESULT result = E_FAIL;
  AM_LINE21_CCSTATE on = AM_L21_CCSTATE_Off;
  lumi::ComPtr<IAMLine21Decoder> line21;
  if (SUCCEEDED(GetGraphInterface(IID_IAMLine21Decoder, reinterpret_cast<void**>(line21.ReleaseAndGetAddressOf()))) &&
      line21)
    result = line21->GetServiceState(&on);
  int32_t word = 0;
  lumi::ComPtr<IUnknown> second;
  if (SUCCEEDED(GetGraphInterface(priv::CaptionControl2::kIid, reinterpret_cast<void**>(second.ReleaseAndGetAddressOf()))) &&
      second)
    result = lumi::CallPrivate<priv::CaptionControl2::GetState>(second.Get(), &word);
  *flags = (on == AM_L21_CCSTATE_On ? 1u : 0u) + (word == 1 ? 0x10000u : 0u);
  return result;
}

HRESULT WmpHostWindow::GetCaptionInfo(uint32_t* info) {
  if (!info) return E_INVALIDARG;
  HRESULT hr = FetchDvdInfo();
  if (FAILED(hr)) return hr;
  uint32_t bits = 0;
  DVD_VideoAttributes video{};
  // If the attributes can't be read, the field bits stay 0 and the decoder is still reported.
  if (SUCCEEDED(dvdInfo_->GetCurrentVideoAttributes(&video)))
    bits = (video.fLine21Field1InGOP ? 1u : 0u) | (video.fLine21Field2InGOP ? 2u : 0u);
  *info = 0;
  lumi::ComPtr<IAMLine21Decoder> line21;
  if (FAILED(GetGraphInterface(IID_IAMLine21Decoder, reinterpret_cast<void**>(line21.ReleaseAndGetAddressOf()))) ||
      !line21)
    return E_FAIL;
  *info = bits * 2 + 1;
  lumi::ComPtr<IUnknown> second;
  if (FAILED(GetGraphInterface(priv::CaptionControl2::kIid, reinterpret_cast<void**>(second.ReleaseAndGetAddressOf()))) ||
      !second)
    *info |= 0x10000000u;
  return S_OK;
}

// Takes one of two routes. A graph that offers IMFGetService gets a normalized source rectangle
// through its display control; another graph gets the rectangle through the private request
// interface. The last requested rectangle is kept in zoomRect_.
HRESULT WmpHostWindow::SetZoomRect(RECT* rect) {
  // Null stands for the whole picture; it is sent like any rectangle when
  // it differs from what was last sent.
  const RECT wanted = rect ? *rect : kWholePicture;
  HRESULT hr = GetPlayerGraph();
  if (FAILED(hr)) return hr;
  lumi::ComPtr<IMFGetService> service;
  if (SUCCEEDED(QueryInto(playerGraph_.Get(), service)) && service) {
    lumi::ComPtr<IMFVideoDisplayControl> display;
    hr = service->GetService(MR_VIDEO_RENDER_SERVICE, IID_IMFVideoDisplayControl,
                             reinterpret_cast<void**>(display.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return PassHResult(hr);
    if (!display) return E_FAIL;
    // An unchanged rectangle is not sent again on this route; the result is then the success of
    // GetService above.
    if (!control::SameRect(wanted, zoomRect_)) {
      zoomRect_ = wanted;
      // The order matters: clamping works on the caller's rectangle, and normalizing turns that
      // into the fractions from 0 to 1 that SetVideoPosition takes. The null destination leaves
      // the place in the window as it is.
      const MFVideoNormalizedRect source = control::NormalizeZoomRect(control::ClampZoomRect(wanted));
      hr = display->SetVideoPosition(&source, nullptr);
    }
    return hr;
  }
  lumi::ComPtr<IUnknown> request;
  hr = GetGraphInterface(priv::DecoderRequest::kIid, reinterpret_cast<void**>(request.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return PassHResult(hr);
  // The request gets the address of a copy, so whatever the component writes there can't alter the
  // rectangle stored in zoomRect_. On this route the rectangle is sent on each call, changed or
  // not.
  RECT sent = wanted;
  hr = lumi::CallPrivate<priv::DecoderRequest::SetZoom>(request.Get(), &sent);
  zoomRect_ = wanted;
  return hr;
}

// Sends the mode to the navigator and, for some modes, also enables the audio effect on the
// objects found in the running object table. S_FALSE means either that eventWord was set and
// nothing was sent, or that the mode was sent but the effect step did not complete.
HRESULT WmpHostWindow::SetAudioOutputMode(uint32_t mode) {
  if (engine_->eventWord) return S_FALSE;
  HRESULT hr = FetchNavigator();
  if (FAILED(hr)) return hr;
  const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
  TQVGraphBuilder* builder = control::BuilderOf(engine_);
  // The builder gets the address of mode and may rewrite it. It must run before SetMode, and the
  // bit tests below look at the adjusted value, not at what the caller passed.
  if (ops.adjustDecoderModeWord && builder) PassHResult(ops.adjustDecoderModeWord(builder, &mode));
  HRESULT result = lumi::CallPrivate<priv::DecoderSettings::SetMode>(navigator_.Get(), mode);
  // Bit 2 ends the work here, even if bit 18 is set too. The scanner has not collected anything
  // yet, so there is nothing to clear.
  if (mode & 4) return result;
  int32_t active = 0;
  // The value is set back to 0 on failure, since the failed call may have written to it.
  if (!ops.isEffectComponentActive || !builder || FAILED(ops.isEffectComponentActive(builder, &active, 3))) active = 0;
  if (!(mode & 0x40000) && !active) return result;
  // The collected objects are held until Clear. That is why the failures inside the loop use break
  // and not return. If nothing was collected, the result of SetMode above stands.
  scanner_.Collect();
  for (const CRotScanner::ObjectTriple& triple : scanner_.triples()) {
    lumi::ComPtr<IUnknown> enable;
    if (!triple.a || FAILED(lumi::QueryPrivate(triple.a.Get(), priv::EffectEnable::kIid, enable)) || !enable) {
      result = S_FALSE;
      break;
    }
    // The navigator is switched before the effect is enabled; if it refuses, the effect is left
    // alone. The walk ends at the first object that fails, and those handled earlier stay enabled.
    hr = lumi::CallPrivate<priv::DecoderSettings::SetMode>(navigator_.Get(), 0x80001u);
    if (FAILED(hr)) {
      result = S_FALSE;
      break;
    }
    result = lumi::CallPrivate<priv::EffectEnable::Enable>(enable.Get(), 1);
    if (FAILED(result)) {
      result = S_FALSE;
      break;
    }
  }
  scanner_.Clear();
  return result;
}

// --- the maker's components --------------------------------------------------

template <class Per>
HRESULT WmpHostWindow::ForEachTriple(Per per) {
  // Runs a step on each collected triple and returns the result of the last one that wasn't
  // skipped. E_FAIL remains when there were no triples or the step used none. A failure is
  // overwritten by a later success unless the step sets stop: results of E_FAIL then S_OK give
  // S_OK.
  scanner_.Collect();
  HRESULT result = E_FAIL;
  for (const CRotScanner::ObjectTriple& triple : scanner_.triples()) {
    bool stop = false;
    const HRESULT hr = per(triple, &stop);
    // The skip value has its top bit clear, so SUCCEEDED would accept it. It has to be compared by
    // value, and it doesn't reach callers.
    if (hr == kSkip) continue;  // the triple lacks the member, or the mode calls nothing
    result = hr;
    if (stop) break;
  }
  scanner_.Clear();
  return result;
}

namespace {

// Queries the member for M's interface and makes the call on it. A missing interface stops the
// whole walk, whereas a failure of the call itself lets the next triple have its turn. Arguments
// are copied, so outputs must be passed as pointers.
template <class M, class... A>
HRESULT CallAs(IUnknown* member, bool* stop, A... args) {
  lumi::ComPtr<IUnknown> face;
  const HRESULT hr = lumi::QueryPrivate(member, M::kIid, face);
  if (FAILED(hr) || !face) {
    *stop = true;
    return FAILED(hr) ? PassHResult(hr) : E_NOINTERFACE;
  }
  return lumi::CallPrivate<M>(face.Get(), args...);
}

}  // namespace

HRESULT WmpHostWindow::SetPlayerFilterOption(uintptr_t a, uintptr_t b) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.a) return kSkip;
    return CallAs<priv::PlayerFilterOption::Set>(t.a.Get(), stop, a, b);
  });
}

// Modes 4 and 5 switch one setting off and on; 6 and 7 do the same for another, but in reverse
// order, with 6 as on. Any other mode skips each triple and so ends as E_FAIL.
HRESULT WmpHostWindow::SetPlayerFilterMode(int32_t mode) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.c) return kSkip;
    switch (mode) {
      case 4: return lumi::CallPrivate<priv::PlayerComponentC::SetMode4>(t.c.Get(), 0);
      case 5: return lumi::CallPrivate<priv::PlayerComponentC::SetMode4>(t.c.Get(), 1);
      case 6: return lumi::CallPrivate<priv::PlayerComponentC::SetMode10>(t.c.Get(), 1);
      case 7: return lumi::CallPrivate<priv::PlayerComponentC::SetMode10>(t.c.Get(), 0);
      default: return kSkip;
    }
  });
}

HRESULT WmpHostWindow::SetPlayerFilterMode2(int32_t mode) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.a) return kSkip;
    IUnknown* a = t.a.Get();
    switch (mode) {
      case 0: {
        // The result of this first call is dropped; the caller sees the result of the second.
        lumi::CallPrivate<priv::PlayerComponentA::SetRefresh>(a, 0);
        return lumi::CallPrivate<priv::PlayerComponentA::SetOption9>(a, 0);
      }
      // Modes 1, 2 and 3 are passed on as 0, 2 and 4.
      case 1: return lumi::CallPrivate<priv::PlayerComponentA::SetMode>(a, 0);
      case 2: return lumi::CallPrivate<priv::PlayerComponentA::SetMode>(a, 2);
      case 3: return lumi::CallPrivate<priv::PlayerComponentA::SetMode>(a, 4);
      case 6:
      case 17: {
        // The refresh rate is read at the time of the call, so a later change of display mode
        // needs another call. The screen's device context is a shared resource and is released
        // before the component is called.
        HDC screen = GetDC(nullptr);
        const int refresh = GetDeviceCaps(screen, VREFRESH);
        ReleaseDC(nullptr, screen);
        return lumi::CallPrivate<priv::PlayerComponentA::SetRefresh>(a, refresh);
      }
      case 7: return lumi::CallPrivate<priv::PlayerComponentA::SetRefresh>(a, 0);
      default: return kSkip;
    }
  });
}

// Tries five probes on each triple and sets bit i when probe i succeeds: success for 0 and 3 gives
// 0x9. Bits gather over the triples, so a set bit says at least one of them answered. Without a
// usable triple the result is E_FAIL and flags is not written.
HRESULT WmpHostWindow::GetPlayerFilterFlags(uint32_t* flags) {
  uint32_t set = 0;
  scanner_.Collect();
  HRESULT result = E_FAIL;
  for (const CRotScanner::ObjectTriple& t : scanner_.triples()) {
    if (!t.a) continue;
    for (int32_t i = 0; i < 5; ++i) {
      if (SUCCEEDED(lumi::CallPrivate<priv::PlayerComponentA::Probe>(t.a.Get(), i))) set |= 1u << i;
    }
    if (flags) *flags = set;
    result = S_OK;
  }
  scanner_.Clear();
  return result;
}

// Of the four arguments just the second is used; the others fill out the signature.
HRESULT WmpHostWindow::SetEffectValue(uintptr_t, uintptr_t value, uintptr_t, uintptr_t) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.c) return kSkip;
    return lumi::CallPrivate<priv::PlayerComponentC::SetEffectValue>(t.c.Get(), value);
  });
}

// With several triples the outputs hold the values of the last one that has c. The result comes
// from the second read alone; if the byte can't be read, it normally shows as 0.
HRESULT WmpHostWindow::GetVideoEffect(uint8_t* on, int32_t* value) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.c) return kSkip;
    uint8_t byte = 0;
    int32_t word = 0;
    lumi::CallPrivate<priv::PlayerComponentC::GetEffectByte>(t.c.Get(), &byte);
    const HRESULT hr = lumi::CallPrivate<priv::PlayerComponentC::GetEffectValue>(t.c.Get(), &word);
    if (on) *on = byte;
    if (value) *value = word;
    return hr;
  });
}

// Turns a preset number into three parameters: 1 gives 100, 0, 0 and 2 gives 100, 55, 0. An
// unknown preset is not refused but sends three zeros.
HRESULT WmpHostWindow::SetEffectPreset(uintptr_t a, uintptr_t b, int32_t preset) {
  int32_t p1 = 0, p2 = 0, p3 = 0;
  switch (preset) {
    case 1: p1 = 100; break;
    case 2: p1 = 100, p2 = 55; break;
    // The cast keeps the low byte of -40, so the third parameter goes out as 216 (256 - 40), not
    // as a negative number.
    case 3: p1 = 100, p2 = 55, p3 = static_cast<uint8_t>(-40); break;
    default: break;
  }
  return SetEffectParams(a, b, p1, p2, p3);
}

HRESULT WmpHostWindow::SetEffectParams(uintptr_t a, uintptr_t b, int32_t c, int32_t d, int32_t e) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.a) return kSkip;
    return CallAs<priv::EffectPreset::SetParams>(t.a.Get(), stop, a, b, c, d, e);
  });
}

// The pointers go straight to each component in turn, so with several triples a later one can
// overwrite what an earlier one wrote.
HRESULT WmpHostWindow::GetEffectParams(uintptr_t a, uintptr_t b, int32_t* c, int32_t* d, int32_t* e) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.a) return kSkip;
    return CallAs<priv::EffectPreset::GetParams>(t.a.Get(), stop, a, b, c, d, e);
  });
}

// The same call as GetEffectParams with throwaway outputs. It changes nothing for the caller, and
// its result tells whether the parameters can be read.
HRESULT WmpHostWindow::ProbeEffectParams(uintptr_t a, uintptr_t b) {
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    if (!t.a) return kSkip;
    int32_t x = 0, y = 0, z = 0;
    return CallAs<priv::EffectPreset::GetParams>(t.a.Get(), stop, a, b, &x, &y, &z);
  });
}

// How many words data must hold depends on kind: 9 uses four, 2 and 3 use at least three, 16 uses
// two and the others one. Kinds 3, 19 and 20 write back into it. An unknown kind ends as E_FAIL.
HRESULT WmpHostWindow::ApplyDisplaySetting(int32_t kind, uint32_t* data) {
  if (!data) return E_POINTER;
  return ForEachTriple([&](const CRotScanner::ObjectTriple& t, bool* stop) -> HRESULT {
    // A triple without b is skipped for each kind, even those that call only a.
    if (!t.b) return kSkip;
    IUnknown* a = t.a.Get();
    IUnknown* b = t.b.Get();
    switch (kind) {
      case 2: {
        // Switching off needs nothing else, so data[1] and data[2] are not read in this case.
        if (!data[0]) return lumi::CallPrivate<priv::PlayerComponentB::Enable>(b, 0);
        HDC screen = GetDC(nullptr);
        const int width = GetDeviceCaps(screen, HORZRES), height = GetDeviceCaps(screen, VERTRES);
        ReleaseDC(nullptr, screen);
        // 999 means leave this value alone. Both values and the screen size are set before Enable,
        // so the component starts with its settings in place; their results are dropped and
        // Enable's is returned.
        if (data[1] != 999) lumi::CallPrivate<priv::PlayerComponentB::SetValue6>(b, data[1]);
        if (data[2] != 999) lumi::CallPrivate<priv::PlayerComponentB::SetValue8>(b, data[2]);
        lumi::CallPrivate<priv::PlayerComponentB::SetSize>(b, width, height, 0);
        return lumi::CallPrivate<priv::PlayerComponentB::Enable>(b, 1);
      }
      case 3: {
        lumi::ComPtr<IUnknown> face;
        // The interface is asked of a here, although it is the one that b is used through. A
        // triple that can't supply it ends the walk with E_NOINTERFACE.
        if (!a || FAILED(lumi::QueryPrivate(a, priv::PlayerComponentB::kIid, face)) || !face) {
          *stop = true;
          return E_NOINTERFACE;
        }
        // b fills data[1] and data[2] first, so the block handed to Exchange already holds them.
        // Swapping the order would overwrite whatever Exchange puts in those two words.
        lumi::CallPrivate<priv::PlayerComponentB::GetValue7>(b, &data[1]);
        lumi::CallPrivate<priv::PlayerComponentB::GetValue9>(b, &data[2]);
        lumi::CallPrivate<priv::PlayerComponentB::Exchange>(face.Get(), static_cast<void*>(data));
        return S_OK;
      }
      case 6:
        if (!a) return kSkip;
        return lumi::CallPrivate<priv::PlayerComponentA::SetDisplayValue>(a, data[0]);
      case 8: {
        if (!a) return kSkip;
        // Stop is set whatever the outcome, so this value goes to the first triple that has both a
        // and b and to no other.
        const HRESULT hr = CallAs<priv::PlayerComponentA::SetDisplayValue2>(a, stop, data[0]);
        *stop = true;
        return hr;
      }
      case 9:
        if (!a) return kSkip;
        return CallAs<priv::EffectPreset::SetQuad>(a, stop, data[0], data[1], data[2], data[3]);
      case 16:
        if (!a) return kSkip;
        return CallAs<priv::EffectPreset::SetPair>(a, stop, data[0], data[1]);
      case 18:
        if (!a) return kSkip;
        // Just the low byte is sent: 0x1FF goes out as 0xFF.
        return CallAs<priv::DisplayByteControl::Set>(a, stop, static_cast<uint8_t>(data[0] & 0xFF));
      case 19: {
        if (!a) return kSkip;
        uint8_t byte = 0;
        const HRESULT hr = CallAs<priv::DisplayByteControl::Get>(a, stop, &byte);
        // The word is written even when the read fails, normally as 0, so the caller has to check
        // the result to tell a real 0 from a failure.
        data[0] = byte;
        return hr;
      }
      case 20: {
        if (!a) return kSkip;
        uint8_t byte = 0;
        // The result is dropped and S_OK returned, so a component that lacks the interface reads
        // as 0. The walk ends after this one triple, unlike kind 19.
        CallAs<priv::DisplayByteControl::Get2>(a, stop, &byte);
        data[0] = byte;
        *stop = true;
        return S_OK;
      }
      default:
        return kSkip;
    }
  });
}

// Slot 77 (playback-state save) on the media-player path.
namespace CWmpHostOps {
// A null host answers E_FAIL, so this can be called before a host exists.
HRESULT SaveDvdState(CWmpHost* host) { return host ? host->SaveDvdState() : E_FAIL; }
}  // namespace CWmpHostOps
