// Sinks that write the player's events into one list: one advised on the
// IWMPEvents point, one on the _WMPOCXEvents dispatch point.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "media/media.h"
#include "mediaplayer/media_player.h"
#include "types/text.h"

namespace wmpstandin {

// "Name value" per event; items by their source URL's file name.
inline std::string ItemName(IDispatch* item) {
  // A null item and an object without IWMPMedia get words of their own, so an expected list can
  // tell them from an item whose source URL is empty, which gives an empty string.
  if (!item) return "null";
  lumi::ComPtr<IWMPMedia> media;
  if (FAILED(item->QueryInterface(IID_IWMPMedia, media.OutVoid()))) return "not media";
  BSTR url = nullptr;
  media->get_sourceURL(&url);
  // The getter's result is not checked: if it wrote nothing, url is still null, the text becomes
  // empty, and SysFreeString accepts the null.
  std::string text = url ? lumi::Utf16ToUtf8(url) : "";
  SysFreeString(url);
  const size_t slash = text.find_last_of("/\\");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Each callback appends one string to the list, in the order of arrival. The five events the tests
// follow carry their values; the others add "other", so an event nobody expected still makes an
// exact comparison of the list fail.
class EventRecorder final : public IWMPEvents {
 public:
  // The answer is cleared first, so a refused caller is left with null. IDispatch is refused too,
  // which a test uses to see the dispatch point turn this sink away.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IWMPEvents) return E_NOINTERFACE;
    *out = static_cast<IWMPEvents*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack

  void OpenStateChange(LONG state) override { Add("Open " + std::to_string(state)); }
  void PlayStateChange(LONG state) override { Add("Play " + std::to_string(state)); }
  // Both times are written with three decimals: a seek from 1.0 to 0.25 reads "Position 1.000
  // 0.250".
  void PositionChange(double from, double to) override { Add("Position " + Seconds(from) + " " + Seconds(to)); }
  void CurrentItemChange(IDispatch* item) override { Add("Item " + ItemName(item)); }
  void MediaError(IDispatch* item) override { Add("Error " + ItemName(item)); }

  void AudioLanguageChange(LONG) override { Add("other"); }
  void StatusChange() override { Add("other"); }
  void ScriptCommand(BSTR, BSTR) override { Add("other"); }
  void NewStream() override { Add("other"); }
  void Disconnect(LONG) override { Add("other"); }
  void Buffering(VARIANT_BOOL) override { Add("other"); }
  void Error() override { Add("other"); }
  void Warning(LONG, LONG, BSTR) override { Add("other"); }
  void EndOfStream(LONG) override { Add("other"); }
  void MarkerHit(LONG) override { Add("other"); }
  void DurationUnitChange(LONG) override { Add("other"); }
  void CdromMediaChange(LONG) override { Add("other"); }
  void PlaylistChange(IDispatch*, WMPPlaylistChangeEventType) override { Add("other"); }
  void CurrentPlaylistChange(WMPPlaylistChangeEventType) override { Add("other"); }
  void CurrentPlaylistItemAvailable(BSTR) override { Add("other"); }
  void MediaChange(IDispatch*) override { Add("other"); }
  void CurrentMediaItemAvailable(BSTR) override { Add("other"); }
  void MediaCollectionChange() override { Add("other"); }
  void MediaCollectionAttributeStringAdded(BSTR, BSTR) override { Add("other"); }
  void MediaCollectionAttributeStringRemoved(BSTR, BSTR) override { Add("other"); }
  void MediaCollectionAttributeStringChanged(BSTR, BSTR, BSTR) override { Add("other"); }
  void PlaylistCollectionChange() override { Add("other"); }
  void PlaylistCollectionPlaylistAdded(BSTR) override { Add("other"); }
  void PlaylistCollectionPlaylistRemoved(BSTR) override { Add("other"); }
  void PlaylistCollectionPlaylistSetAsDeleted(BSTR, VARIANT_BOOL) override { Add("other"); }
  void ModeChange(BSTR, VARIANT_BOOL) override { Add("other"); }
  void OpenPlaylistSwitch(IDispatch*) override { Add("other"); }
  void DomainChange(BSTR) override { Add("other"); }
  void SwitchedToPlayerApplication() override { Add("other"); }
  void SwitchedToControl() override { Add("other"); }
  void PlayerDockedStateChange() override { Add("other"); }
  void PlayerReconnect() override { Add("other"); }
  void Click(int16_t, int16_t, LONG, LONG) override { Add("other"); }
  void DoubleClick(int16_t, int16_t, LONG, LONG) override { Add("other"); }
  void KeyDown(int16_t, int16_t) override { Add("other"); }
  void KeyPress(int16_t) override { Add("other"); }
  void KeyUp(int16_t, int16_t) override { Add("other"); }
  void MouseDown(int16_t, int16_t, LONG, LONG) override { Add("other"); }
  void MouseMove(int16_t, int16_t, LONG, LONG) override { Add("other"); }
  void MouseUp(int16_t, int16_t, LONG, LONG) override { Add("other"); }

  // The events so far, then forgotten.
  std::vector<std::string> Take() { return std::exchange(events, {}); }

  // Public so that a test can look without pumping or clearing, for instance to see that nothing
  // has arrived yet.
  std::vector<std::string> events;
  // Reaching zero frees nothing. The count is there to be read: 0 after an Unadvise or the
  // player's end means no reference to this sink is left.
  std::atomic<ULONG> refs{0};

 private:
  static std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
  }
  void Add(const std::string& e) { events.push_back(e); }
};

// Records Invoke calls as "dispid kinds...".
class DispatchRecorder final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Writes the id, then one tagged value per argument. A type without a tag of its own is written
  // as its variant type number, so it still shows in the comparison.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::string line = std::to_string(id);
    // DISPPARAMS holds the arguments last first, so walking down from the highest index writes
    // them in declared order. The test comes before the decrement: two arguments visit 1 then 0,
    // and none skips the loop without wrapping the unsigned index.
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& v = params->rgvarg[i];
      if (v.vt == VT_I4) line += " i4:" + std::to_string(v.lVal);
      else if (v.vt == VT_R8) line += " r8:" + std::to_string(static_cast<int>(v.dblVal * 1000));
      else if (v.vt == VT_DISPATCH) line += " item:" + ItemName(v.pdispVal);
      else line += " vt" + std::to_string(v.vt);
    }
    calls.push_back(line);
    // The call is recorded and then answered with a failure, so a full list of calls also shows
    // that the player goes on firing to a sink that returns errors.
    return DISP_E_MEMBERNOTFOUND;
  }
  std::vector<std::string> calls;
  std::atomic<ULONG> refs{0};
};

}  // namespace wmpstandin
