// The video facet (interface id 2) and its inner interfaces (ids 19, 26, 20
// and 21): the video window and basic video of the current graph, display
// changes, colour keys, the hardware-decoding preference, deinterlacing,
// display-driver escapes and the mixing renderer's mixer. The inner
// interfaces have no destructor slot.
#pragma once

#include <cstdint>
#include <vector>

#include "control/array_objects.h"
#include "media/media.h"
#include "types/wintypes.h"

// Id 19.
class VideoDeinterlaceControl {
 public:
  virtual HRESULT GetDeinterlaceModes(std::vector<GUID>* list) = 0;
  virtual HRESULT GetActualDeinterlaceMode(GUID* mode) = 0;
  virtual HRESULT SetDeinterlaceMode(GUID mode) = 0;

 protected:
  ~VideoDeinterlaceControl() = default;
};

// Id 26: the mode list as an array object the caller deletes.
class VideoDeinterlaceModeList {
 public:
  virtual HRESULT GetDeinterlaceModeList(GuidArray** list) = 0;

 protected:
  ~VideoDeinterlaceModeList() = default;
};

// Id 20: items 1, 16 and 256 of the display driver.
class DisplayDriverEscapes {
 public:
  virtual HRESULT SetDriverItem1(int32_t value, int32_t enabled) = 0;
  virtual HRESULT SetDriverItem16(uint32_t value) = 0;
  virtual HRESULT SetDriverItem256(uint32_t value) = 0;
  virtual HRESULT GetDriverItem1(int32_t* value) = 0;
  virtual HRESULT GetDriverItem16(int32_t* value) = 0;
  virtual HRESULT GetDriverItem256(int32_t* value) = 0;

 protected:
  ~DisplayDriverEscapes() = default;
};

// Id 21: stream kinds 1 (main video), 2 (captions) and 3 (secondary video).
class VideoMixerControl {
 public:
  virtual HRESULT GetMixerAlpha(int32_t kind, float* alpha) = 0;
  virtual HRESULT GetMixerBackgroundColor(COLORREF* color) = 0;
  virtual HRESULT GetMixerOutputRect(int32_t kind, NORMALIZEDRECT* rect) = 0;
  virtual HRESULT GetProcAmp(int32_t kind, VMR9ProcAmpControl* control) = 0;
  virtual HRESULT GetProcAmpRange(int32_t kind, VMR9ProcAmpControlRange* range) = 0;
  virtual HRESULT GetMixerZOrder(int32_t kind, DWORD* z) = 0;
  virtual HRESULT SetMixerAlpha(int32_t kind, float alpha) = 0;
  virtual HRESULT SetMixerBackgroundColor(COLORREF color) = 0;
  virtual HRESULT SetMixerOutputRect(int32_t kind, const NORMALIZEDRECT* rect) = 0;
  virtual HRESULT SetProcAmp(int32_t kind, VMR9ProcAmpControl* control) = 0;
  virtual HRESULT SetMixerZOrder(int32_t kind, DWORD z) = 0;

 protected:
  ~VideoMixerControl() = default;
};

class VideoFacet {
 public:
  virtual ~VideoFacet() = default;
  virtual HRESULT Reset() = 0;
  virtual HRESULT PutWindowStyle(LONG style) = 0;
  virtual HRESULT GetWindowStyle(LONG* style) = 0;
  virtual HRESULT PutWindowStyleEx(LONG style) = 0;
  virtual HRESULT GetWindowStyleEx(LONG* style) = 0;
  virtual HRESULT PutWindowState(LONG state) = 0;
  virtual HRESULT GetWindowState(LONG* state) = 0;
  virtual HRESULT PutVisible(LONG visible) = 0;
  virtual HRESULT GetVisible(LONG* visible) = 0;
  virtual HRESULT PutLeft(LONG value) = 0;
  virtual HRESULT GetLeft(LONG* value) = 0;
  virtual HRESULT PutTop(LONG value) = 0;
  virtual HRESULT GetTop(LONG* value) = 0;
  virtual HRESULT PutWidth(LONG value) = 0;
  virtual HRESULT GetWidth(LONG* value) = 0;
  virtual HRESULT PutHeight(LONG value) = 0;
  virtual HRESULT GetHeight(LONG* value) = 0;
  virtual HRESULT PutOwner(OAHWND owner) = 0;
  virtual HRESULT GetOwner(OAHWND* owner) = 0;
  virtual HRESULT PutMessageDrain(OAHWND drain) = 0;
  virtual HRESULT GetMessageDrain(OAHWND* drain) = 0;
  virtual HRESULT PutAutoShow(LONG autoShow) = 0;
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT NotifyOwnerMessage(OAHWND window, LONG message, LONG_PTR wParam, LONG_PTR lParam) = 0;
  virtual HRESULT GetCurrentImage(LONG* size, LONG* buffer) = 0;
  virtual HRESULT GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT GetVideoSize(LONG* width, LONG* height) = 0;
  virtual HRESULT SetDestinationPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT SetSourcePosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT HasVideoWindow(int32_t* flag) = 0;
  virtual HRESULT GetColorKey(COLORKEY* key) = 0;
  virtual HRESULT GetHardwareDecodeState(int32_t* first, int32_t* second) = 0;
  virtual HRESULT GetHardwareDecodePreference(int32_t* flag) = 0;
  virtual HRESULT SetHardwareDecodePreference(int32_t on) = 0;
  virtual HRESULT Reserved37(uintptr_t a) = 0;
  virtual HRESULT Reserved38(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  virtual HRESULT Reserved39(uintptr_t a, uintptr_t b) = 0;

  // The inner interface for id 19, 26, 20 or 21 (null for any other id).
  virtual void* InnerInterface(int32_t id) = 0;
  // Engine commands 69 to 71: records of three, two and two words.
  virtual HRESULT SetDeinterlace(uintptr_t* words) = 0;
  virtual HRESULT GetDeinterlace(uintptr_t* words) = 0;
  virtual HRESULT SetDecoderFrameOption(uintptr_t* words) = 0;
};
