// Video renderer interfaces: VMR-7, VMR-9, the enhanced video renderer and
// its services, and the overlay mixer's pin. Device objects of the Windows
// graphics stack appear as IUnknown*/void*, the mixed bitmaps' Direct3D
// surfaces as themselves: nothing here draws them.
#pragma once

#include "direct3d/direct3d.h"
#include "display/display.h"
#include "media/filter_interfaces.h"
#include "window/window.h"

struct IVMRSurfaceAllocator;
struct IVMRSurfaceAllocator9;
struct IVMRImageCompositor;
struct IVMRImageCompositor9;

// The rendering mode methods take a DWORD, so these values pass without a cast, but the getters
// need a DWORD variable: a VMRMode* does not convert to DWORD*.
enum VMRMode : DWORD { VMRMode_Windowed = 1, VMRMode_Windowless = 2, VMRMode_Renderless = 4 };
enum VMR9Mode : DWORD { VMR9Mode_Windowed = 1, VMR9Mode_Windowless = 2, VMR9Mode_Renderless = 4 };
enum VMR_ASPECT_RATIO_MODE : DWORD { VMR_ARMODE_NONE = 0, VMR_ARMODE_LETTER_BOX = 1 };
enum VMR9AspectRatioMode : DWORD { VMR9ARMode_None = 0, VMR9ARMode_LetterBox = 1 };
// The three non-zero values are separate bits, so they can be joined: PreservePicture |
// PreservePixel is 3. The result is an integer and not this enum, which suits the DWORD parameter
// of SetAspectRatioMode.
enum MFVideoAspectRatioMode : DWORD {
  MFVideoARMode_None = 0,
  MFVideoARMode_PreservePicture = 1,
  MFVideoARMode_PreservePixel = 2,
  MFVideoARMode_NonLinearStretch = 4,
};

// Edges are fractions of the picture, not pixels: left 0.5, top 0, right 1, bottom 1 is the right
// half.
struct NORMALIZEDRECT {
  float left, top, right, bottom;
};
using VMR9NormalizedRect = NORMALIZEDRECT;
struct MFVideoNormalizedRect {
  float left, top, right, bottom;
};
struct VMRVIDEOSTREAMINFO;

// The picture descriptions the deinterlace queries take (36 bytes, dwSize
// first; the queries read them through void* as the callers hand either).
struct VMRFrequency {
  // A rate as a fraction, so that 30000 / 1001 (about 29.97 per second) is held exactly.
  DWORD dwNumerator;
  DWORD dwDenominator;
};
using VMR9Frequency = VMRFrequency;

struct VMRVideoDesc {
  DWORD dwSize;
  DWORD dwSampleWidth;
  DWORD dwSampleHeight;
  BOOL SingleFieldPerSample;
  DWORD dwFourCC;
  VMRFrequency InputSampleFreq;
  VMRFrequency OutputFrameFreq;
};
static_assert(sizeof(VMRVideoDesc) == 36, "VMRVideoDesc is 36 bytes");

// The fixed 4-byte underlying type keeps SampleFormat as wide as the BOOL that VMRVideoDesc has in
// the same place.
enum VMR9_SampleFormat : int32_t {
  VMR9_SampleReserved = 1,
  VMR9_SampleProgressiveFrame = 2,
  VMR9_SampleFieldInterleavedEvenFirst = 3,
  VMR9_SampleFieldInterleavedOddFirst = 4,
  VMR9_SampleFieldSingleEven = 5,
  VMR9_SampleFieldSingleOdd = 6,
};

// Laid out like VMRVideoDesc, but the fourth field holds a sample format from 1 to 6 instead of a
// BOOL. Both are 36 bytes, so dwSize cannot tell them apart; the interface that receives the void*
// has to know which one it expects.
struct VMR9VideoDesc {
  DWORD dwSize;
  DWORD dwSampleWidth;
  DWORD dwSampleHeight;
  VMR9_SampleFormat SampleFormat;
  DWORD dwFourCC;
  VMR9Frequency InputSampleFreq;
  VMR9Frequency OutputFrameFreq;
};
static_assert(sizeof(VMR9VideoDesc) == 36, "VMR9VideoDesc is 36 bytes");

