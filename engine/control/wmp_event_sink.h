// The system media player's events on the media-player path: turned into
// calls on the client's "IQVWMPCallback", acted on where the host must
// (rate, DVD navigator reset or restore on the first Playing state, the
// last playlist item), and the player's keyboard and mouse input sent on
// to windows the client chose. Reached as IWMPEvents, or as the
// _WMPOCXEvents dispatch interface by dispatch id.
#pragma once

#include <atomic>

#include "com/dispatch.h"
#include "mediaplayer/media_player.h"

class WmpHostWindow;
struct IQVWMPCallback;

class CWmpEventSink final : public IWMPEvents, public IDispatch {
 public:
  // Subclasses one window and passes every message on to the window's own
  // procedure unless the hook handles it. A hook holds at most one window.
  class WindowHook {
   public:
    explicit WindowHook(CWmpEventSink* sink) : sink_(sink) {}
    virtual ~WindowHook();
    WindowHook(const WindowHook&) = delete;
    WindowHook& operator=(const WindowHook&) = delete;
    bool Attach(HWND window);
    void Detach();
    HWND window() const { return window_; }

   protected:
    // True when the message is handled (not passed on).
    virtual bool Handle(UINT message, WPARAM wparam, LPARAM lparam) = 0;
    CWmpEventSink* sink_;

   private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
  };
  // The player's video window: double clicks go to the mouse target.
  class VideoWindowHook final : public WindowHook {
   public:
    using WindowHook::WindowHook;

   protected:
    bool Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  };
  // The control window: keys go to the key target, and mouse moves and
  // double clicks to the mouse target while there is no video window.
  class ControlWindowHook final : public WindowHook {
   public:
    using WindowHook::WindowHook;

   protected:
    bool Handle(UINT message, WPARAM wparam, LPARAM lparam) override;
  };

  CWmpEventSink();
  ~CWmpEventSink();
  CWmpEventSink(const CWmpEventSink&) = delete;
  CWmpEventSink& operator=(const CWmpEventSink&) = delete;

  // What the host sets.
  void SetHost(WmpHostWindow* host) { host_ = host; }
  WmpHostWindow* host() const { return host_; }
  void SetCallback(IQVWMPCallback* callback) { callback_ = callback; }
  IQVWMPCallback* callback() const { return callback_; }
  void SetKeyTarget(HWND window) { keyTarget_ = window; }
  void SetMouseTarget(HWND window) { mouseTarget_ = window; }
  HWND keyTarget() const { return keyTarget_; }
  HWND mouseTarget() const { return mouseTarget_; }
  VideoWindowHook& videoHook() { return videoHook_; }
  ControlWindowHook& controlHook() { return controlHook_; }
  int32_t lastOpenState() const { return lastOpenState_; }
  int32_t lastPlayState() const { return lastPlayState_; }

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argumentError) override;

  // IWMPEvents
  void OpenStateChange(LONG state) override;
  void PlayStateChange(LONG state) override;
  void AudioLanguageChange(LONG) override {}
  void StatusChange() override {}
  void ScriptCommand(BSTR, BSTR) override {}
  void NewStream() override {}
  void Disconnect(LONG) override {}
  void Buffering(VARIANT_BOOL) override {}
  void Error() override;
  void Warning(LONG, LONG, BSTR) override {}
  void EndOfStream(LONG) override {}
  void PositionChange(double oldPosition, double newPosition) override;
  void MarkerHit(LONG) override {}
  void DurationUnitChange(LONG) override {}
  void CdromMediaChange(LONG) override {}
  void PlaylistChange(IDispatch*, WMPPlaylistChangeEventType) override {}
  void CurrentPlaylistChange(WMPPlaylistChangeEventType) override {}
  void CurrentPlaylistItemAvailable(BSTR) override {}
  void MediaChange(IDispatch* item) override;
  void CurrentMediaItemAvailable(BSTR) override {}
  void CurrentItemChange(IDispatch* item) override;
  void MediaCollectionChange() override {}
  void MediaCollectionAttributeStringAdded(BSTR, BSTR) override {}
  void MediaCollectionAttributeStringRemoved(BSTR, BSTR) override {}
  void MediaCollectionAttributeStringChanged(BSTR, BSTR, BSTR) override {}
  void PlaylistCollectionChange() override {}
  void PlaylistCollectionPlaylistAdded(BSTR) override {}
  void PlaylistCollectionPlaylistRemoved(BSTR) override {}
  void PlaylistCollectionPlaylistSetAsDeleted(BSTR, VARIANT_BOOL) override {}
  void ModeChange(BSTR, VARIANT_BOOL) override {}
  void MediaError(IDispatch* item) override;
  void OpenPlaylistSwitch(IDispatch*) override {}
  void DomainChange(BSTR domain) override;
  void SwitchedToPlayerApplication() override {}
  void SwitchedToControl() override {}
  void PlayerDockedStateChange() override {}
  void PlayerReconnect() override {}
  void Click(int16_t, int16_t, LONG, LONG) override {}
  void DoubleClick(int16_t, int16_t, LONG, LONG) override {}
  void KeyDown(int16_t key, int16_t shift) override;
  void KeyPress(int16_t) override {}
  void KeyUp(int16_t key, int16_t shift) override;
  void MouseDown(int16_t button, int16_t shift, LONG x, LONG y) override;
  void MouseMove(int16_t button, int16_t shift, LONG x, LONG y) override;
  void MouseUp(int16_t button, int16_t shift, LONG x, LONG y) override;

 private:
  void ForwardKey(UINT message, int16_t key);
  void ForwardMouse(UINT message, int16_t button, int16_t shift, LONG x, LONG y);
  HRESULT ResetNavigator();

  std::atomic<ULONG> references_{0};
  int32_t lastOpenState_ = 0;
  int32_t lastPlayState_ = 0;
  HWND keyTarget_ = nullptr;
  HWND mouseTarget_ = nullptr;
  IQVWMPCallback* callback_ = nullptr;  // not counted; cleared by the host
  WmpHostWindow* host_ = nullptr;       // not owned
  VideoWindowHook videoHook_{this};
  ControlWindowHook controlHook_{this};
};
