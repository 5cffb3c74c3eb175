// The stand-in video renderers (Video Renderer, VMR-7, VMR-9, EVR) and the
// Overlay Mixer. Nothing is drawn; every setting is kept and read back.
//
// Promises:
// - Every renderer answers IBasicVideo2 and IVideoWindow. Video sizes come
//   from the connected input's format block; size-dependent calls on an
//   unconnected renderer give VFW_E_NOT_CONNECTED.
// - The video window is placed relative to its owner (put_Left, put_Top,
//   SetWindowPosition) and read back in screen coordinates (get_Left,
//   get_Top, GetWindowPosition, GetRestorePosition): the owner window's
//   top-left corner (GetWindowRect) is added while the owner is a live
//   window of this process; otherwise the two agree.
// - VMR-7: IVMRFilterConfig, IVMRSurfaceAllocatorNotify, IVMRMixerControl,
//   IVMRAspectRatioControl, IVMRDeinterlaceControl; its input pins
//   IVMRVideoStreamControl. VMR-9: the "9" forms of the same, and
//   IVMRWindowlessControl9 while in windowless mode, IVMRMixerBitmap9; pins
//   IVMRVideoStreamControl9. Mixer calls need mixing mode (set by
//   SetNumberOfStreams), else VFW_E_VMR_NOT_IN_MIXER_MODE.
// - EVR: IEVRFilterConfig, IMFVideoRenderer and IMFGetService, which gives
//   IMFVideoDisplayControl and IDirect3DDeviceManager9
//   (MR_VIDEO_RENDER_SERVICE; the manager holds a software Direct3D device
//   of the renderer's own, made on first use), IMFVideoMixerControl,
//   IMFVideoProcessor and IMFVideoMixerBitmap (MR_VIDEO_MIXER_SERVICE).
// - Mixed bitmaps (IVMRMixerBitmap9, IMFVideoMixerBitmap) are recorded and
//   read back: a source (a device context or a surface, the pointer only)
//   and an alpha in 0..1 are required; nothing is drawn.
// - The Overlay Mixer's input pins answer IMixerPinConfig.
// - Client allocators, presenters and device pointers are recorded, never
//   called and never referenced.
#pragma once

#include "media/described_filter.h"

namespace lumi {

enum class VideoRendererKind { kPlain, kVmr7, kVmr9, kEvr };

HRESULT CreateVideoRenderer(VideoRendererKind kind, FilterDescription d, IUnknown* outer, REFIID iid, void** out);
HRESULT CreateOverlayMixer(FilterDescription d, IUnknown* outer, REFIID iid, void** out);

}  // namespace lumi
