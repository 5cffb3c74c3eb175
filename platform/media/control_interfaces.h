// Playback control interfaces the graph manager answers (and forwards to
// the filter that has them): control, seeking, events, audio and video.
// Automation ("long") parameters are 32-bit; window handles and event
// parameters are pointer-sized.
#pragma once

#include "media/filter_interfaces.h"

using OAFilterState = LONG;
using OAHWND = LONG_PTR;
using OAEVENT = LONG_PTR;
using REFTIME = double;
// Automation's true has all bits set. Test such values against OAFALSE, since a comparison with 1
// fails for OATRUE.
constexpr LONG OATRUE = -1;
constexpr LONG OAFALSE = 0;

// Derives straight from IUnknown, without the IDispatch methods that Windows places before these.
// The order of declaration sets the vtable slots, so callers and implementers must be built
// against the same list.
struct IMediaControl : IUnknown {
  // Ties the interface type to its id, so generic code can query by type alone.
  static constexpr const GUID& kIid = IID_IMediaControl;
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  // The state can still be changing when the time-out ends, so the result code matters as well as
  // the value written to state.
  virtual HRESULT GetState(LONG timeout_ms, OAFilterState* state) = 0;
  virtual HRESULT RenderFile(BSTR file) = 0;
  virtual HRESULT AddSourceFilter(BSTR file, IUnknown** filter) = 0;
  virtual HRESULT get_FilterCollection(IUnknown** collection) = 0;
  virtual HRESULT get_RegFilterCollection(IUnknown** collection) = 0;
  virtual HRESULT StopWhenReady() = 0;
};

// Seeking capabilities and position flags.
constexpr DWORD AM_SEEKING_CanSeekAbsolute = 0x1;
// Capabilities are single bits to be combined: a source that seeks absolutely, forwards and
// backwards reports 0x1 | 0x2 | 0x4 = 0x7.
constexpr DWORD AM_SEEKING_CanSeekForwards = 0x2;
constexpr DWORD AM_SEEKING_CanSeekBackwards = 0x4;
constexpr DWORD AM_SEEKING_CanGetCurrentPos = 0x8;
constexpr DWORD AM_SEEKING_CanGetStopPos = 0x10;
constexpr DWORD AM_SEEKING_CanGetDuration = 0x20;
constexpr DWORD AM_SEEKING_CanPlayBackwards = 0x40;
constexpr DWORD AM_SEEKING_CanDoSegments = 0x80;
// The positioning modes are values 0 to 3 in the low two bits, not separate flags. Mask before
// comparing: IncrementalPositioning (3) also has the AbsolutePositioning bit (1) set.
constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;
constexpr DWORD AM_SEEKING_RelativePositioning = 0x2;
constexpr DWORD AM_SEEKING_IncrementalPositioning = 0x3;
// For example 0x9 & 0x3 = 0x1: absolute positioning, with ReturnTime (0x8) as a modifier.
constexpr DWORD AM_SEEKING_PositioningBitsMask = 0x3;
// From here on the flags are modifiers above the mask, free to be combined with one positioning
// mode.
constexpr DWORD AM_SEEKING_SeekToKeyFrame = 0x4;
constexpr DWORD AM_SEEKING_ReturnTime = 0x8;
constexpr DWORD AM_SEEKING_Segment = 0x10;
constexpr DWORD AM_SEEKING_NoFlush = 0x20;

// Positions and durations are counted in the current time format, so a change through
// SetTimeFormat changes the meaning of the numbers in the other calls.
struct IMediaSeeking : IUnknown {
  static constexpr const GUID& kIid = IID_IMediaSeeking;
  virtual HRESULT GetCapabilities(DWORD* caps) = 0;
  // In and out: the caller passes the bits it wants and gets back those that are present. S_FALSE
  // means only some are, so SUCCEEDED alone does not prove full support.
  virtual HRESULT CheckCapabilities(DWORD* caps) = 0;
  virtual HRESULT IsFormatSupported(const GUID* format) = 0;
  virtual HRESULT QueryPreferredFormat(GUID* format) = 0;
  virtual HRESULT GetTimeFormat(GUID* format) = 0;
  virtual HRESULT IsUsingTimeFormat(const GUID* format) = 0;
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(LONGLONG* duration) = 0;
  virtual HRESULT GetStopPosition(LONGLONG* stop) = 0;
  virtual HRESULT GetCurrentPosition(LONGLONG* current) = 0;
  virtual HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                    const GUID* source_format) = 0;
  // Each position has its own flags, so one can move while the other stays: with stop_flags 0x0
  // the stop position is left alone. The pointers are also outputs when ReturnTime is set.
  virtual HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) = 0;
  virtual HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) = 0;
  virtual HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) = 0;
  virtual HRESULT SetRate(double rate) = 0;
  virtual HRESULT GetRate(double* rate) = 0;
  virtual HRESULT GetPreroll(LONGLONG* preroll) = 0;
};