// Five DWORDs, 20 bytes, and one struct for both renderer generations through the alias, so a
// change here reaches both deinterlace interfaces.
struct VMRDeinterlaceCaps {
  DWORD dwSize;
  DWORD dwNumPreviousOutputFrames;
  DWORD dwNumForwardRefSamples;
  DWORD dwNumBackwardRefSamples;
  DWORD DeinterlaceTechnology;
};
using VMR9DeinterlaceCaps = VMRDeinterlaceCaps;
static_assert(sizeof(VMRDeinterlaceCaps) == 20, "VMRDeinterlaceCaps is 20 bytes");
constexpr DWORD DeinterlacePref_NextBest = 0x1;
constexpr DWORD DeinterlacePref_BOB = 0x2;
constexpr DWORD DeinterlacePref_Weave = 0x4;
// Goes into DeinterlaceTechnology of the caps, not into the preferences, though it shares the
// value 0x2 with DeinterlacePref_BOB.
constexpr DWORD DeinterlaceTech_BOBVerticalStretch = 0x2;
// Mixing preferences: decimation, filtering and render-target fields.
constexpr DWORD MixerPref_NoDecimation = 0x1;
constexpr DWORD MixerPref_BiLinearFiltering = 0x10;
constexpr DWORD MixerPref_RenderTargetRGB = 0x100;
// The first two values match the VMR-7 set, but the RGB target bit is 0x1000 here and 0x100 there,
// so a preference mask must not be carried from one mixer to the other.
constexpr DWORD MixerPref9_NoDecimation = 0x1;
constexpr DWORD MixerPref9_BiLinearFiltering = 0x10;
constexpr DWORD MixerPref9_RenderTargetRGB = 0x1000;
constexpr DWORD ProcAmpControl9_Brightness = 0x1;
constexpr DWORD ProcAmpControl9_Contrast = 0x2;
constexpr DWORD ProcAmpControl9_Hue = 0x4;
constexpr DWORD ProcAmpControl9_Saturation = 0x8;
constexpr DWORD ProcAmpControl9_Mask = 0xF;
// dwFlags says which of the floats count: 0x1 | 0x8 = 0x9 means Brightness and Saturation, and the
// other two are to be ignored.
struct VMR9ProcAmpControl {
  DWORD dwSize;
  DWORD dwFlags;
  float Brightness, Contrast, Hue, Saturation;
};
// Describes one property per call: dwProperty holds a single ProcAmpControl9 bit, chosen by the
// caller before GetProcAmpControlRange.
struct VMR9ProcAmpControlRange {
  DWORD dwSize;
  DWORD dwProperty;
  float MinValue, MaxValue, DefaultValue, StepSize;
};
struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};
using COLORREF = DWORD;
// The overlay colour key (KeyType CK_INDEX or CK_RGB).
constexpr DWORD CK_INDEX = 0x1;
constexpr DWORD CK_RGB = 0x2;
// KeyType decides which fields count: PaletteIndex with CK_INDEX, the low and high colours with
// CK_RGB. A COLORREF has red in its lowest byte, so pure red is 0x000000FF.
struct COLORKEY {
  DWORD KeyType;
  DWORD PaletteIndex;
  COLORREF LowColorValue;
  COLORREF HighColorValue;
};
// In 16.16 form 1.0 is 65536, so a step of 0.5 is 32768 and a minimum of -1.5 is -98304.
struct DXVA2_ValueRange {
  LONG MinValue, MaxValue, DefaultValue, StepSize;
};
// Has no flags of its own, unlike VMR9ProcAmpControl; which members count is told by the flags
// argument beside it.
struct DXVA2_ProcAmpValues {
  LONG Brightness, Contrast, Hue, Saturation;
};
// Procamp properties and values are 16.16 fixed point in a LONG.
constexpr DWORD DXVA2_ProcAmp_Brightness = 0x1;
constexpr DWORD DXVA2_ProcAmp_Contrast = 0x2;
constexpr DWORD DXVA2_ProcAmp_Hue = 0x4;
constexpr DWORD DXVA2_ProcAmp_Saturation = 0x8;
struct DXVA2_VideoProcessorCaps {
  UINT DeviceCaps;
  UINT InputPool;
  UINT NumForwardRefSamples;
  UINT NumBackwardRefSamples;
  UINT Reserved;
  UINT DeinterlaceTechnology;
  UINT ProcAmpControlCaps;
  UINT VideoProcessorOperations;
  UINT NoiseFilterTechnology;
  UINT DetailFilterTechnology;
};
static_assert(sizeof(DXVA2_VideoProcessorCaps) == 40, "DXVA2_VideoProcessorCaps is 40 bytes");
struct DXVA2_VideoDesc;

