// IBasicAudio, IBasicVideo2, IVideoWindow and IVideoFrameStep of the graph: each call goes
// to the newest filter in the graph that has the interface; E_NOINTERFACE
// when none has it. Their IUnknown is the graph's.
#pragma once

#include "media/filter_graph.h"

namespace lumi {

// Hands out four small COM objects that stand in for the graph's audio, video, window and
// frame-step interfaces. They store nothing but a plain pointer to the graph and look for the
// serving filter anew on each call, so there is no cached target to reset when filters come and
// go. Reference counts go to the graph too, so a forwarder never frees itself, and the graph must
// outlive this object.
class FilterGraph::Forwarders {
 public:
  // Only stores the pointer and takes no reference: a counted one held by an object the graph owns
  // would keep the graph alive for ever. No call is made on the graph here, so it may still be
  // under construction.
  explicit Forwarders(FilterGraph* graph) : audio_(graph), video_(graph), window_(graph), step_(graph) {}
  // These getters add no reference. Code that passes the pointer out as a COM result must call
  // AddRef on it, which counts on the graph.
  IBasicAudio* Audio() { return &audio_; }
  IVideoFrameStep* FrameStep() { return &step_; }
  IBasicVideo2* Video() { return &video_; }
  IVideoWindow* Window() { return &window_; }

 private:
  template <typename I>
  struct Base : I {
    explicit Base(FilterGraph* g) : graph(g) {}
    // Asking the graph keeps COM identity: IID_IUnknown gives the same pointer from a forwarder as
    // from the graph.
    HRESULT QueryInterface(REFIID iid, void** out) override { return graph->QueryInterface(iid, out); }
    ULONG AddRef() override { return graph->AddRef(); }
    // The last release may destroy the graph and this forwarder with it, so nothing may touch
    // members after the call.
    ULONG Release() override { return graph->Release(); }
    // T is chosen per call and need not be I, which lets a forwarder ask for an older base
    // interface than the one it implements.
    template <typename T>
    HRESULT Target(ComPtr<T>& out) {
      return graph->FindFilterInterface(InterfaceId<T>::Get(), out.OutVoid());
    }
    FilterGraph* graph;
  };

// Params and Args carry their own parentheses so that commas inside them stay within one macro
// argument. LUMI_FWD(IBasicAudio, put_Volume, (LONG v), (v)) becomes a put_Volume(LONG v) override
// that finds a filter and returns t->put_Volume(v). The ComPtr holds the filter for the length of
// the call, even if it leaves the graph meanwhile. No parameter may be called t or hr, since the
// body declares both; hence t_ in the position calls.
#define LUMI_FWD(Iface, Name, Params, Args) \
  HRESULT Name Params override {            \
    ComPtr<Iface> t;                        \
    HRESULT hr = Target(t);                 \
    if (FAILED(hr)) return hr;              \
    return t->Name Args;                    \
  }

  struct AudioFwd : Base<IBasicAudio> {
    using Base::Base;
    LUMI_FWD(IBasicAudio, put_Volume, (LONG v), (v))
    LUMI_FWD(IBasicAudio, get_Volume, (LONG * v), (v))
    LUMI_FWD(IBasicAudio, put_Balance, (LONG v), (v))
    LUMI_FWD(IBasicAudio, get_Balance, (LONG * v), (v))
  };

