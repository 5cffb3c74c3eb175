/*
 * Implements the VMR-7, VMR-9 and EVR video renderers as one filter class, and the overlay mixer
 * as another, by recording settings: nothing is drawn, and a request for the current image gets a
 * black picture. Callers reach the interfaces through QueryInterface, which picks by the
 * renderer's kind, or for the EVR's services through GetService. Many of them are small part
 * objects inside the filter that work on the filter's fields under its mutex. The video format is
 * read from the connected input on each call and not cached, so the default rectangles follow the
 * connection.
 */
#include "media/video_renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>

#include "com/com_runtime.h"
#include "media/media_errors.h"
#include "media/renderer_interfaces.h"
#include "types/bstr.h"
#include "types/text.h"

namespace lumi {
namespace {

// DXVA bob deinterlacer and the progressive video processor.
constexpr GUID kBobDevice = {0x335AA36E, 0x7884, 0x43A4, {0x9C, 0x91, 0x7F, 0x87, 0xFA, 0xF3, 0xE3, 0x7E}};
constexpr GUID kProgressiveDevice = {0x5A54A0C9, 0xC7EC, 0x4BD9, {0x8E, 0xDE, 0xF3, 0xC7, 0x5D, 0xC4, 0x39, 0x3B}};

// The limit of SetNumberOfStreams and the length of streams_, so that the pins it adds have an
// entry there.
constexpr size_t kMaxStreams = 16;
// A limit of 100 makes 99 the highest index. SetNumberOfStreams reserves room for two digits and
// writes no third.
static_assert(kMaxStreams <= 100, "input names take at most two digits");
// SetRenderingMode compares for equality with these, so two modes combined as bits are refused.
constexpr DWORD kRenderingModes[] = {VMRMode_Windowed, VMRMode_Windowless, VMRMode_Renderless};

// Stores a getter's result, or gives E_POINTER for a null target. The value is copied into the
// argument before the call, so a guarded field must be passed with its lock already held.
template <class T>
HRESULT Out(T* p, T value) {
  if (!p) return E_POINTER;
  *p = value;
  return S_OK;
}

// OATRUE is -1, so a plain TRUE of 1 is refused by the setters that use this.
bool IsOaBool(LONG v) { return v == OATRUE || v == OAFALSE; }

// Both ends count as inside; NaN and the infinities do not.
bool InUnit(float v) { return std::isfinite(v) && v >= 0.0f && v <= 1.0f; }
// The edges must be in order and apart, so the rectangle has an area: left 0.5 with right 0.5 is
// refused.
bool ValidUnitRect(float l, float t, float r, float b) {
  return InUnit(l) && InUnit(t) && InUnit(r) && InUnit(b) && l < r && t < b;
}

// A 16.16 fixed-point value.
constexpr LONG Fixed(double v) { return static_cast<LONG>(v * 65536.0); }

// One picture control's limits, shared by the float interface of the VMR-9 and the fixed-point one
// of the EVR. The order of the table below is fixed: the setters pair its entries by index with
// brightness, contrast, hue and saturation, and proc_amp_ has the same order.
struct ProcAmpRange {
  // One bit of the callers' flags word, so the same value serves to find a range and to test a
  // flag.
  DWORD property;
  float min, max, def, step;
};
// Brightness, contrast, hue, saturation, as the VMR-9 and the EVR report them.
constexpr ProcAmpRange kProcAmp[] = {{ProcAmpControl9_Brightness, -100.0f, 100.0f, 0.0f, 0.1f},
                                     {ProcAmpControl9_Contrast, 0.0f, 10.0f, 1.0f, 0.01f},
                                     {ProcAmpControl9_Hue, -180.0f, 180.0f, 0.0f, 0.1f},
                                     {ProcAmpControl9_Saturation, 0.0f, 10.0f, 1.0f, 0.01f}};
// The whole word is compared, so an unknown property and a combination of several both give null,
// which the callers turn into E_INVALIDARG.
const ProcAmpRange* FindProcAmp(DWORD property) {
  for (const auto& r : kProcAmp) {
    if (r.property == property) return &r;
  }
  return nullptr;
}
// The limits themselves are accepted and the step is not enforced: a brightness of 0.05 passes
// although the step is 0.1.
bool InRange(const ProcAmpRange& r, float v) { return std::isfinite(v) && v >= r.min && v <= r.max; }

// What the connected input's format block says.
struct VideoFormat {
  // Set once an input gives its media type, even if its format block is of another kind or too
  // short; the sizes are then 0.
  bool connected = false;
  LONG width = 0;
  // Format makes it positive, since a top-down bitmap has a negative height in its header.
  LONG height = 0;
  // Taken from a VIDEOINFOHEADER2 when both parts are positive, else the picture's own width and
  // height.
  LONG aspect_x = 0;
  LONG aspect_y = 0;
  // The time of one frame in 100-ns units: 400000 is 40 ms, or 25 frames a second.
  REFERENCE_TIME avg_time = 0;
  DWORD bit_rate = 0;
  DWORD bit_errors = 0;
};

// One input stream's settings.
struct StreamState {
  float alpha = 1.0f;
  // The VMR mixer stores any value here, while the EVR mixer keeps it below the number of pins.
  DWORD z = 0;
  // The whole output at first. The EVR mixer keeps it inside the unit square; the VMR mixer asks
  // just for finite edges in order.
  NORMALIZEDRECT rect = {0.0f, 0.0f, 1.0f, 1.0f};
  // GUID_NULL means that no mode was chosen, and GetActualDeinterlaceMode then goes by the
  // preferences.
  GUID deinterlace = GUID_NULL;
  DDCOLORKEY color_key = {0, 0};
  BOOL active = TRUE;
};

// The callers' picture descriptions: VMRVideoDesc and VMR9VideoDesc share
// one layout, the fourth word a field flag (VMR-7) or the sample format
// (VMR-9).
using PictureDesc = VMR9VideoDesc;
// Deinterlace::Read copies either record into a PictureDesc. The assert compares sizes alone, so a
// change to the fields of one struct has to be matched in the other by hand.
static_assert(sizeof(VMRVideoDesc) == sizeof(VMR9VideoDesc), "one layout for both");

// A rectangle as corner and size, the form IBasicVideo and IVideoWindow use. The RECTs elsewhere
// in the filter hold edges instead.
struct Placement {
  LONG left, top, width, height;
};

// An interface kept in a part object. References count on the filter;
// QueryInterface goes to `identity` (the filter or a pin), or, for a
// service object (no identity), answers only IUnknown and its own id.
template <class I>
class Part : public I {
 public:
  // Both pointers are borrowed. A part lives inside the filter or pin's filter that it counts on,
  // so a reference of its own would be a cycle and keep the filter alive for ever.
  Part(IUnknown* counted, IUnknown* identity) : counted_(counted), identity_(identity) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // With an identity the part is one more face of the filter: a query through it reaches the
    // filter's other interfaces, and IUnknown comes out the same whichever face is asked, as COM
    // demands.
    if (identity_) return identity_->QueryInterface(iid, out);
    if (!out) return E_POINTER;
    // A service object stands for itself, so the filter's own interfaces cannot be reached from
    // it.
    if (iid == IID_IUnknown || iid == I::kIid) {
      *out = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A reference to a part holds the whole filter, since the part is a member and cannot outlive
  // it.
  ULONG AddRef() override { return counted_->AddRef(); }
  ULONG Release() override { return counted_->Release(); }

 private:
  IUnknown* counted_;
  IUnknown* identity_;
};

// Inherits the interfaces of the three kinds, and QueryExtraInterface offers those that fit kind_.
// The mutex is not recursive: Window, Destination, Mode, CheckStream, Set and Get take it
// themselves, so they must be called without it. Format does not take it.
class VideoRenderer final : public DescribedFilter,
                            public IBasicVideo2,
                            public IVideoWindow,
                            public IVMRFilterConfig,
                            public IVMRFilterConfig9,
                            public IEVRFilterConfig,
                            public IMFGetService,
                            public IMFVideoRenderer {
 public:
  VideoRenderer(IUnknown* outer, FilterDescription d, VideoRendererKind kind)
      : DescribedFilter(outer, std::move(d), "VideoRenderer"), kind_(kind) {}
  DECLARE_IUNKNOWN

  // ---- IVMRFilterConfig(9), IEVRFilterConfig ----
  HRESULT SetImageCompositor(IVMRImageCompositor*) override { return E_NOTIMPL; }
  HRESULT SetImageCompositor(IVMRImageCompositor9*) override { return E_NOTIMPL; }
  // Adds input pins up to the count asked for, each with the first pin's description under a new
  // name, then turns mixing on. An EVR with one pin asked for 3 gains "EVR Input1" and "EVR
  // Input2". Asking for the present count adds no pin but still turns mixing on.
  HRESULT SetNumberOfStreams(DWORD streams) override {
    if (streams < 1 || streams > kMaxStreams) return E_INVALIDARG;
    const auto pins = Pins();
    if (streams < pins.size()) return VFW_E_WRONG_STATE;  // streams are never taken away
    const char16_t* const prefix = kind_ == VideoRendererKind::kEvr ? u"EVR Input" : u"VMR Input";
    for (size_t i = pins.size(); i < streams; ++i) {
      std::u16string name;  // "<prefix><i>", i below kMaxStreams: one allocation
      name.reserve(std::char_traits<char16_t>::length(prefix) + 2);
      name += prefix;
      // 12 gives the digits 1 and 2, while 7 gives a single digit with no leading zero.
      if (i >= 10) name += static_cast<char16_t>(u'0' + i / 10);
      name += static_cast<char16_t>(u'0' + i % 10);
      // The pattern is the first pin of the list taken at the start, so the filter must have been
      // described with at least one pin.
      AddPin(PinWithName(pins[0]->description(), std::move(name)));
    }
    std::lock_guard<std::mutex> hold(lock_);
    // CheckStream refuses the VMR mixer calls until this is set, so a client calls
    // SetNumberOfStreams before it uses the mixer. Nothing clears it again.
    mixing_ = true;
    return S_OK;
  }
  HRESULT GetNumberOfStreams(DWORD* streams) override { return Out(streams, static_cast<DWORD>(PinCount())); }
  HRESULT SetRenderingPrefs(DWORD prefs) override {
    std::lock_guard<std::mutex> hold(lock_);
    render_prefs_ = prefs;
    return S_OK;
  }
  HRESULT GetRenderingPrefs(DWORD* prefs) override {
    std::lock_guard<std::mutex> hold(lock_);
    return Out(prefs, render_prefs_);
  }
  HRESULT SetRenderingMode(DWORD mode) override {
    if (std::find(std::begin(kRenderingModes), std::end(kRenderingModes), mode) == std::end(kRenderingModes)) {
      return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // The mode also decides what else is open to the client: Advise takes an allocator in
    // renderless mode alone, and IVMRWindowlessControl9 is offered in windowless mode alone.
    mode_ = mode;
    return S_OK;
  }
  HRESULT GetRenderingMode(DWORD* mode) override {
    std::lock_guard<std::mutex> hold(lock_);
    return Out(mode, mode_);
  }

  // ---- IMFGetService ----
  HRESULT GetService(REFGUID service, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Service and interface must fit together: the display control asked of the mixer service
    // gives E_NOINTERFACE, while an unknown service gives MF_E_UNSUPPORTED_SERVICE.
    IUnknown* found = nullptr;
    if (service == MR_VIDEO_RENDER_SERVICE) {
      if (iid == IID_IMFVideoDisplayControl) found = &display_;
      // This one is no part of the filter. It is made on demand and can fail, so DeviceManager
      // fills in the result itself.
      if (iid == IID_IDirect3DDeviceManager9) return DeviceManager(out);
    } else if (service == MR_VIDEO_MIXER_SERVICE) {
      if (iid == IID_IMFVideoMixerControl) found = &evr_mixer_;
      if (iid == IID_IMFVideoProcessor) found = &processor_;
      if (iid == IID_IMFVideoMixerBitmap) found = &evr_bitmap_;
    } else {
      return MF_E_UNSUPPORTED_SERVICE;
    }
    if (!found) return E_NOINTERFACE;
    // The part's own QueryInterface adds the caller's reference, which counts on the filter.
    return found->QueryInterface(iid, out);
  }

  // ---- IMFVideoRenderer ----
  HRESULT InitializeRenderer(IUnknown* mixer, IUnknown* presenter) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Both are recorded as plain pointers, with no reference taken, and are not called.
    mixer_object_ = mixer;
    presenter_ = presenter;
    return S_OK;
  }

  // ---- IBasicVideo2 ----
  HRESULT get_AvgTimePerFrame(REFTIME* time) override {
    // The format's time is in 100-ns units and REFTIME in seconds: 400000 / 1e7 gives 0.04.
    const VideoFormat f = Format();
    if (!time) return E_POINTER;
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    *time = static_cast<REFTIME>(f.avg_time) / 1e7;
    return S_OK;
  }
  // The field goes in as a member pointer, so the DWORD rates and the LONG sizes share one set of
  // null and connection checks.
  HRESULT get_BitRate(LONG* rate) override { return FormatValue(rate, &VideoFormat::bit_rate); }
  HRESULT get_BitErrorRate(LONG* rate) override { return FormatValue(rate, &VideoFormat::bit_errors); }
  HRESULT get_VideoWidth(LONG* width) override { return FormatValue(width, &VideoFormat::width); }
  HRESULT get_VideoHeight(LONG* height) override { return FormatValue(height, &VideoFormat::height); }
  // A change of one edge is checked as a whole rectangle. With the default source of a 640-wide
  // video, put_SourceLeft(10) fails, as 10 + 640 is more than 640; the width has to be reduced
  // first.
  HRESULT put_SourceLeft(LONG v) override { return EditSource([v](Placement& p) { p.left = v; }); }
  HRESULT get_SourceLeft(LONG* v) override { return SourceValue(v, &Placement::left); }
  HRESULT put_SourceWidth(LONG v) override { return EditSource([v](Placement& p) { p.width = v; }); }
  HRESULT get_SourceWidth(LONG* v) override { return SourceValue(v, &Placement::width); }
  HRESULT put_SourceTop(LONG v) override { return EditSource([v](Placement& p) { p.top = v; }); }
  HRESULT get_SourceTop(LONG* v) override { return SourceValue(v, &Placement::top); }
  HRESULT put_SourceHeight(LONG v) override { return EditSource([v](Placement& p) { p.height = v; }); }
  HRESULT get_SourceHeight(LONG* v) override { return SourceValue(v, &Placement::height); }
  // Unlike the source, the destination may lie partly or wholly outside its window;
  // EditDestination refuses just an empty size.
  HRESULT put_DestinationLeft(LONG v) override { return EditDestination([v](Placement& p) { p.left = v; }); }
  HRESULT get_DestinationLeft(LONG* v) override { return DestinationValue(v, &Placement::left); }
  HRESULT put_DestinationWidth(LONG v) override { return EditDestination([v](Placement& p) { p.width = v; }); }
  HRESULT get_DestinationWidth(LONG* v) override { return DestinationValue(v, &Placement::width); }
  HRESULT put_DestinationTop(LONG v) override { return EditDestination([v](Placement& p) { p.top = v; }); }
  HRESULT get_DestinationTop(LONG* v) override { return DestinationValue(v, &Placement::top); }
  HRESULT put_DestinationHeight(LONG v) override { return EditDestination([v](Placement& p) { p.height = v; }); }
  HRESULT get_DestinationHeight(LONG* v) override { return DestinationValue(v, &Placement::height); }
  HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) override {
    return EditSource([&](Placement& p) { p = {left, top, width, height}; });
  }
  HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    if (!left || !top || !width || !height) return E_POINTER;
    // Format asks the pins, so it runs before the lock is taken.
    const VideoFormat f = Format();
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    std::lock_guard<std::mutex> hold(lock_);
    const Placement p = source_set_ ? source_ : Placement{0, 0, f.width, f.height};
    *left = p.left, *top = p.top, *width = p.width, *height = p.height;
    return S_OK;
  }
  HRESULT SetDefaultSourcePosition() override {
    std::lock_guard<std::mutex> hold(lock_);
    // The stored rectangle stays behind, but the flag alone decides whether it counts. From here
    // on the source is the whole video again and follows its size.
    source_set_ = false;
    return S_OK;
  }
  HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) override {
    return EditDestination([&](Placement& p) { p = {left, top, width, height}; });
  }
  HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    if (!left || !top || !width || !height) return E_POINTER;
    // Works without a connection too. If neither destination nor window was set, the result is
    // then 0 by 0.
    const Placement p = Destination(Format());
    *left = p.left, *top = p.top, *width = p.width, *height = p.height;
    return S_OK;
  }
  HRESULT SetDefaultDestinationPosition() override {
    std::lock_guard<std::mutex> hold(lock_);
    destination_set_ = false;
    return S_OK;
  }
  HRESULT GetVideoSize(LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    const VideoFormat f = Format();
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    *width = f.width;
    *height = f.height;
    return S_OK;
  }
  HRESULT GetVideoPaletteEntries(LONG, LONG, LONG* retrieved, LONG* palette) override {
    if (!retrieved || !palette) return E_POINTER;
    // There is no palette even with an input connected. The two results are not written.
    return Format().connected ? VFW_E_NO_PALETTE_AVAILABLE : VFW_E_NOT_CONNECTED;
  }
  // The current image is a black 32-bit DIB of the video's size (nothing
  // is drawn): header, then pixels.
  HRESULT GetCurrentImage(LONG* buffer_size, LONG* dib_image) override {
    if (!buffer_size) return E_POINTER;
    const VideoFormat f = Format();
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    // Worked out in 64 bits, as the product may not fit the LONG it is returned in. For 1920 x
    // 1080 it is 8294400, and 8294440 with the 40-byte header.
    const uint64_t pixels = static_cast<uint64_t>(f.width) * static_cast<uint64_t>(f.height) * 4;
    const uint64_t needed = sizeof(BITMAPINFOHEADER) + pixels;
    if (needed > static_cast<uint64_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
    // A null image is the size query: the caller allocates that many bytes and calls again.
    if (!dib_image) {
      *buffer_size = static_cast<LONG>(needed);
      return S_OK;
    }
    // The sign is tested first, because the cast would turn a negative size into a huge one that
    // passes the comparison.
    if (*buffer_size < 0 || static_cast<uint64_t>(*buffer_size) < needed) return E_OUTOFMEMORY;
    // Writes from the same copy of the format that gave the size, so a new connection in between
    // cannot make the picture larger than the buffer just checked.
    WriteBlackDib(f, reinterpret_cast<uint8_t*>(dib_image));
    *buffer_size = static_cast<LONG>(needed);
    return S_OK;
  }
  HRESULT IsUsingDefaultSource() override {
    std::lock_guard<std::mutex> hold(lock_);
    return source_set_ ? S_FALSE : S_OK;
  }
  HRESULT IsUsingDefaultDestination() override {
    std::lock_guard<std::mutex> hold(lock_);
    return destination_set_ ? S_FALSE : S_OK;
  }
  HRESULT GetPreferredAspectRatio(LONG* x, LONG* y) override {
    if (!x || !y) return E_POINTER;
    // An input whose format gives no ratio reports its size as the ratio, so 720 x 576 comes out
    // as 720:576.
    const VideoFormat f = Format();
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    *x = f.aspect_x;
    *y = f.aspect_y;
    return S_OK;
  }

  // ---- IVideoWindow ----
  HRESULT put_Caption(BSTR caption) override {
    std::lock_guard<std::mutex> hold(lock_);
    // A null caption counts as an empty one. The copy ends at the first zero character, whatever
    // length the BSTR carries.
    caption_ = caption ? std::u16string(caption) : std::u16string();
    return S_OK;
  }
  HRESULT get_Caption(BSTR* caption) override {
    if (!caption) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *caption = SysAllocString(caption_.c_str());
    // The string is a fresh copy that the caller frees with SysFreeString.
    return *caption ? S_OK : E_OUTOFMEMORY;
  }
  // The window properties are stored and read back; no real window is changed by them.
  HRESULT put_WindowStyle(LONG style) override { return Set(&style_, style); }
  HRESULT get_WindowStyle(LONG* style) override { return Get(style, &style_); }
  HRESULT put_WindowStyleEx(LONG style) override { return Set(&style_ex_, style); }
  HRESULT get_WindowStyleEx(LONG* style) override { return Get(style, &style_ex_); }
  HRESULT put_AutoShow(LONG v) override { return IsOaBool(v) ? Set(&auto_show_, v) : E_INVALIDARG; }
  HRESULT get_AutoShow(LONG* v) override { return Get(v, &auto_show_); }
  HRESULT put_WindowState(LONG state) override {
    return state >= 0 && state <= 11 ? Set(&window_state_, state) : E_INVALIDARG;  // SW_HIDE to SW_FORCEMINIMIZE
  }
  HRESULT get_WindowState(LONG* state) override { return Get(state, &window_state_); }
  HRESULT put_BackgroundPalette(LONG v) override { return IsOaBool(v) ? Set(&background_palette_, v) : E_INVALIDARG; }
  HRESULT get_BackgroundPalette(LONG* v) override { return Get(v, &background_palette_); }
  HRESULT put_Visible(LONG v) override { return IsOaBool(v) ? Set(&visible_, v) : E_INVALIDARG; }
  HRESULT get_Visible(LONG* v) override { return Get(v, &visible_); }
  HRESULT put_Left(LONG v) override { return EditWindow([v](Placement& p) { p.left = v; }); }
  // Left and top are read in screen coordinates, while width and height do not depend on the owner
  // and come straight from WindowValue.
  HRESULT get_Left(LONG* v) override { return ScreenWindowValue(v, &Placement::left); }
  HRESULT put_Width(LONG v) override { return EditWindow([v](Placement& p) { p.width = v; }); }
  HRESULT get_Width(LONG* v) override { return WindowValue(v, &Placement::width); }
  HRESULT put_Top(LONG v) override { return EditWindow([v](Placement& p) { p.top = v; }); }
  HRESULT get_Top(LONG* v) override { return ScreenWindowValue(v, &Placement::top); }
  HRESULT put_Height(LONG v) override { return EditWindow([v](Placement& p) { p.height = v; }); }
  HRESULT get_Height(LONG* v) override { return WindowValue(v, &Placement::height); }
  // Moves what get_Left, get_Top and GetWindowPosition report, since they add the owner's position
  // on the screen. The stored placement stays as it is.
  HRESULT put_Owner(OAHWND owner) override { return Set(&owner_, owner); }
  HRESULT get_Owner(OAHWND* owner) override { return Get(owner, &owner_); }
  HRESULT put_MessageDrain(OAHWND drain) override { return Set(&drain_, drain); }
  HRESULT get_MessageDrain(OAHWND* drain) override { return Get(drain, &drain_); }
  HRESULT get_BorderColor(LONG* color) override { return Get(color, &border_color_); }
  HRESULT put_BorderColor(LONG color) override { return Set(&border_color_, color); }
  HRESULT get_FullScreenMode(LONG* mode) override { return Get(mode, &full_screen_); }
  HRESULT put_FullScreenMode(LONG mode) override { return IsOaBool(mode) ? Set(&full_screen_, mode) : E_INVALIDARG; }
  HRESULT SetWindowForeground(LONG focus) override { return IsOaBool(focus) ? S_OK : E_INVALIDARG; }
  HRESULT NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override {
    return EditWindow([&](Placement& p) { p = {left, top, width, height}; });
  }
  HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    if (!left || !top || !width || !height) return E_POINTER;
    const Placement p = ScreenWindow();
    *left = p.left, *top = p.top, *width = p.width, *height = p.height;
    return S_OK;
  }
  // Both ideal sizes are the video's own, and both calls fail as GetVideoSize does while nothing
  // is connected.
  HRESULT GetMinIdealImageSize(LONG* width, LONG* height) override { return GetVideoSize(width, height); }
  HRESULT GetMaxIdealImageSize(LONG* width, LONG* height) override { return GetVideoSize(width, height); }
  HRESULT GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) override {
    // No separate restored placement is kept, so the current one is given whatever window_state_
    // says.
    return GetWindowPosition(left, top, width, height);
  }
  HRESULT HideCursor(LONG hide) override { return IsOaBool(hide) ? Set(&cursor_hidden_, hide) : E_INVALIDARG; }
  HRESULT IsCursorHidden(LONG* hidden) override { return Get(hidden, &cursor_hidden_); }

 protected:
  // Offers the interfaces of this kind of renderer and leaves other ids to the base class. Basic
  // video and the video window are common to the three kinds.
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    const VideoRendererKind k = kind_;
    using K = VideoRendererKind;
    if (iid == IID_IBasicVideo || iid == IID_IBasicVideo2) return GetInterface(static_cast<IBasicVideo2*>(this), out);
    if (iid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), out);
    if (k == K::kVmr7) {
      if (iid == IID_IVMRFilterConfig) return GetInterface(static_cast<IVMRFilterConfig*>(this), out);
      if (iid == IID_IVMRSurfaceAllocatorNotify) return GetInterface(&notify7_, out);
      if (iid == IID_IVMRMixerControl) return GetInterface(&mixer7_, out);
      if (iid == IID_IVMRAspectRatioControl) return GetInterface(&aspect7_, out);
      if (iid == IID_IVMRDeinterlaceControl) return GetInterface(&deinterlace7_, out);
    }
    if (k == K::kVmr9) {
      if (iid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), out);
      if (iid == IID_IVMRSurfaceAllocatorNotify9) return GetInterface(&notify9_, out);
      if (iid == IID_IVMRMixerControl9) return GetInterface(&mixer9_, out);
      if (iid == IID_IVMRAspectRatioControl9) return GetInterface(&aspect9_, out);
      if (iid == IID_IVMRDeinterlaceControl9) return GetInterface(&deinterlace9_, out);
      if (iid == IID_IVMRMixerBitmap9) return GetInterface(&bitmap9_, out);
      // The mode is looked at when the interface is asked for, so SetRenderingMode has to come
      // first. A pointer obtained earlier stays valid after a change of mode, as the part is a
      // member of the filter.
      if (iid == IID_IVMRWindowlessControl9 && Mode() == VMR9Mode_Windowless) return GetInterface(&windowless9_, out);
    }
    if (k == K::kEvr) {
      if (iid == IID_IEVRFilterConfig) return GetInterface(static_cast<IEVRFilterConfig*>(this), out);
      if (iid == IID_IMFGetService) return GetInterface(static_cast<IMFGetService*>(this), out);
      if (iid == IID_IMFVideoRenderer) return GetInterface(static_cast<IMFVideoRenderer*>(this), out);
    }
    return DescribedFilter::QueryExtraInterface(iid, out);
  }

  HRESULT QueryPinInterface(DescribedPin* pin, REFIID iid, void** out) override {
    // Stream control belongs to a pin and not to the filter, and each VMR answers to the id of its
    // own version.
    const bool vmr7 = kind_ == VideoRendererKind::kVmr7 && iid == IID_IVMRVideoStreamControl;
    const bool vmr9 = kind_ == VideoRendererKind::kVmr9 && iid == IID_IVMRVideoStreamControl9;
    if (!vmr7 && !vmr9) return DescribedFilter::QueryPinInterface(pin, iid, out);
    const auto pins = Pins();
    // A pin's place in the list is its stream number. SetNumberOfStreams adds at the end and takes
    // none away, so the number stored in the part stays right.
    const size_t index = static_cast<size_t>(std::find(pins.begin(), pins.end(), pin) - pins.begin());
    // For a pin that is not in the list, find gives the end and the index equals the size. The
    // second test keeps the index inside streams_.
    if (index >= pins.size() || index >= kMaxStreams) return E_NOINTERFACE;
    std::lock_guard<std::mutex> hold(lock_);
    auto& part = stream_parts_[pin];
    // Made when first asked for and kept for the filter's life: the caller's references count on
    // the pin, so none of them owns the part.
    if (!part) part = std::make_unique<StreamControl>(this, pin, index);
    // One object implements both versions, and the cast selects the base that matches the id.
    return vmr7 ? GetInterface(static_cast<IVMRVideoStreamControl*>(part.get()), out)
                : GetInterface(static_cast<IVMRVideoStreamControl9*>(part.get()), out);
  }

 private:
  // The filter inherits IUnknown by several paths, so one of them is named here. The parts use it
  // for counting and, except for the EVR services, as their identity.
  IUnknown* Counted() { return static_cast<IBaseFilter*>(this); }

  // The description is taken by value, so the new name does not reach the pin it was copied from.
  static PinDescription PinWithName(PinDescription d, std::u16string name) {
    d.name = std::move(name);
    return d;
  }

  // For callers that do not hold the lock. Code that does, such as Advise, reads mode_ directly,
  // as a second lock would deadlock.
  DWORD Mode() {
    std::lock_guard<std::mutex> hold(lock_);
    return mode_;
  }

  VideoFormat Format() const {
    // Takes the first connected input that gives a media type and stops there, so further streams
    // have no say in the size. With no such input everything stays 0 and connected stays false.
    VideoFormat f;
    for (DescribedPin* pin : Pins()) {
      if (pin->direction() != PINDIR_INPUT || !pin->IsConnected()) continue;
      AM_MEDIA_TYPE mt = {};
      // The pin may have been disconnected since the test above; it is then passed over.
      if (FAILED(pin->ConnectionMediaType(&mt))) continue;
      const BITMAPINFOHEADER* bmi = nullptr;
      // The block is read only if it is long enough for its header. Otherwise the input still
      // counts as connected, with a size of 0.
      if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat) {
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        bmi = &v->bmiHeader;
        f.avg_time = v->AvgTimePerFrame, f.bit_rate = v->dwBitRate, f.bit_errors = v->dwBitErrorRate;
      } else if ((mt.formattype == FORMAT_VideoInfo2 || mt.formattype == FORMAT_MPEG2Video) &&
                 mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat) {
        // An MPEG-2 format block begins with a VIDEOINFOHEADER2, so one cast serves both formats.
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        bmi = &v->bmiHeader;
        f.avg_time = v->AvgTimePerFrame, f.bit_rate = v->dwBitRate, f.bit_errors = v->dwBitErrorRate;
        f.aspect_x = static_cast<LONG>(v->dwPictAspectRatioX);
        f.aspect_y = static_cast<LONG>(v->dwPictAspectRatioY);
      }
      f.connected = true;
      if (bmi) {
        f.width = bmi->biWidth;
        // The lowest LONG has no positive counterpart and abs is undefined for it, so it counts as
        // 0. A top-down height of -480 gives 480.
        f.height = bmi->biHeight == std::numeric_limits<LONG>::min() ? 0 : std::abs(bmi->biHeight);
      }
      // A ratio with one part missing is of no use, so both are replaced: 720 x 576 with 16:0
      // gives 720:576.
      if (f.aspect_x <= 0 || f.aspect_y <= 0) f.aspect_x = f.width, f.aspect_y = f.height;
      // The pin's answer owns the format block that bmi points into, so it is freed after the last
      // read and before the loop is left.
      FreeMediaType(mt);
      break;
    }
    return f;
  }

  // The caller provides the header's size plus width x height x 4 bytes, and has checked that the
  // total fits a LONG, so biSizeImage cannot overflow.
  static void WriteBlackDib(const VideoFormat& f, uint8_t* dib) {
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = f.width;
    header.biHeight = f.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biSizeImage = static_cast<DWORD>(static_cast<uint64_t>(f.width) * f.height * 4);
    std::memcpy(dib, &header, sizeof(header));
    // In a 32-bit RGB bitmap zero bytes are black.
    std::memset(dib + sizeof(header), 0, header.biSizeImage);
  }

  template <class T>
  HRESULT FormatValue(LONG* out, T VideoFormat::*field) {
    // The pointer is tested before the connection is judged, so null gives E_POINTER on an
    // unconnected filter too.
    if (!out) return E_POINTER;
    const VideoFormat f = Format();
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    *out = static_cast<LONG>(f.*field);
    return S_OK;
  }

  template <class T>
  HRESULT Set(T* field, T value) {
    // The lock is taken here, so a caller must not hold it. Checks on the value are the caller's
    // task and come before the call.
    std::lock_guard<std::mutex> hold(lock_);
    *field = value;
    return S_OK;
  }
  template <class T>
  HRESULT Get(T* out, const T* field) {
    // Callers pass the field's address, which needs no lock; the value is read here, under it.
    std::lock_guard<std::mutex> hold(lock_);
    return Out(out, *field);
  }

  // The source rectangle must lie inside the video.
  template <class Edit>
  HRESULT EditSource(Edit edit) {
    const VideoFormat f = Format();
    if (!f.connected) return VFW_E_NOT_CONNECTED;
    std::lock_guard<std::mutex> hold(lock_);
    // The edit works on a copy that starts from the current source, or from the whole video if
    // none is set, so a refused edit changes nothing.
    Placement p = source_set_ ? source_ : Placement{0, 0, f.width, f.height};
    edit(p);
    // The sums are made in 64 bits: left 2147483647 plus width 1 would overflow a LONG. In a
    // 640-wide video, left 100 allows a width of up to 540.
    if (p.left < 0 || p.top < 0 || p.width <= 0 || p.height <= 0 ||
        static_cast<int64_t>(p.left) + p.width > f.width || static_cast<int64_t>(p.top) + p.height > f.height) {
      return E_INVALIDARG;
    }
    source_ = p;
    source_set_ = true;
    return S_OK;
  }
  HRESULT SourceValue(LONG* out, LONG Placement::*field) {
    LONG l, t, w, h;
    HRESULT hr = GetSourcePosition(&l, &t, &w, &h);
    // With local variables as its targets, GetSourcePosition can fail here for want of a
    // connection alone. A null out is looked at first, so E_POINTER wins as in the other getters.
    if (FAILED(hr)) return out ? hr : E_POINTER;
    const Placement p{l, t, w, h};
    return Out(out, p.*field);
  }

  // The destination defaults to the whole window.
  Placement Destination(const VideoFormat& f) {
    // Window takes and releases the lock itself, so it has to be called before the lock is taken
    // here.
    const Placement w = Window(f);
    std::lock_guard<std::mutex> hold(lock_);
    // Coordinates are relative to the window, so the default begins at 0, 0 and not at the
    // window's own left and top.
    return destination_set_ ? destination_ : Placement{0, 0, w.width, w.height};
  }
  template <class Edit>
  HRESULT EditDestination(Edit edit) {
    Placement p = Destination(Format());
    edit(p);
    // Checked after the edit, on the whole rectangle: a size of 0 is refused here, while
    // EditWindow lets it pass.
    if (p.width <= 0 || p.height <= 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    // The first edit fixes all four values. In a 640 x 480 window, put_DestinationLeft(10) stores
    // 10, 0, 640, 480, and a later change of the window's size no longer moves the destination.
    destination_ = p;
    destination_set_ = true;
    return S_OK;
  }
  HRESULT DestinationValue(LONG* out, LONG Placement::*field) {
    if (!out) return E_POINTER;
    const Placement p = Destination(Format());
    *out = p.*field;
    return S_OK;
  }

  // Until it is placed, the window has the video's size.
  Placement Window(const VideoFormat& f) {
    std::lock_guard<std::mutex> hold(lock_);
    // With nothing connected either, this is an empty window at 0, 0.
    return window_set_ ? window_ : Placement{0, 0, f.width, f.height};
  }
  template <class Edit>
  HRESULT EditWindow(Edit edit) {
    // Starts from the stored placement, which is relative to the owner, and not from ScreenWindow.
    // Otherwise put_Width would add the owner's corner to the stored left and top.
    Placement p = Window(Format());
    edit(p);
    if (p.width < 0 || p.height < 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    window_ = p;
    window_set_ = true;
    return S_OK;
  }
  HRESULT WindowValue(LONG* out, LONG Placement::*field) {
    if (!out) return E_POINTER;
    const Placement p = Window(Format());
    *out = p.*field;
    return S_OK;
  }
  // As a real video window reports it: placed relative to its owner, read
  // in screen coordinates (the owner's top-left corner added). Without a
  // live owner window the window is top-level and the two agree.
  Placement ScreenWindow() {
    Placement p = Window(Format());
    OAHWND owner;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Copied under the lock, which is released before the call into the window system below.
      owner = owner_;
    }
    RECT origin;
    if (owner && GetWindowRect(reinterpret_cast<HWND>(owner), &origin)) {
      // Added in 64 bits and clamped. Left 10 with the owner at 300 reads as 310; left 2147483640
      // with the owner at 100 reads as 2147483647 and does not wrap round.
      p.left = static_cast<LONG>(std::clamp<int64_t>(int64_t{p.left} + origin.left, INT32_MIN, INT32_MAX));
      p.top = static_cast<LONG>(std::clamp<int64_t>(int64_t{p.top} + origin.top, INT32_MIN, INT32_MAX));
    }
    return p;
  }
  HRESULT ScreenWindowValue(LONG* out, LONG Placement::*field) {
    if (!out) return E_POINTER;
    *out = ScreenWindow().*field;
    return S_OK;
  }

  // Mixer stream: an existing input, in mixing mode.
  HRESULT CheckStream(DWORD stream) {
    // The number is tested before the mode, so a bad stream gives E_INVALIDARG outside mixing mode
    // too. The lock is released on return, and callers take it again for their own access.
    if (stream >= PinCount()) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    return mixing_ ? S_OK : VFW_E_VMR_NOT_IN_MIXER_MODE;
  }

  // ---- VMR mixer control (both forms) ----
  template <class I>
  class Mixer : public Part<I> {
   public:
    // The filter is both what the part counts on and its identity, so the mixer control is an
    // interface of the filter itself.
    explicit Mixer(VideoRenderer* r) : Part<I>(r->Counted(), r->Counted()), r_(r) {}
    HRESULT SetAlpha(DWORD stream, float alpha) override {
      if (!InUnit(alpha)) return E_INVALIDARG;
      return Edit(stream, [alpha](StreamState& s) { s.alpha = alpha; });
    }
    HRESULT GetAlpha(DWORD stream, float* alpha) override { return Read(stream, alpha, &StreamState::alpha); }
    HRESULT SetZOrder(DWORD stream, DWORD z) override {
      return Edit(stream, [z](StreamState& s) { s.z = z; });
    }
    HRESULT GetZOrder(DWORD stream, DWORD* z) override { return Read(stream, z, &StreamState::z); }
    HRESULT SetOutputRect(DWORD stream, const NORMALIZEDRECT* rect) override {
      if (!rect) return E_POINTER;
      // Copied before the checks, so that the values stored are the ones that were checked.
      const NORMALIZEDRECT r = *rect;
      // The output may lie partly outside the render target, never inverted.
      if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom) ||
          r.left >= r.right || r.top >= r.bottom) {
        // The finite tests are needed as well as the order tests: comparisons with NaN are false,
        // so it would pass for an edge in order. Left -0.5 with right 0.5 is accepted.
        return E_INVALIDARG;
      }
      return Edit(stream, [r](StreamState& s) { s.rect = r; });
    }
    HRESULT GetOutputRect(DWORD stream, NORMALIZEDRECT* rect) override {
      return Read(stream, rect, &StreamState::rect);
    }
    HRESULT SetBackgroundClr(COLORREF color) override {
      // The background belongs to the mixer as a whole. Stream 0 is named here to test for mixing
      // mode.
      HRESULT hr = r_->CheckStream(0);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> hold(r_->lock_);
      // The EVR's processor reads and writes the same field, without the test for mixing mode.
      r_->background_ = color;
      return S_OK;
    }
    HRESULT GetBackgroundClr(COLORREF* color) override {
      if (!color) return E_POINTER;
      HRESULT hr = r_->CheckStream(0);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *color = r_->background_;
      return S_OK;
    }
    HRESULT SetMixingPrefs(DWORD prefs) override {
      HRESULT hr = r_->CheckStream(0);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> hold(r_->lock_);
      r_->mixing_prefs_ = prefs;
      return S_OK;
    }
    HRESULT GetMixingPrefs(DWORD* prefs) override {
      if (!prefs) return E_POINTER;
      HRESULT hr = r_->CheckStream(0);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *prefs = r_->mixing_prefs_;
      return S_OK;
    }

   protected:
    // The way the per-stream setters reach streams_: the stream is checked first, so the index is
    // below the pin count when the array is touched.
    template <class F>
    HRESULT Edit(DWORD stream, F f) {
      HRESULT hr = r_->CheckStream(stream);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> hold(r_->lock_);
      // The edit runs under the lock, so it must not call a method that takes it.
      f(r_->streams_[stream]);
      return S_OK;
    }
    template <class T>
    HRESULT Read(DWORD stream, T* out, T StreamState::*field) {
      // A null target is reported before the stream and the mode are looked at.
      if (!out) return E_POINTER;
      HRESULT hr = r_->CheckStream(stream);
      if (FAILED(hr)) return hr;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *out = r_->streams_[stream].*field;
      return S_OK;
    }
    VideoRenderer* r_;
  };

  // Adds the picture controls to what both VMR mixers share. The work is done in the filter, which
  // keeps the values where the EVR's processor finds them too.
  class VmrMixer9 final : public Mixer<IVMRMixerControl9> {
   public:
    explicit VmrMixer9(VideoRenderer* r) : Mixer(r) {}
    HRESULT SetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) override {
      return r_->SetProcAmp(stream, control);
    }
    HRESULT GetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) override {
      return r_->GetProcAmp(stream, control);
    }
    HRESULT GetProcAmpControlRange(DWORD stream, VMR9ProcAmpControlRange* range) override {
      return r_->GetProcAmpRange(stream, range);
    }
  };

  // The four values belong to the filter as a whole. The stream is checked, but a value set
  // through one stream is read back through the others.
  HRESULT SetProcAmp(DWORD stream, const VMR9ProcAmpControl* control) {
    if (!control) return E_POINTER;
    // The caller fills in dwSize before the call. A flag outside the four controls refuses the
    // whole call.
    if (control->dwSize != sizeof(VMR9ProcAmpControl) || (control->dwFlags & ~ProcAmpControl9_Mask)) {
      return E_INVALIDARG;
    }
    HRESULT hr = CheckStream(stream);
    if (FAILED(hr)) return hr;
    // In the order of kProcAmp, as the loops below pair the two by index.
    const float values[] = {control->Brightness, control->Contrast, control->Hue, control->Saturation};
    for (size_t i = 0; i < 4; ++i) {
      // Each flagged value is tested before the first is stored, so a good brightness with a bad
      // hue changes neither. A value without its flag is ignored, whatever it holds.
      if ((control->dwFlags & kProcAmp[i].property) && !InRange(kProcAmp[i], values[i])) return E_INVALIDARG;
    }
    std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < 4; ++i) {
      if (control->dwFlags & kProcAmp[i].property) proc_amp_[i] = values[i];
    }
    return S_OK;
  }
  HRESULT GetProcAmp(DWORD stream, VMR9ProcAmpControl* control) {
    if (!control) return E_POINTER;
    // The size is input in the getter too, so the caller must set it before asking.
    if (control->dwSize != sizeof(VMR9ProcAmpControl)) return E_INVALIDARG;
    HRESULT hr = CheckStream(stream);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    // The flags passed in do not select anything: all four values are returned, and the flags say
    // so.
    control->dwFlags = ProcAmpControl9_Mask;
    control->Brightness = proc_amp_[0], control->Contrast = proc_amp_[1];
    control->Hue = proc_amp_[2], control->Saturation = proc_amp_[3];
    return S_OK;
  }
  HRESULT GetProcAmpRange(DWORD stream, VMR9ProcAmpControlRange* range) {
    if (!range) return E_POINTER;
    const ProcAmpRange* r = FindProcAmp(range->dwProperty);
    if (range->dwSize != sizeof(VMR9ProcAmpControlRange) || !r) return E_INVALIDARG;
    HRESULT hr = CheckStream(stream);
    if (FAILED(hr)) return hr;
    // Taken from the table and so the same at all times: the default contrast is 1 whatever
    // SetProcAmp has stored.
    range->MinValue = r->min, range->MaxValue = r->max, range->DefaultValue = r->def, range->StepSize = r->step;
    return S_OK;
  }

  // ---- aspect ratio control (both forms) ----
  template <class I>
  class AspectRatio final : public Part<I> {
   public:
    explicit AspectRatio(VideoRenderer* r) : Part<I>(r->Counted(), r->Counted()), r_(r) {}
    // The windowless control uses the same field, so a mode set through one interface is read
    // through the other.
    HRESULT GetAspectRatioMode(DWORD* mode) override { return r_->Get(mode, &r_->aspect_mode_); }
    HRESULT SetAspectRatioMode(DWORD mode) override {
      // The modes are numbered from 0 up to letter box, so one comparison covers the range.
      return mode <= VMR_ARMODE_LETTER_BOX ? r_->Set(&r_->aspect_mode_, mode) : E_INVALIDARG;
    }

   private:
    VideoRenderer* r_;
  };

  // ---- deinterlace control (both forms); the desc's size must be right,
  // a frequency with denominator 0 is taken ----
  template <class I, bool kNine>
  class Deinterlace final : public Part<I> {
   public:
    explicit Deinterlace(VideoRenderer* r) : Part<I>(r->Counted(), r->Counted()), r_(r) {}
    HRESULT GetNumberOfDeinterlaceModes(void* desc, DWORD* count, GUID* modes) override {
      // modes may be null, which asks for the count. Otherwise count holds the array's room on
      // entry and the number written on return. An interlaced picture has 1 mode and a progressive
      // one 0; with room for none, 0 comes back.
      if (!desc || !count) return E_POINTER;
      PictureDesc d;
      HRESULT hr = Read(desc, &d);
      if (FAILED(hr)) return hr;
      const DWORD available = Progressive(d) ? 0 : 1;
      if (modes && *count >= 1 && available) modes[0] = kBobDevice;
      *count = modes ? std::min(*count, available) : available;
      return S_OK;
    }
    HRESULT GetDeinterlaceModeCaps(GUID* mode, void* desc, VMRDeinterlaceCaps* caps) override {
      if (!mode || !desc || !caps) return E_POINTER;
      PictureDesc d;
      HRESULT hr = Read(desc, &d);
      if (FAILED(hr)) return hr;
      // The caller sets dwSize beforehand. Bob is the one mode on offer, and it does not apply to
      // a progressive picture.
      if (caps->dwSize != sizeof(VMRDeinterlaceCaps) || *mode != kBobDevice || Progressive(d)) return E_INVALIDARG;
      // Bob stretches a single field to a full frame, so it needs no frames before or after it.
      caps->dwNumPreviousOutputFrames = 0;
      caps->dwNumForwardRefSamples = 0;
      caps->dwNumBackwardRefSamples = 0;
      caps->DeinterlaceTechnology = DeinterlaceTech_BOBVerticalStretch;
      return S_OK;
    }
    // S_FALSE while no mode was chosen (the preferences decide).
    HRESULT GetDeinterlaceMode(DWORD stream, GUID* mode) override {
      if (!mode) return E_POINTER;
      // Just the stream's number is tested: unlike the mixer calls, this works before mixing is
      // turned on.
      if (stream >= r_->PinCount()) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *mode = r_->streams_[stream].deinterlace;
      return *mode == GUID_NULL ? S_FALSE : S_OK;
    }
    HRESULT SetDeinterlaceMode(DWORD stream, GUID* mode) override {
      if (!mode) return E_POINTER;
      // GUID_NULL is accepted and takes an earlier choice back, so that the preferences decide
      // again.
      if (stream >= r_->PinCount() || (*mode != GUID_NULL && *mode != kBobDevice)) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      r_->streams_[stream].deinterlace = *mode;
      return S_OK;
    }
    HRESULT GetDeinterlacePrefs(DWORD* prefs) override { return r_->Get(prefs, &r_->deinterlace_prefs_); }
    HRESULT SetDeinterlacePrefs(DWORD prefs) override {
      // One preference has to be named exactly; several combined as flags are refused.
      const bool one = prefs == DeinterlacePref_NextBest || prefs == DeinterlacePref_BOB ||
                       prefs == DeinterlacePref_Weave;
      return one ? r_->Set(&r_->deinterlace_prefs_, prefs) : E_INVALIDARG;
    }
    // The chosen mode, else what the preferences pick (weave: none).
    HRESULT GetActualDeinterlaceMode(DWORD stream, GUID* mode) override {
      if (!mode) return E_POINTER;
      if (stream >= r_->PinCount()) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      // With no choice made, NextBest leads to bob just as the bob preference does, since there is
      // no other mode to pick.
      const GUID chosen = r_->streams_[stream].deinterlace;
      *mode = chosen != GUID_NULL ? chosen : r_->deinterlace_prefs_ == DeinterlacePref_Weave ? GUID_NULL : kBobDevice;
      return S_OK;
    }

   private:
    // The size word is read first: a shorter record is never read further.
    static HRESULT Read(const void* desc, PictureDesc* d) {
      DWORD size = 0;
      // Copied as bytes, so nothing is assumed about the alignment of the caller's record.
      std::memcpy(&size, desc, sizeof size);
      if (size != sizeof(PictureDesc)) return E_INVALIDARG;
      std::memcpy(d, desc, sizeof *d);
      // The record is complete by now, but a picture without width or height is refused.
      return d->dwSampleWidth && d->dwSampleHeight ? S_OK : E_INVALIDARG;
    }
    // In the VMR-7's record this word is a field flag and not a sample format, so it is not looked
    // at there: a VMR-7 picture counts as interlaced and has the bob mode.
    static bool Progressive(const PictureDesc& d) { return kNine && d.SampleFormat == VMR9_SampleProgressiveFrame; }
    VideoRenderer* r_;
  };

  // ---- surface allocator notify (both forms): what the client hands in is
  // recorded, never called ----
  class Notify7 final : public Part<IVMRSurfaceAllocatorNotify> {
   public:
    explicit Notify7(VideoRenderer* r) : Part(r->Counted(), r->Counted()), r_(r) {}
    HRESULT AdviseSurfaceAllocator(DWORD_PTR id, IVMRSurfaceAllocator* allocator) override {
      return r_->Advise(id, allocator);
    }
    // Setting and changing the device come to the same thing, as it is merely recorded.
    HRESULT SetDDrawDevice(void* ddraw, void* monitor) override { return r_->SetDevice(ddraw, monitor); }
    HRESULT ChangeDDrawDevice(void* ddraw, void* monitor) override { return r_->SetDevice(ddraw, monitor); }
    // No surfaces are held, so there is nothing to restore.
    HRESULT RestoreDDrawSurfaces() override { return S_OK; }
    HRESULT NotifyEvent(LONG code, LONG_PTR p1, LONG_PTR p2) override { return r_->Forward(code, p1, p2); }
    // The same field as the border colour of the windowless and EVR display controls, and apart
    // from border_color_, which belongs to IVideoWindow.
    HRESULT SetBorderColor(COLORREF color) override { return r_->Set(&r_->allocator_border_, color); }

   private:
    VideoRenderer* r_;
  };
  class Notify9 final : public Part<IVMRSurfaceAllocatorNotify9> {
   public:
    explicit Notify9(VideoRenderer* r) : Part(r->Counted(), r->Counted()), r_(r) {}
    HRESULT AdviseSurfaceAllocator(DWORD_PTR id, IVMRSurfaceAllocator9* allocator) override {
      return r_->Advise(id, allocator);
    }
    HRESULT SetD3DDevice(void* device, void* monitor) override { return r_->SetDevice(device, monitor); }
    HRESULT ChangeD3DDevice(void* device, void* monitor) override { return r_->SetDevice(device, monitor); }
    // No device: surfaces cannot be made.
    HRESULT AllocateSurfaceHelper(void* info, DWORD* count, void** surfaces) override {
      // A null argument is reported as such, ahead of the general refusal.
      if (!info || !count || !surfaces) return E_POINTER;
      return E_NOTIMPL;
    }
    HRESULT NotifyEvent(LONG code, LONG_PTR p1, LONG_PTR p2) override { return r_->Forward(code, p1, p2); }

   private:
    VideoRenderer* r_;
  };
  // A client allocator needs renderless mode; null takes it away.
  HRESULT Advise(DWORD_PTR id, const void* allocator) {
    // The mode is tested and the allocator stored under one lock, so SetRenderingMode cannot come
    // between the two.
    std::lock_guard<std::mutex> hold(lock_);
    // A null allocator skips the test, so a client can take its allocator away after it has left
    // renderless mode.
    if (allocator && mode_ != VMRMode_Renderless) return VFW_E_WRONG_STATE;
    allocator_id_ = id;
    // An untyped pointer, because the allocators of both VMR versions arrive here. No reference is
    // taken.
    allocator_ = allocator;
    return S_OK;
  }
  HRESULT SetDevice(const void* device, const void* monitor) {
    std::lock_guard<std::mutex> hold(lock_);
    device_ = device;
    monitor_ = monitor;
    return S_OK;
  }
  // Hands a client's event to the base class unchanged, for both Notify classes.
  HRESULT Forward(LONG code, LONG_PTR p1, LONG_PTR p2) { return DescribedFilter::NotifyEvent(code, p1, p2); }

  // ---- VMR-9 windowless control ----
  class Windowless9 final : public Part<IVMRWindowlessControl9> {
   public:
    explicit Windowless9(VideoRenderer* r) : Part(r->Counted(), r->Counted()), r_(r) {}
    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* ar_width, LONG* ar_height) override {
      // A caller may leave out the results it does not need, but not all four.
      if (!width && !height && !ar_width && !ar_height) return E_POINTER;
      const VideoFormat f = r_->Format();
      if (width) *width = f.width;
      if (height) *height = f.height;
      if (ar_width) *ar_width = f.aspect_x;
      if (ar_height) *ar_height = f.aspect_y;
      // An unconnected filter gives zeros and S_OK here, where the filter's own GetVideoSize
      // fails.
      return S_OK;
    }
    HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) override { return Sizes(width, height); }
    HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) override { return Sizes(width, height); }
    HRESULT SetVideoPosition(const RECT* source, const RECT* target) override {
      if (!source && !target) return E_POINTER;
      // Both are checked before either is stored, so a bad target does not leave a new source
      // behind.
      if ((source && !Ordered(*source)) || (target && !Ordered(*target))) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      // A null rectangle leaves the stored one as it was.
      if (source) r_->windowless_source_ = *source;
      if (target) r_->windowless_target_ = *target;
      return S_OK;
    }
    HRESULT GetVideoPosition(RECT* source, RECT* target) override {
      if (!source || !target) return E_POINTER;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *source = r_->windowless_source_;
      *target = r_->windowless_target_;
      return S_OK;
    }
    HRESULT GetAspectRatioMode(DWORD* mode) override { return r_->Get(mode, &r_->aspect_mode_); }
    HRESULT SetAspectRatioMode(DWORD mode) override {
      return mode <= VMR9ARMode_LetterBox ? r_->Set(&r_->aspect_mode_, mode) : E_INVALIDARG;
    }
    // The EVR's SetVideoWindow writes the same field; a filter offers one of the two interfaces,
    // according to its kind.
    HRESULT SetVideoClippingWindow(HWND window) override { return r_->Set(&r_->clipping_window_, window); }
    HRESULT RepaintVideo(HWND, void*) override { return S_OK; }
    HRESULT DisplayModeChanged() override { return S_OK; }
    // A black DIB (CoTaskMemAlloc'd) of the video's size.
    HRESULT GetCurrentImage(BYTE** dib) override {
      if (!dib) return E_POINTER;
      *dib = nullptr;
      // The result was cleared just before, so each failure from here on leaves the caller with
      // null.
      const VideoFormat f = r_->Format();
      if (!f.connected) return VFW_E_NOT_CONNECTED;
      // Header and pixels form one block: 640 x 480 needs 40 + 1228800 = 1228840 bytes.
      const uint64_t size = sizeof(BITMAPINFOHEADER) + static_cast<uint64_t>(f.width) * f.height * 4;
      if (size > std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;
      auto* block = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(size)));
      if (!block) return E_OUTOFMEMORY;
      // Shared with the filter's own GetCurrentImage; the block is handed over once it is filled,
      // and the caller then frees it with CoTaskMemFree.
      WriteBlackDib(f, block);
      *dib = block;
      return S_OK;
    }
    HRESULT SetBorderColor(COLORREF color) override { return r_->Set(&r_->allocator_border_, color); }
    HRESULT GetBorderColor(COLORREF* color) override { return r_->Get(color, &r_->allocator_border_); }

   private:
    // Equal edges count as ordered, so an empty rectangle is accepted.
    static bool Ordered(const RECT& r) { return r.left <= r.right && r.top <= r.bottom; }
    HRESULT Sizes(LONG* width, LONG* height) {
      if (!width || !height) return E_POINTER;
      const VideoFormat f = r_->Format();
      *width = f.width;
      *height = f.height;
      return S_OK;
    }
    VideoRenderer* r_;
  };

  // ---- per-input stream control (VMR-7 with colour key, VMR-9 without) ----
  class StreamControl final : public IVMRVideoStreamControl, public IVMRVideoStreamControl9 {
   public:
    // One object serves both versions of the interface, and the active-state methods they have in
    // common are written once. The index is fixed here, and QueryPinInterface has checked that it
    // fits streams_.
    StreamControl(VideoRenderer* r, DescribedPin* pin, size_t index) : r_(r), pin_(pin), index_(index) {}
    // Queries and references go to the pin, so this is an interface of the pin and holding it
    // holds the pin.
    HRESULT QueryInterface(REFIID iid, void** out) override { return pin_->QueryInterface(iid, out); }
    ULONG AddRef() override { return pin_->AddRef(); }
    ULONG Release() override { return pin_->Release(); }
    HRESULT SetColorKey(DDCOLORKEY* key) override {
      if (!key) return E_POINTER;
      std::lock_guard<std::mutex> hold(r_->lock_);
      r_->streams_[index_].color_key = *key;
      return S_OK;
    }
    HRESULT GetColorKey(DDCOLORKEY* key) override {
      if (!key) return E_POINTER;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *key = r_->streams_[index_].color_key;
      return S_OK;
    }
    HRESULT SetStreamActiveState(BOOL active) override {
      std::lock_guard<std::mutex> hold(r_->lock_);
      // A non-zero value of another kind is stored as TRUE, so readers may compare with TRUE.
      r_->streams_[index_].active = active ? TRUE : FALSE;
      return S_OK;
    }
    HRESULT GetStreamActiveState(BOOL* active) override {
      std::lock_guard<std::mutex> hold(r_->lock_);
      return Out(active, r_->streams_[index_].active);
    }

   private:
    VideoRenderer* r_;
    DescribedPin* pin_;
    size_t index_;
  };

  // ---- EVR services: objects of their own, counted on the filter ----
  class DisplayControl final : public Part<IMFVideoDisplayControl> {
   public:
    // With a null identity the service answers for itself alone, yet its references still count on
    // the filter and keep it alive.
    explicit DisplayControl(VideoRenderer* r) : Part(r->Counted(), nullptr), r_(r) {}
    HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspect) override {
      if (!video && !aspect) return E_POINTER;
      const VideoFormat f = r_->Format();
      if (video) *video = {f.width, f.height};
      if (aspect) *aspect = {f.aspect_x, f.aspect_y};
      return S_OK;
    }
    HRESULT GetIdealVideoSize(SIZE* min, SIZE* max) override {
      if (!min && !max) return E_POINTER;
      const VideoFormat f = r_->Format();
      // The smallest size is one pixel in a dimension that has video, else 0: 640 x 480 gives 1 x
      // 1, and an unconnected filter 0 x 0.
      if (min) *min = {f.width > 0 ? 1 : 0, f.height > 0 ? 1 : 0};
      if (max) *max = {f.width, f.height};
      return S_OK;
    }
    HRESULT SetVideoPosition(const MFVideoNormalizedRect* source, const RECT* target) override {
      if (!source && !target) return E_POINTER;
      // The source is in fractions of the picture and must have an area. The target is a plain
      // RECT and may be empty. Both are checked before either is stored.
      if (source && !ValidUnitRect(source->left, source->top, source->right, source->bottom)) return E_INVALIDARG;
      if (target && (target->left > target->right || target->top > target->bottom)) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      if (source) r_->evr_source_ = *source;
      if (target) r_->evr_target_ = *target;
      return S_OK;
    }
    HRESULT GetVideoPosition(MFVideoNormalizedRect* source, RECT* target) override {
      if (!source || !target) return E_POINTER;
      std::lock_guard<std::mutex> hold(r_->lock_);
      *source = r_->evr_source_;
      *target = r_->evr_target_;
      return S_OK;
    }
    HRESULT SetAspectRatioMode(DWORD mode) override {
      constexpr DWORD kModes = MFVideoARMode_PreservePicture | MFVideoARMode_PreservePixel |
                               MFVideoARMode_NonLinearStretch;
      // The modes are flags and may be combined, and 0 is accepted; a bit outside the three is
      // refused.
      return (mode & ~kModes) ? E_INVALIDARG : r_->Set(&r_->evr_aspect_mode_, mode);
    }
    HRESULT GetAspectRatioMode(DWORD* mode) override { return r_->Get(mode, &r_->evr_aspect_mode_); }
    HRESULT SetVideoWindow(HWND window) override { return r_->Set(&r_->clipping_window_, window); }
    HRESULT GetVideoWindow(HWND* window) override { return r_->Get(window, &r_->clipping_window_); }
    HRESULT RepaintVideo() override { return S_OK; }
    // A black 32-bit picture of the video's size (CoTaskMemAlloc'd).
    HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* time) override {
      if (!header || !dib || !size || !time) return E_POINTER;
      // biSize is input: the caller sets it before the call, although the header is otherwise a
      // result.
      if (header->biSize != sizeof(BITMAPINFOHEADER)) return E_INVALIDARG;
      *dib = nullptr;
      const VideoFormat f = r_->Format();
      if (!f.connected) return VFW_E_NOT_CONNECTED;
      const uint64_t bytes = static_cast<uint64_t>(f.width) * f.height * 4;
      if (bytes > std::numeric_limits<LONG>::max()) return E_OUTOFMEMORY;
      // At least one byte is asked for, so a picture without size still gives a block to free, and
      // null means that memory ran out.
      auto* pixels = static_cast<BYTE*>(CoTaskMemAlloc(bytes ? static_cast<size_t>(bytes) : 1));
      if (!pixels) return E_OUTOFMEMORY;
      std::memset(pixels, 0, static_cast<size_t>(bytes));
      *header = {};
      // The whole header was cleared just above, the caller's biSize with it, so it is set again.
      header->biSize = sizeof(BITMAPINFOHEADER);
      header->biWidth = f.width;
      header->biHeight = f.height;
      header->biPlanes = 1;
      header->biBitCount = 32;
      header->biSizeImage = static_cast<DWORD>(bytes);
      *dib = pixels;
      *size = static_cast<DWORD>(bytes);
      *time = 0;
      return S_OK;
    }
    HRESULT SetBorderColor(COLORREF color) override { return r_->Set(&r_->allocator_border_, color); }
    HRESULT GetBorderColor(COLORREF* color) override { return r_->Get(color, &r_->allocator_border_); }
    // Kept apart from render_prefs_, which the filter's configuration interface sets.
    HRESULT SetRenderingPrefs(DWORD prefs) override { return r_->Set(&r_->evr_render_prefs_, prefs); }
    HRESULT GetRenderingPrefs(DWORD* prefs) override { return r_->Get(prefs, &r_->evr_render_prefs_); }
    HRESULT SetFullscreen(BOOL fullscreen) override { return r_->Set(&r_->evr_fullscreen_, fullscreen ? TRUE : FALSE); }
    HRESULT GetFullscreen(BOOL* fullscreen) override { return r_->Get(fullscreen, &r_->evr_fullscreen_); }

   private:
    VideoRenderer* r_;
  };

  // The EVR's Direct3D device manager, made with its device on first use.
  HRESULT DeviceManager(void** out) {
    // Held while the manager is made, so that two callers cannot each make one. Nothing called in
    // here may come back to a method that takes the lock.
    std::lock_guard<std::mutex> hold(lock_);
    if (!device_manager_) {
      // Direct3DCreate9 returns a reference that already belongs to the caller, so it goes into
      // the pointer without another being added.
      ComPtr<IDirect3D9> d3d;
      *d3d.ReleaseAndGetAddressOf() = Direct3DCreate9(D3D_SDK_VERSION);
      if (!d3d) return E_FAIL;
      D3DPRESENT_PARAMETERS params = {};
      params.Windowed = TRUE;
      params.SwapEffect = D3DSWAPEFFECT_DISCARD;
      ComPtr<IDirect3DDevice9> device;
      HRESULT hr = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &params, device.ReleaseAndGetAddressOf());
      // A failure returns before device_manager_ is set: the local pointers release what was made,
      // and the next call starts afresh.
      if (FAILED(hr)) return hr;
      // ResetDevice accepts the token that came with this very manager, so the two have to be kept
      // together.
      UINT token = 0;
      ComPtr<IDirect3DDeviceManager9> manager;
      hr = DXVA2CreateDirect3DDeviceManager9(&token, manager.ReleaseAndGetAddressOf());
      if (FAILED(hr)) return hr;
      // A manager without a device has nothing to lend to its clients, so it gets one before it is
      // kept.
      hr = manager->ResetDevice(device.Get(), token);
      if (FAILED(hr)) return hr;
      // Kept for the filter's life, so later calls hand out the same manager and device.
      device_manager_ = manager;
    }
    return device_manager_->QueryInterface(IID_IDirect3DDeviceManager9, out);
  }

  // Mixed bitmaps are recorded, never drawn and never referenced.
  class VmrBitmap9 final : public Part<IVMRMixerBitmap9> {
   public:
    explicit VmrBitmap9(VideoRenderer* r) : Part(r->Counted(), r->Counted()), r_(r) {}
    HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) override {
      if (!bitmap) return E_POINTER;
      // A record that turns the bitmap off needs neither a source nor a valid alpha, so those
      // checks are passed over.
      if (!(bitmap->dwFlags & VMR9AlphaBitmap_Disable)) {
        const bool from_dc = (bitmap->dwFlags & VMR9AlphaBitmap_hDC) != 0;
        // The flag says which of the two sources counts, and the other is not looked at.
        if (from_dc ? !bitmap->hdc : !bitmap->pDDS) return E_INVALIDARG;
        if (!InUnit(bitmap->fAlpha)) return E_INVALIDARG;
      }
      return r_->Set(&r_->vmr_bitmap_, *bitmap);
    }
    HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) override {
      if (!bitmap) return E_POINTER;
      if (!InUnit(bitmap->fAlpha)) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      VMR9AlphaBitmap& kept = r_->vmr_bitmap_;
      // Both are saved first, because the assignment below replaces the whole record. The flags,
      // unlike the source, come from the new one.
      const HDC hdc = kept.hdc;
      IDirect3DSurface9* surface = kept.pDDS;
      kept = *bitmap;
      kept.hdc = hdc;  // the source stays what SetAlphaBitmap gave
      kept.pDDS = surface;
      return S_OK;
    }
    // Before the first SetAlphaBitmap this gives a record marked as disabled, where the EVR's form
    // of the call fails.
    HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* out) override { return r_->Get(out, &r_->vmr_bitmap_); }

   private:
    VideoRenderer* r_;
  };

  class EvrBitmap final : public Part<IMFVideoMixerBitmap> {
   public:
    explicit EvrBitmap(VideoRenderer* r) : Part(r->Counted(), nullptr), r_(r) {}
    HRESULT SetAlphaBitmap(const MFVideoAlphaBitmap* bitmap) override {
      if (!bitmap) return E_POINTER;
      // The device context and the surface share one union, so this test covers both kinds of
      // source.
      if (!bitmap->bitmap.pDDS || !InUnit(bitmap->params.fAlpha)) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      r_->evr_bitmap_record_ = *bitmap;
      r_->evr_bitmap_set_ = true;
      return S_OK;
    }
    HRESULT ClearAlphaBitmap() override {
      std::lock_guard<std::mutex> hold(r_->lock_);
      // The flag is what makes the next update or read fail; clearing the record also drops the
      // old source pointer.
      r_->evr_bitmap_set_ = false;
      r_->evr_bitmap_record_ = {};
      return S_OK;
    }
    HRESULT UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* params) override {
      if (!params) return E_POINTER;
      if (!InUnit(params->fAlpha)) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      if (!r_->evr_bitmap_set_) return MF_E_NOT_INITIALIZED;
      // The parameters alone are replaced; the source and the flag that tells its kind stay as
      // SetAlphaBitmap gave them.
      r_->evr_bitmap_record_.params = *params;
      return S_OK;
    }
    HRESULT GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* out) override {
      if (!out) return E_POINTER;
      std::lock_guard<std::mutex> hold(r_->lock_);
      if (!r_->evr_bitmap_set_) return MF_E_NOT_INITIALIZED;
      *out = r_->evr_bitmap_record_.params;
      return S_OK;
    }

   private:
    VideoRenderer* r_;
  };

  // Stream 0 is the reference stream: always at the bottom.
  class EvrMixer final : public Part<IMFVideoMixerControl> {
   public:
    explicit EvrMixer(VideoRenderer* r) : Part(r->Counted(), nullptr), r_(r) {}
    HRESULT SetStreamZOrder(DWORD stream, DWORD z) override {
      const DWORD count = static_cast<DWORD>(r_->PinCount());
      if (stream >= count) return MF_E_INVALIDSTREAMNUMBER;
      // Orders run from 0 to one below the number of streams.
      if (z >= count) return E_INVALIDARG;
      // Stream 0 and order 0 belong together. With 3 pins, stream 0 may have order 0 alone, and
      // streams 1 and 2 may have order 1 or 2.
      if ((stream == 0) != (z == 0)) return MF_E_INVALIDREQUEST;
      return r_->Set(&r_->streams_[stream].z, z);
    }
    HRESULT GetStreamZOrder(DWORD stream, DWORD* z) override {
      if (!z) return E_POINTER;
      if (stream >= r_->PinCount()) return MF_E_INVALIDSTREAMNUMBER;
      return r_->Get(z, &r_->streams_[stream].z);
    }
    HRESULT SetStreamOutputRect(DWORD stream, const MFVideoNormalizedRect* rect) override {
      if (!rect) return E_POINTER;
      if (stream >= r_->PinCount()) return MF_E_INVALIDSTREAMNUMBER;
      if (!ValidUnitRect(rect->left, rect->top, rect->right, rect->bottom)) return E_INVALIDARG;
      // Stored in the VMR's rectangle type, since both mixers share streams_, and turned back when
      // read.
      return r_->Set(&r_->streams_[stream].rect, NORMALIZEDRECT{rect->left, rect->top, rect->right, rect->bottom});
    }
    HRESULT GetStreamOutputRect(DWORD stream, MFVideoNormalizedRect* rect) override {
      if (!rect) return E_POINTER;
      if (stream >= r_->PinCount()) return MF_E_INVALIDSTREAMNUMBER;
      NORMALIZEDRECT r = {};
      r_->Get(&r, &r_->streams_[stream].rect);
      *rect = {r.left, r.top, r.right, r.bottom};
      return S_OK;
    }

   private:
    VideoRenderer* r_;
  };

  class Processor final : public Part<IMFVideoProcessor> {
   public:
    explicit Processor(VideoRenderer* r) : Part(r->Counted(), nullptr), r_(r) {}
    // The progressive processor and the bob deinterlacer.
    HRESULT GetAvailableVideoProcessorModes(UINT* count, GUID** modes) override {
      // The array is allocated below for the caller, who frees it with CoTaskMemFree. The count is
      // written after that has worked.
      if (!count || !modes) return E_POINTER;
      *modes = static_cast<GUID*>(CoTaskMemAlloc(2 * sizeof(GUID)));
      if (!*modes) return E_OUTOFMEMORY;
      (*modes)[0] = kProgressiveDevice;
      (*modes)[1] = kBobDevice;
      *count = 2;
      return S_OK;
    }
    HRESULT GetVideoProcessorCaps(GUID* mode, DXVA2_VideoProcessorCaps* caps) override {
      if (!mode || !caps) return E_POINTER;
      if (!Known(*mode)) return E_INVALIDARG;
      *caps = {};
      // The progressive processor does no deinterlacing, so its technology is 0. The picture
      // controls are the same for both.
      caps->DeinterlaceTechnology = *mode == kBobDevice ? DeinterlaceTech_BOBVerticalStretch : 0;
      caps->ProcAmpControlCaps = ProcAmpControl9_Mask;
      return S_OK;
    }
    HRESULT GetVideoProcessorMode(GUID* mode) override { return r_->Get(mode, &r_->processor_mode_); }
    HRESULT SetVideoProcessorMode(GUID* mode) override {
      if (!mode) return E_POINTER;
      return Known(*mode) ? r_->Set(&r_->processor_mode_, *mode) : E_INVALIDARG;
    }
    // The table's floats go out as 16.16 fixed point: the highest contrast, 10, gives 655360, and
    // the lowest hue, -180, gives -11796480. Fractions are cut off, so a step of 0.1 becomes 6553.
    HRESULT GetProcAmpRange(DWORD property, DXVA2_ValueRange* range) override {
      if (!range) return E_POINTER;
      const ProcAmpRange* r = FindProcAmp(property);
      if (!r) return E_INVALIDARG;
      *range = {Fixed(r->min), Fixed(r->max), Fixed(r->def), Fixed(r->step)};
      return S_OK;
    }
    HRESULT GetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) override {
      if (!values) return E_POINTER;
      if (flags & ~ProcAmpControl9_Mask) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(r_->lock_);
      // A field whose flag is missing keeps what the caller had in it.
      if (flags & DXVA2_ProcAmp_Brightness) values->Brightness = Fixed(r_->proc_amp_[0]);
      if (flags & DXVA2_ProcAmp_Contrast) values->Contrast = Fixed(r_->proc_amp_[1]);
      if (flags & DXVA2_ProcAmp_Hue) values->Hue = Fixed(r_->proc_amp_[2]);
      if (flags & DXVA2_ProcAmp_Saturation) values->Saturation = Fixed(r_->proc_amp_[3]);
      return S_OK;
    }
    HRESULT SetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) override {
      if (!values) return E_POINTER;
      if (flags & ~ProcAmpControl9_Mask) return E_INVALIDARG;
      const LONG fixed[] = {values->Brightness, values->Contrast, values->Hue, values->Saturation};
      float v[4];
      for (size_t i = 0; i < 4; ++i) {
        // From 16.16 back to float: 98304 / 65536 gives 1.5. The filter stores floats, so the
        // VMR-9 and EVR paths use one range test.
        v[i] = static_cast<float>(fixed[i] / 65536.0);
        // The loop ends before anything is stored, so one flagged value out of range leaves all
        // four unchanged.
        if ((flags & kProcAmp[i].property) && !InRange(kProcAmp[i], v[i])) return E_INVALIDARG;
      }
      std::lock_guard<std::mutex> hold(r_->lock_);
      for (size_t i = 0; i < 4; ++i) {
        if (flags & kProcAmp[i].property) r_->proc_amp_[i] = v[i];
      }
      return S_OK;
    }
    // No noise or detail filters.
    HRESULT GetFilteringRange(DWORD, DXVA2_ValueRange* range) override { return range ? E_INVALIDARG : E_POINTER; }
    // Both outcomes are failures: a null pointer is told apart from a setting that does not exist,
    // and the value is not touched.
    HRESULT GetFilteringValue(DWORD, LONG* value) override { return value ? E_INVALIDARG : E_POINTER; }
    HRESULT SetFilteringValue(DWORD, LONG* value) override { return value ? E_INVALIDARG : E_POINTER; }
    HRESULT GetBackgroundColor(COLORREF* color) override { return r_->Get(color, &r_->background_); }
    HRESULT SetBackgroundColor(COLORREF color) override { return r_->Set(&r_->background_, color); }

   private:
    static bool Known(const GUID& mode) { return mode == kProgressiveDevice || mode == kBobDevice; }
    VideoRenderer* r_;
  };

  // Must stay above mixing_prefs_, whose initial value depends on it: members are initialised in
  // the order of their declaration.
  const VideoRendererKind kind_;
  // Guards the settings below, which the parts reach through their pointer to the filter. kind_ is
  // constant and is read without it.
  std::mutex lock_;
  // Configuration.
  DWORD render_prefs_ = 0;
  DWORD mode_ = VMRMode_Windowed;
  bool mixing_ = false;
  DWORD mixing_prefs_ = kind_ == VideoRendererKind::kVmr9
                            ? MixerPref9_NoDecimation | MixerPref9_BiLinearFiltering | MixerPref9_RenderTargetRGB
                            : MixerPref_NoDecimation | MixerPref_BiLinearFiltering | MixerPref_RenderTargetRGB;
  COLORREF background_ = 0;
  DWORD aspect_mode_ = VMR_ARMODE_NONE;
  DWORD deinterlace_prefs_ = DeinterlacePref_NextBest;
  // Indexed by stream number. The entries exist before their pins do, so an added pin starts with
  // these defaults, or with what an EVR or VMR call has stored for its number.
  std::array<StreamState, kMaxStreams> streams_{};
  // Brightness, contrast, hue and saturation as floats, one set for the whole filter.
  float proc_amp_[4] = {kProcAmp[0].def, kProcAmp[1].def, kProcAmp[2].def, kProcAmp[3].def};
  DWORD_PTR allocator_id_ = 0;
  const void* allocator_ = nullptr;
  const void* device_ = nullptr;
  const void* monitor_ = nullptr;
  COLORREF allocator_border_ = 0;
  HWND clipping_window_ = nullptr;
  RECT windowless_source_ = {0, 0, 0, 0};
  RECT windowless_target_ = {0, 0, 0, 0};
  IUnknown* mixer_object_ = nullptr;
  IUnknown* presenter_ = nullptr;
  MFVideoNormalizedRect evr_source_ = {0.0f, 0.0f, 1.0f, 1.0f};
  RECT evr_target_ = {0, 0, 0, 0};
  DWORD evr_aspect_mode_ = MFVideoARMode_PreservePicture;
  DWORD evr_render_prefs_ = 0;
  BOOL evr_fullscreen_ = FALSE;
  GUID processor_mode_ = kProgressiveDevice;
  ComPtr<IDirect3DDeviceManager9> device_manager_;
  VMR9AlphaBitmap vmr_bitmap_ = {VMR9AlphaBitmap_Disable, nullptr, nullptr, {0, 0, 0, 0}, {0, 0, 1, 1}, 1.0f, 0, 0};
  MFVideoAlphaBitmap evr_bitmap_record_ = {};
  // Tells "no bitmap" from a recorded one, so that the record itself need not be examined.
  bool evr_bitmap_set_ = false;
  // Basic video and window.
  Placement source_ = {};
  // While false, source_ is not used and the whole video is the source.
  bool source_set_ = false;
  Placement destination_ = {};
  bool destination_set_ = false;
  Placement window_ = {};
  bool window_set_ = false;
  std::u16string caption_;
  LONG style_ = 0x06CF0000;  // overlapped window, clipping siblings and children
  LONG style_ex_ = 0;
  LONG auto_show_ = OATRUE;
  LONG window_state_ = 0;
  LONG background_palette_ = OAFALSE;
  LONG visible_ = OAFALSE;
  OAHWND owner_ = 0;
  OAHWND drain_ = 0;
  LONG border_color_ = 0;
  LONG full_screen_ = OAFALSE;
  LONG cursor_hidden_ = OAFALSE;
  // Parts.
  Mixer<IVMRMixerControl> mixer7_{this};
  // The parts are members, built after the filter's base classes, so converting the filter to
  // IUnknown in their constructors is allowed. They go when the filter goes.
  VmrMixer9 mixer9_{this};
  AspectRatio<IVMRAspectRatioControl> aspect7_{this};
  AspectRatio<IVMRAspectRatioControl9> aspect9_{this};
  Deinterlace<IVMRDeinterlaceControl, false> deinterlace7_{this};
  Deinterlace<IVMRDeinterlaceControl9, true> deinterlace9_{this};
  Notify7 notify7_{this};
  Notify9 notify9_{this};
  Windowless9 windowless9_{this};
  DisplayControl display_{this};
  EvrMixer evr_mixer_{this};
  Processor processor_{this};
  VmrBitmap9 bitmap9_{this};
  EvrBitmap evr_bitmap_{this};
  // Held by pointer, so the address a caller has stays the same when more pins get their part.
  std::map<DescribedPin*, std::unique_ptr<StreamControl>> stream_parts_;
};