// Calls go through vtable slots in declaration order, here and in the other interfaces, so methods
// may not be reordered, inserted or dropped without rebuilding all callers and implementers. kIid
// ties the interface to its id and, being static, takes no room in the object.
struct IVMRFilterConfig : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRFilterConfig;
  virtual HRESULT SetImageCompositor(IVMRImageCompositor* compositor) = 0;
  virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
  virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
  virtual HRESULT SetRenderingMode(DWORD mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

// Same method names as IVMRFilterConfig, but neither derives from the other: a caller must query
// for this id, and the compositor type differs.
struct IVMRFilterConfig9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRFilterConfig9;
  virtual HRESULT SetImageCompositor(IVMRImageCompositor9* compositor) = 0;
  virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
  virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
  virtual HRESULT SetRenderingMode(DWORD mode) = 0;
  virtual HRESULT GetRenderingMode(DWORD* mode) = 0;
};

struct IVMRSurfaceAllocatorNotify : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRSurfaceAllocatorNotify;
  virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR id, IVMRSurfaceAllocator* allocator) = 0;
  virtual HRESULT SetDDrawDevice(void* ddraw, void* monitor) = 0;
  virtual HRESULT ChangeDDrawDevice(void* ddraw, void* monitor) = 0;
  virtual HRESULT RestoreDDrawSurfaces() = 0;
  virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
  virtual HRESULT SetBorderColor(COLORREF color) = 0;
};

struct IVMRSurfaceAllocatorNotify9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRSurfaceAllocatorNotify9;
  virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR id, IVMRSurfaceAllocator9* allocator) = 0;
  virtual HRESULT SetD3DDevice(void* device, void* monitor) = 0;
  virtual HRESULT ChangeD3DDevice(void* device, void* monitor) = 0;
  // count goes in as the number of surfaces wanted and comes back as the number made; surfaces
  // must have room for the number asked for.
  virtual HRESULT AllocateSurfaceHelper(void* info, DWORD* count, void** surfaces) = 0;
  virtual HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Every setting but the background colour and the mixing preferences belongs to one stream, named
// by its number.
struct IVMRMixerControl : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRMixerControl;
  virtual HRESULT SetAlpha(DWORD stream, float alpha) = 0;
  virtual HRESULT GetAlpha(DWORD stream, float* alpha) = 0;
  virtual HRESULT SetZOrder(DWORD stream, DWORD z) = 0;
  virtual HRESULT GetZOrder(DWORD stream, DWORD* z) = 0;
  virtual HRESULT SetOutputRect(DWORD stream, const NORMALIZEDRECT* rect) = 0;
  virtual HRESULT GetOutputRect(DWORD stream, NORMALIZEDRECT* rect) = 0;
  virtual HRESULT SetBackgroundClr(COLORREF color) = 0;
  virtual HRESULT GetBackgroundClr(COLORREF* color) = 0;
  virtual HRESULT SetMixingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetMixingPrefs(DWORD* prefs) = 0;
};

// Begins with the same ten methods as IVMRMixerControl and adds colour adjustment per stream at
// the end. SetMixingPrefs takes the MixerPref9 values.
struct IVMRMixerControl9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRMixerControl9;
  virtual HRESULT SetAlpha(DWORD stream, float alpha) = 0;
  virtual HRESULT GetAlpha(DWORD stream, float* alpha) = 0;
  virtual HRESULT SetZOrder(DWORD stream, DWORD z) = 0;
  virtual HRESULT GetZOrder(DWORD stream, DWORD* z) = 0;
  virtual HRESULT SetOutputRect(DWORD stream, const VMR9NormalizedRect* rect) = 0;
  virtual HRESULT GetOutputRect(DWORD stream, VMR9NormalizedRect* rect) = 0;
  virtual HRESULT SetBackgroundClr(COLORREF color) = 0;
  virtual HRESULT GetBackgroundClr(COLORREF* color) = 0;
  virtual HRESULT SetMixingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetMixingPrefs(DWORD* prefs) = 0;
  virtual HRESULT SetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) = 0;
  virtual HRESULT GetProcAmpControl(DWORD stream, VMR9ProcAmpControl* control) = 0;
  virtual HRESULT GetProcAmpControlRange(DWORD stream, VMR9ProcAmpControlRange* range) = 0;
};

struct IVMRAspectRatioControl : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRAspectRatioControl;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
};

struct IVMRAspectRatioControl9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRAspectRatioControl9;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
};