// The Stream Buffer Engine source's seeking: IMediaSeeking's methods under
// its own id.
struct IStreamBufferMediaSeeking : IMediaSeeking {
  // Hides the inherited kIid; without it a query by this type would ask for IID_IMediaSeeking.
  static constexpr const GUID& kIid = IID_IStreamBufferMediaSeeking;
};

// Passed to SetNotifyFlags to turn event notification off; 0 turns it on again.
constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

// Events are queued with parameters that may own strings or references. Whatever GetEvent returns
// goes back through FreeEventParams with the same code and parameters, or those resources leak.
struct IMediaEvent : IUnknown {
  static constexpr const GUID& kIid = IID_IMediaEvent;
  // The handle stays the property of the event's provider, so the caller may wait on it but must
  // not close it.
  virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) = 0;
  virtual HRESULT WaitForCompletion(LONG timeout_ms, LONG* code) = 0;
  // Cancelling lets the application receive an event that the graph manager would otherwise handle
  // itself.
  virtual HRESULT CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  // Redeclared so that the derived type is not looked up under IMediaEvent's id.
  static constexpr const GUID& kIid = IID_IMediaEventEx;
  // A message only says that events are waiting. The receiver should call GetEvent with a zero
  // time-out until it fails, because one message may stand for several events.
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) = 0;
  virtual HRESULT SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT GetNotifyFlags(LONG* flags) = 0;
};