// The overlay mixer's input pins carry the overlay settings.
class OverlayMixer final : public DescribedFilter {
 public:
  OverlayMixer(IUnknown* outer, FilterDescription d) : DescribedFilter(outer, std::move(d), "OverlayMixer") {}
  DECLARE_IUNKNOWN

 protected:
  HRESULT QueryPinInterface(DescribedPin* pin, REFIID iid, void** out) override {
    // Output pins and other ids are left to the base class.
    if (iid != IID_IMixerPinConfig || pin->direction() != PINDIR_INPUT) {
      return DescribedFilter::QueryPinInterface(pin, iid, out);
    }
    // Guards the map alone; each pin's settings have a lock of their own.
    std::lock_guard<std::mutex> hold(lock_);
    auto& part = pins_[pin];
    // Made when first asked for and kept until the filter goes, as the caller's references count
    // on the pin. Later queries for the same pin find the settings made before.
    if (!part) part = std::make_unique<PinConfig>(pin);
    return GetInterface(static_cast<IMixerPinConfig*>(part.get()), out);
  }

 private:
  class PinConfig final : public IMixerPinConfig {
   public:
    explicit PinConfig(DescribedPin* pin) : pin_(pin) {}
    // The settings are an interface of the pin, so queries and references are passed to it.
    HRESULT QueryInterface(REFIID iid, void** out) override { return pin_->QueryInterface(iid, out); }
    ULONG AddRef() override { return pin_->AddRef(); }
    ULONG Release() override { return pin_->Release(); }
    // Positions are in 0..10000 of the output.
    HRESULT SetRelativePosition(DWORD left, DWORD top, DWORD right, DWORD bottom) override {
      // Left and top need no upper limit of their own, since they are below right and bottom. 0,
      // 0, 5000, 10000 is the left half of the output.
      if (left >= right || top >= bottom || right > 10000 || bottom > 10000) return E_INVALIDARG;
      std::lock_guard<std::mutex> hold(lock_);
      position_ = {left, top, right, bottom};
      return S_OK;
    }
    HRESULT GetRelativePosition(DWORD* left, DWORD* top, DWORD* right, DWORD* bottom) override {
      if (!left || !top || !right || !bottom) return E_POINTER;
      std::lock_guard<std::mutex> hold(lock_);
      *left = position_[0], *top = position_[1], *right = position_[2], *bottom = position_[3];
      return S_OK;
    }
    HRESULT SetZOrder(DWORD z) override { return Put(&z_, z); }
    HRESULT GetZOrder(DWORD* z) override { return Take(z, &z_); }
    HRESULT SetColorKey(COLORKEY* key) override {
      if (!key) return E_POINTER;
      // The key is of one kind, a palette index or an RGB range; both flags together are refused.
      if (key->KeyType != CK_INDEX && key->KeyType != CK_RGB) return E_INVALIDARG;
      return Put(&key_, *key);
    }
    // The key, and the colour that shows it.
    HRESULT GetColorKey(COLORKEY* key, DWORD* color) override {
      // Either result may be left out, but not both.
      if (!key && !color) return E_POINTER;
      std::lock_guard<std::mutex> hold(lock_);
      if (key) *key = key_;
      // Where the key is a range of colours, its low end is given.
      if (color) *color = key_.LowColorValue;
      return S_OK;
    }
    HRESULT SetBlendingParameter(DWORD value) override { return value <= 255 ? Put(&blending_, value) : E_INVALIDARG; }
    HRESULT GetBlendingParameter(DWORD* value) override { return Take(value, &blending_); }
    // Stretched, letter box, crop, or stretched as the primary.
    HRESULT SetAspectRatioMode(DWORD mode) override { return mode <= 3 ? Put(&aspect_, mode) : E_INVALIDARG; }
    HRESULT GetAspectRatioMode(DWORD* mode) override { return Take(mode, &aspect_); }
    HRESULT SetStreamTransparent(BOOL transparent) override { return Put(&transparent_, transparent ? TRUE : FALSE); }
    HRESULT GetStreamTransparent(BOOL* transparent) override { return Take(transparent, &transparent_); }