struct IVMRDeinterlaceControl : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRDeinterlaceControl;
  // Meant to be called twice: with modes null to learn the count, then with an array of that many
  // GUIDs. desc points to a VMRVideoDesc here and to a VMR9VideoDesc in the 9 interface; void*
  // lets either compile.
  virtual HRESULT GetNumberOfDeinterlaceModes(void* desc, DWORD* count, GUID* modes) = 0;
  virtual HRESULT GetDeinterlaceModeCaps(GUID* mode, void* desc, VMRDeinterlaceCaps* caps) = 0;
  virtual HRESULT GetDeinterlaceMode(DWORD stream, GUID* mode) = 0;
  virtual HRESULT SetDeinterlaceMode(DWORD stream, GUID* mode) = 0;
  virtual HRESULT GetDeinterlacePrefs(DWORD* prefs) = 0;
  virtual HRESULT SetDeinterlacePrefs(DWORD prefs) = 0;
  // Reports the mode in use, which can differ from the one set with SetDeinterlaceMode.
  virtual HRESULT GetActualDeinterlaceMode(DWORD stream, GUID* mode) = 0;
};

struct IVMRDeinterlaceControl9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRDeinterlaceControl9;
  virtual HRESULT GetNumberOfDeinterlaceModes(void* desc, DWORD* count, GUID* modes) = 0;
  virtual HRESULT GetDeinterlaceModeCaps(GUID* mode, void* desc, VMR9DeinterlaceCaps* caps) = 0;
  virtual HRESULT GetDeinterlaceMode(DWORD stream, GUID* mode) = 0;
  virtual HRESULT SetDeinterlaceMode(DWORD stream, GUID* mode) = 0;
  virtual HRESULT GetDeinterlacePrefs(DWORD* prefs) = 0;
  virtual HRESULT SetDeinterlacePrefs(DWORD prefs) = 0;
  virtual HRESULT GetActualDeinterlaceMode(DWORD stream, GUID* mode) = 0;
};

// No stream number, unlike the mixer interfaces: the input pin that was queried stands for the
// stream.
struct IVMRVideoStreamControl : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRVideoStreamControl;
  virtual HRESULT SetColorKey(DDCOLORKEY* key) = 0;
  virtual HRESULT GetColorKey(DDCOLORKEY* key) = 0;
  virtual HRESULT SetStreamActiveState(BOOL active) = 0;
  virtual HRESULT GetStreamActiveState(BOOL* active) = 0;
};

// Lacks the colour key pair, so SetStreamActiveState is the first own slot here and the third in
// IVMRVideoStreamControl; a pointer cast from one to the other would call the wrong method.
struct IVMRVideoStreamControl9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRVideoStreamControl9;
  virtual HRESULT SetStreamActiveState(BOOL active) = 0;
  virtual HRESULT GetStreamActiveState(BOOL* active) = 0;
};

struct IVMRWindowlessControl9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRWindowlessControl9;
  virtual HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* ar_width, LONG* ar_height) = 0;
  virtual HRESULT GetMinIdealVideoSize(LONG* width, LONG* height) = 0;
  virtual HRESULT GetMaxIdealVideoSize(LONG* width, LONG* height) = 0;
  virtual HRESULT SetVideoPosition(const RECT* source, const RECT* target) = 0;
  virtual HRESULT GetVideoPosition(RECT* source, RECT* target) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
  virtual HRESULT SetVideoClippingWindow(HWND window) = 0;
  virtual HRESULT RepaintVideo(HWND window, void* dc) = 0;
  virtual HRESULT DisplayModeChanged() = 0;
  // The image is allocated by the renderer and the caller frees it with CoTaskMemFree.
  virtual HRESULT GetCurrentImage(BYTE** dib) = 0;
  virtual HRESULT SetBorderColor(COLORREF color) = 0;
  virtual HRESULT GetBorderColor(COLORREF* color) = 0;
};

struct IMFGetService : IUnknown {
  static constexpr const GUID& kIid = IID_IMFGetService;
  // Takes a service id besides the interface id, and the result may be another object than this
  // one, so QueryInterface on it need not lead back here.
  virtual HRESULT GetService(REFGUID service, REFIID iid, void** out) = 0;
};