  struct VideoFwd : Base<IBasicVideo2> {
    using Base::Base;
    // Asks for IBasicVideo, not IBasicVideo2, so a renderer with only the older interface still
    // serves these calls. Only GetPreferredAspectRatio needs IBasicVideo2 and fails without it
    // while get_VideoWidth still works.
    LUMI_FWD(IBasicVideo, get_AvgTimePerFrame, (REFTIME * v), (v))
    LUMI_FWD(IBasicVideo, get_BitRate, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, get_BitErrorRate, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, get_VideoWidth, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, get_VideoHeight, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_SourceLeft, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_SourceLeft, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_SourceWidth, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_SourceWidth, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_SourceTop, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_SourceTop, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_SourceHeight, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_SourceHeight, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_DestinationLeft, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_DestinationLeft, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_DestinationWidth, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_DestinationWidth, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_DestinationTop, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_DestinationTop, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, put_DestinationHeight, (LONG v), (v))
    LUMI_FWD(IBasicVideo, get_DestinationHeight, (LONG * v), (v))
    LUMI_FWD(IBasicVideo, SetSourcePosition, (LONG l, LONG t_, LONG w, LONG h), (l, t_, w, h))
    LUMI_FWD(IBasicVideo, GetSourcePosition, (LONG * l, LONG * t_, LONG * w, LONG * h), (l, t_, w, h))
    LUMI_FWD(IBasicVideo, SetDefaultSourcePosition, (), ())
    LUMI_FWD(IBasicVideo, SetDestinationPosition, (LONG l, LONG t_, LONG w, LONG h), (l, t_, w, h))
    LUMI_FWD(IBasicVideo, GetDestinationPosition, (LONG * l, LONG * t_, LONG * w, LONG * h), (l, t_, w, h))
    LUMI_FWD(IBasicVideo, SetDefaultDestinationPosition, (), ())
    LUMI_FWD(IBasicVideo, GetVideoSize, (LONG * w, LONG * h), (w, h))
    LUMI_FWD(IBasicVideo, GetVideoPaletteEntries, (LONG s, LONG c, LONG * r, LONG * p), (s, c, r, p))
    LUMI_FWD(IBasicVideo, GetCurrentImage, (LONG * size, LONG * dib), (size, dib))
    LUMI_FWD(IBasicVideo, IsUsingDefaultSource, (), ())
    LUMI_FWD(IBasicVideo, IsUsingDefaultDestination, (), ())
    LUMI_FWD(IBasicVideo2, GetPreferredAspectRatio, (LONG * x, LONG * y), (x, y))
  };

  // Frame stepping belongs to the video renderer.
  struct FrameStepFwd : Base<IVideoFrameStep> {
    using Base::Base;
    LUMI_FWD(IVideoFrameStep, Step, (DWORD frames, IUnknown * step_object), (frames, step_object))
    LUMI_FWD(IVideoFrameStep, CanStep, (LONG multiple, IUnknown * step_object), (multiple, step_object))
    LUMI_FWD(IVideoFrameStep, CancelStep, (), ())
  };

  struct WindowFwd : Base<IVideoWindow> {
    using Base::Base;
    // Owner, style and position are kept by the filter that answers, not here: if a newer filter
    // with IVideoWindow joins, later calls go to that one and earlier settings are not replayed.
    LUMI_FWD(IVideoWindow, put_Caption, (BSTR v), (v))
    LUMI_FWD(IVideoWindow, get_Caption, (BSTR * v), (v))
    LUMI_FWD(IVideoWindow, put_WindowStyle, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_WindowStyle, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_WindowStyleEx, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_WindowStyleEx, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_AutoShow, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_AutoShow, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_WindowState, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_WindowState, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_BackgroundPalette, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_BackgroundPalette, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_Visible, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_Visible, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_Left, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_Left, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_Width, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_Width, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_Top, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_Top, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_Height, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_Height, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_Owner, (OAHWND v), (v))
    LUMI_FWD(IVideoWindow, get_Owner, (OAHWND * v), (v))
    LUMI_FWD(IVideoWindow, put_MessageDrain, (OAHWND v), (v))
    LUMI_FWD(IVideoWindow, get_MessageDrain, (OAHWND * v), (v))
    LUMI_FWD(IVideoWindow, get_BorderColor, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_BorderColor, (LONG v), (v))
    LUMI_FWD(IVideoWindow, get_FullScreenMode, (LONG * v), (v))
    LUMI_FWD(IVideoWindow, put_FullScreenMode, (LONG v), (v))
    LUMI_FWD(IVideoWindow, SetWindowForeground, (LONG v), (v))
    LUMI_FWD(IVideoWindow, NotifyOwnerMessage, (OAHWND w, LONG m, LONG_PTR a, LONG_PTR b), (w, m, a, b))
    LUMI_FWD(IVideoWindow, SetWindowPosition, (LONG l, LONG t_, LONG w, LONG h), (l, t_, w, h))
    LUMI_FWD(IVideoWindow, GetWindowPosition, (LONG * l, LONG * t_, LONG * w, LONG * h), (l, t_, w, h))
    LUMI_FWD(IVideoWindow, GetMinIdealImageSize, (LONG * w, LONG * h), (w, h))
    LUMI_FWD(IVideoWindow, GetMaxIdealImageSize, (LONG * w, LONG * h), (w, h))
    LUMI_FWD(IVideoWindow, GetRestorePosition, (LONG * l, LONG * t_, LONG * w, LONG * h), (l, t_, w, h))
    LUMI_FWD(IVideoWindow, HideCursor, (LONG v), (v))
    LUMI_FWD(IVideoWindow, IsCursorHidden, (LONG * v), (v))
  };
#undef LUMI_FWD

  AudioFwd audio_;
  VideoFwd video_;
  WindowFwd window_;
  FrameStepFwd step_;
};

}  // namespace lumi