// The sending side of the event queue: DescribedFilter::NotifyEvent queries its graph for this
// interface to report events such as EC_COMPLETE.
struct IMediaEventSink : IUnknown {
  static constexpr const GUID& kIid = IID_IMediaEventSink;
  virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IBasicAudio : IUnknown {
  static constexpr const GUID& kIid = IID_IBasicAudio;
  // Hundredths of a decibel, from -10000 (silence) to 0 (full volume): -600 is 6 dB down.
  virtual HRESULT put_Volume(LONG volume) = 0;
  virtual HRESULT get_Volume(LONG* volume) = 0;
  // From -10000 to 10000, with 0 as the centre; a negative value turns down the right channel.
  virtual HRESULT put_Balance(LONG balance) = 0;
  virtual HRESULT get_Balance(LONG* balance) = 0;
};

// Works with two rectangles: the source selects part of the video picture, and the destination
// says where that part is drawn in the window.
struct IBasicVideo : IUnknown {
  static constexpr const GUID& kIid = IID_IBasicVideo;
  virtual HRESULT get_AvgTimePerFrame(REFTIME* time) = 0;
  virtual HRESULT get_BitRate(LONG* rate) = 0;
  virtual HRESULT get_BitErrorRate(LONG* rate) = 0;
  virtual HRESULT get_VideoWidth(LONG* width) = 0;
  virtual HRESULT get_VideoHeight(LONG* height) = 0;
  virtual HRESULT put_SourceLeft(LONG v) = 0;
  virtual HRESULT get_SourceLeft(LONG* v) = 0;
  virtual HRESULT put_SourceWidth(LONG v) = 0;
  virtual HRESULT get_SourceWidth(LONG* v) = 0;
  virtual HRESULT put_SourceTop(LONG v) = 0;
  virtual HRESULT get_SourceTop(LONG* v) = 0;
  virtual HRESULT put_SourceHeight(LONG v) = 0;
  virtual HRESULT get_SourceHeight(LONG* v) = 0;
  virtual HRESULT put_DestinationLeft(LONG v) = 0;
  virtual HRESULT get_DestinationLeft(LONG* v) = 0;
  virtual HRESULT put_DestinationWidth(LONG v) = 0;
  virtual HRESULT get_DestinationWidth(LONG* v) = 0;
  virtual HRESULT put_DestinationTop(LONG v) = 0;
  virtual HRESULT get_DestinationTop(LONG* v) = 0;
  virtual HRESULT put_DestinationHeight(LONG v) = 0;
  virtual HRESULT get_DestinationHeight(LONG* v) = 0;
  // Sets all four values in one call, where separate put_ calls would pass through intermediate
  // rectangles.
  virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetDefaultSourcePosition() = 0;
  virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT SetDefaultDestinationPosition() = 0;
  virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetVideoPaletteEntries(LONG start, LONG count, LONG* retrieved, LONG* palette) = 0;
  // Called twice: with a null dib_image it reports the size needed, then it fills a buffer of that
  // size.
  virtual HRESULT GetCurrentImage(LONG* buffer_size, LONG* dib_image) = 0;
  // The answer is the HRESULT itself, S_OK for yes and S_FALSE for no. SUCCEEDED is true for both,
  // so compare with S_OK.
  virtual HRESULT IsUsingDefaultSource() = 0;
  virtual HRESULT IsUsingDefaultDestination() = 0;
};

struct IBasicVideo2 : IBasicVideo {
  static constexpr const GUID& kIid = IID_IBasicVideo2;
  // A ratio, not a size: 1440x1080 video may ask to be shown as 16:9.
  virtual HRESULT GetPreferredAspectRatio(LONG* x, LONG* y) = 0;
};

struct IVideoWindow : IUnknown {
  static constexpr const GUID& kIid = IID_IVideoWindow;
  virtual HRESULT put_Caption(BSTR caption) = 0;
  virtual HRESULT get_Caption(BSTR* caption) = 0;
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  virtual HRESULT get_WindowStyle(LONG* style) = 0;
  virtual HRESULT put_WindowStyleEx(LONG style) = 0;
  virtual HRESULT get_WindowStyleEx(LONG* style) = 0;
  virtual HRESULT put_AutoShow(LONG auto_show) = 0;
  virtual HRESULT get_AutoShow(LONG* auto_show) = 0;
  virtual HRESULT put_WindowState(LONG state) = 0;
  virtual HRESULT get_WindowState(LONG* state) = 0;
  virtual HRESULT put_BackgroundPalette(LONG palette) = 0;
  virtual HRESULT get_BackgroundPalette(LONG* palette) = 0;
  virtual HRESULT put_Visible(LONG visible) = 0;
  virtual HRESULT get_Visible(LONG* visible) = 0;
  virtual HRESULT put_Left(LONG v) = 0;
  virtual HRESULT get_Left(LONG* v) = 0;
  virtual HRESULT put_Width(LONG v) = 0;
  virtual HRESULT get_Width(LONG* v) = 0;
  virtual HRESULT put_Top(LONG v) = 0;
  virtual HRESULT get_Top(LONG* v) = 0;
  virtual HRESULT put_Height(LONG v) = 0;
  virtual HRESULT get_Height(LONG* v) = 0;
  // The window becomes a child of the owner, so it should be detached with 0 before the owner is
  // destroyed.
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  virtual HRESULT get_Owner(OAHWND* owner) = 0;
  virtual HRESULT put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT get_MessageDrain(OAHWND* drain) = 0;
  // Here the getter comes before the setter, unlike the pairs above; swapping them would swap
  // their vtable slots.
  virtual HRESULT get_BorderColor(LONG* color) = 0;
  virtual HRESULT put_BorderColor(LONG color) = 0;
  virtual HRESULT get_FullScreenMode(LONG* mode) = 0;
  virtual HRESULT put_FullScreenMode(LONG mode) = 0;
  virtual HRESULT SetWindowForeground(LONG focus) = 0;
  // A child window does not see messages sent to its top-level parent, so the owner passes them on
  // here.
  virtual HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wparam, LONG_PTR lparam) = 0;
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT GetMinIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT HideCursor(LONG hide) = 0;
  virtual HRESULT IsCursorHidden(LONG* hidden) = 0;
};

struct IReferenceClockTimerControl : IUnknown {
  static constexpr const GUID& kIid = IID_IReferenceClockTimerControl;
  // REFERENCE_TIME counts 100-ns units, so a resolution of 1 ms is 10000.
  virtual HRESULT SetDefaultTimerResolution(REFERENCE_TIME resolution) = 0;
  virtual HRESULT GetDefaultTimerResolution(REFERENCE_TIME* resolution) = 0;
};