struct IMFVideoDisplayControl : IUnknown {
  static constexpr const GUID& kIid = IID_IMFVideoDisplayControl;
  virtual HRESULT GetNativeVideoSize(SIZE* video, SIZE* aspect) = 0;
  virtual HRESULT GetIdealVideoSize(SIZE* min, SIZE* max) = 0;
  // Source and target use different units: a source of 0.25, 0.25, 0.75, 0.75 on 1920 x 1080 video
  // is pixels 480 to 1440 by 270 to 810, while the target is given in window pixels.
  virtual HRESULT SetVideoPosition(const MFVideoNormalizedRect* source, const RECT* target) = 0;
  virtual HRESULT GetVideoPosition(MFVideoNormalizedRect* source, RECT* target) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetVideoWindow(HWND window) = 0;
  virtual HRESULT GetVideoWindow(HWND* window) = 0;
  virtual HRESULT RepaintVideo() = 0;
  // The caller sets biSize in header first and later frees *dib with CoTaskMemFree.
  virtual HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** dib, DWORD* size, LONGLONG* time) = 0;
  virtual HRESULT SetBorderColor(COLORREF color) = 0;
  virtual HRESULT GetBorderColor(COLORREF* color) = 0;
  virtual HRESULT SetRenderingPrefs(DWORD prefs) = 0;
  virtual HRESULT GetRenderingPrefs(DWORD* prefs) = 0;
  virtual HRESULT SetFullscreen(BOOL fullscreen) = 0;
  virtual HRESULT GetFullscreen(BOOL* fullscreen) = 0;
};

struct IMFVideoProcessor : IUnknown {
  static constexpr const GUID& kIid = IID_IMFVideoProcessor;
  // The callee allocates the array and the caller frees it with CoTaskMemFree, unlike
  // GetNumberOfDeinterlaceModes, which fills the caller's array.
  virtual HRESULT GetAvailableVideoProcessorModes(UINT* count, GUID** modes) = 0;
  virtual HRESULT GetVideoProcessorCaps(GUID* mode, DXVA2_VideoProcessorCaps* caps) = 0;
  virtual HRESULT GetVideoProcessorMode(GUID* mode) = 0;
  virtual HRESULT SetVideoProcessorMode(GUID* mode) = 0;
  // property is one DXVA2_ProcAmp bit, while flags in the value calls is a mask: 0x1 | 0x2 = 0x3
  // touches Brightness and Contrast only.
  virtual HRESULT GetProcAmpRange(DWORD property, DXVA2_ValueRange* range) = 0;
  virtual HRESULT GetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) = 0;
  virtual HRESULT SetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) = 0;
  virtual HRESULT GetFilteringRange(DWORD property, DXVA2_ValueRange* range) = 0;
  virtual HRESULT GetFilteringValue(DWORD property, LONG* value) = 0;
  virtual HRESULT SetFilteringValue(DWORD property, LONG* value) = 0;
  virtual HRESULT GetBackgroundColor(COLORREF* color) = 0;
  virtual HRESULT SetBackgroundColor(COLORREF color) = 0;
};

struct IMFVideoMixerControl : IUnknown {
  static constexpr const GUID& kIid = IID_IMFVideoMixerControl;
  virtual HRESULT SetStreamZOrder(DWORD stream, DWORD z) = 0;
  virtual HRESULT GetStreamZOrder(DWORD stream, DWORD* z) = 0;
  virtual HRESULT SetStreamOutputRect(DWORD stream, const MFVideoNormalizedRect* rect) = 0;
  virtual HRESULT GetStreamOutputRect(DWORD stream, MFVideoNormalizedRect* rect) = 0;
};

// Bitmaps mixed over the video: from a device context or a Direct3D
// surface, placed in normalised output coordinates with a global alpha.
constexpr DWORD VMR9AlphaBitmap_Disable = 0x1;
constexpr DWORD VMR9AlphaBitmap_hDC = 0x2;
constexpr DWORD VMR9AlphaBitmap_EntireDDS = 0x4;
constexpr DWORD VMR9AlphaBitmap_SrcColorKey = 0x8;
// Makes rSrc count; VMR9AlphaBitmap_EntireDDS asks for the whole surface instead. In the same way
// clrSrcKey and dwFilterMode count only with their own bits.
constexpr DWORD VMR9AlphaBitmap_SrcRect = 0x10;
constexpr DWORD VMR9AlphaBitmap_FilterMode = 0x20;

// A plain record: copying it copies hdc and pDDS without taking a reference, so the bitmap's owner
// must keep them alive as long as a copy is in use.
struct VMR9AlphaBitmap {
  DWORD dwFlags;
  HDC hdc;
  IDirect3DSurface9* pDDS;
  RECT rSrc;
  VMR9NormalizedRect rDest;
  float fAlpha;
  COLORREF clrSrcKey;
  DWORD dwFilterMode;
};