   private:
    template <class T>
    HRESULT Put(T* field, T value) {
      // This is the pin's own lock and not the mixer's, so settings of different pins do not wait
      // for each other.
      std::lock_guard<std::mutex> hold(lock_);
      *field = value;
      return S_OK;
    }
    template <class T>
    HRESULT Take(T* out, const T* field) {
      std::lock_guard<std::mutex> hold(lock_);
      return Out(out, *field);
    }
    DescribedPin* pin_;
    std::mutex lock_;
    // Left, top, right and bottom, in the order SetRelativePosition stores them; at first the
    // whole output.
    std::array<DWORD, 4> position_ = {0, 0, 10000, 10000};
    DWORD z_ = 0;
    // The low and high colours are equal, so the first key is a single colour and not a range.
    COLORKEY key_ = {CK_RGB, 0, 0x100010, 0x100010};
    DWORD blending_ = 255;
    DWORD aspect_ = 0;
    BOOL transparent_ = FALSE;
  };

  std::mutex lock_;
  std::map<DescribedPin*, std::unique_ptr<PinConfig>> pins_;
};

}  // namespace

HRESULT CreateVideoRenderer(VideoRendererKind kind, FilterDescription d, IUnknown* outer, REFIID iid, void** out) {
  // What follows out goes to the constructor after outer, so the order here must match the
  // constructor's.
  return NewComObject<VideoRenderer>(outer, iid, out, std::move(d), kind);
}

HRESULT CreateOverlayMixer(FilterDescription d, IUnknown* outer, REFIID iid, void** out) {
  return NewComObject<OverlayMixer>(outer, iid, out, std::move(d));
}

}  // namespace lumi