// Has no clear call; VMR9AlphaBitmap_Disable in dwFlags turns the bitmap off. Updating changes
// placement, alpha and the like without handing over a new image.
struct IVMRMixerBitmap9 : IUnknown {
  static constexpr const GUID& kIid = IID_IVMRMixerBitmap9;
  virtual HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) = 0;
  virtual HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) = 0;
  virtual HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* out) = 0;
};

struct MFVideoAlphaBitmapParams {
  DWORD dwFlags;
  COLORREF clrSrcKey;
  RECT rcSrc;
  MFVideoNormalizedRect nrcDest;
  float fAlpha;
  DWORD dwFilterMode;
};

// GetBitmapFromDC tells which union member is set: hdc when TRUE, pDDS when FALSE. Reading the
// other one would take a handle for a surface pointer or the reverse.
struct MFVideoAlphaBitmap {
  BOOL GetBitmapFromDC;
  union {
    HDC hdc;
    IDirect3DSurface9* pDDS;
  } bitmap;
  MFVideoAlphaBitmapParams params;
};

struct IMFVideoMixerBitmap : IUnknown {
  static constexpr const GUID& kIid = IID_IMFVideoMixerBitmap;
  virtual HRESULT SetAlphaBitmap(const MFVideoAlphaBitmap* bitmap) = 0;
  virtual HRESULT ClearAlphaBitmap() = 0;
  virtual HRESULT UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* params) = 0;
  virtual HRESULT GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* out) = 0;
};

struct IMFVideoRenderer : IUnknown {
  static constexpr const GUID& kIid = IID_IMFVideoRenderer;
  virtual HRESULT InitializeRenderer(IUnknown* mixer, IUnknown* presenter) = 0;
};

struct IEVRFilterConfig : IUnknown {
  static constexpr const GUID& kIid = IID_IEVRFilterConfig;
  virtual HRESULT SetNumberOfStreams(DWORD streams) = 0;
  virtual HRESULT GetNumberOfStreams(DWORD* streams) = 0;
};

// A renderer's overlay surface: palette, colour key, clipping and the
// video position.
struct IOverlay : IUnknown {
  static constexpr const GUID& kIid = IID_IOverlay;
  // *palette is an array of *count entries allocated by the callee and freed by the caller with
  // CoTaskMemFree.
  virtual HRESULT GetPalette(DWORD* count, void** palette) = 0;
  virtual HRESULT SetPalette(DWORD count, void* palette) = 0;
  virtual HRESULT GetDefaultColorKey(COLORKEY* key) = 0;
  virtual HRESULT GetColorKey(COLORKEY* key) = 0;
  virtual HRESULT SetColorKey(COLORKEY* key) = 0;
  virtual HRESULT GetWindowHandle(HWND* window) = 0;
  virtual HRESULT GetClipList(RECT* source, RECT* destination, void** region) = 0;
  virtual HRESULT GetVideoPosition(RECT* source, RECT* destination) = 0;
  virtual HRESULT Advise(IUnknown* notify, DWORD flags) = 0;
  // Takes no cookie, so only one notify object can be registered at a time.
  virtual HRESULT Unadvise() = 0;
};

struct IMixerPinConfig : IUnknown {
  static constexpr const GUID& kIid = IID_IMixerPinConfig;
  // The edges are DWORDs, not the floats of NORMALIZEDRECT: a fraction such as 0.5 would turn into
  // 0.
  virtual HRESULT SetRelativePosition(DWORD left, DWORD top, DWORD right, DWORD bottom) = 0;
  virtual HRESULT GetRelativePosition(DWORD* left, DWORD* top, DWORD* right, DWORD* bottom) = 0;
  virtual HRESULT SetZOrder(DWORD z) = 0;
  virtual HRESULT GetZOrder(DWORD* z) = 0;
  virtual HRESULT SetColorKey(COLORKEY* key) = 0;
  virtual HRESULT GetColorKey(COLORKEY* key, DWORD* color) = 0;
  virtual HRESULT SetBlendingParameter(DWORD value) = 0;
  virtual HRESULT GetBlendingParameter(DWORD* value) = 0;
  virtual HRESULT SetAspectRatioMode(DWORD mode) = 0;
  virtual HRESULT GetAspectRatioMode(DWORD* mode) = 0;
  virtual HRESULT SetStreamTransparent(BOOL transparent) = 0;
  virtual HRESULT GetStreamTransparent(BOOL* transparent) = 0;
};
