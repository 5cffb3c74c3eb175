// The machine's display adapters, from sysfs: PCI devices of the display
// class (0x03), the boot display first, then by PCI address.
//
// Promises: false with ERROR_FILE_NOT_FOUND when the PCI device folder
// cannot be read; a device without readable vendor or device ids is left
// out; the subsystem pair and the revision are given only when readable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "types/wintypes.h"
#include "window/window.h"

namespace lumi {

struct DisplayAdapter {
  std::string address;  // "0000:01:00.0"
  bool boot_display = false;
  uint32_t vendor = 0;
  uint32_t device = 0;
  bool has_subsystem = false;
  uint32_t subsystem_vendor = 0;
  uint32_t subsystem_device = 0;
  bool has_revision = false;
  uint32_t revision = 0;
};

LUMI_PLATFORM_API bool EnumerateDisplayAdapters(std::vector<DisplayAdapter>& adapters);
// "PCI\VEN_10DE&DEV_1C03&SUBSYS_85AE1043&REV_A1" (the parts it has).
LUMI_PLATFORM_API std::string DisplayHardwareId(const DisplayAdapter& adapter);

// The connected, enabled DRM connectors of <sysfs>/class/drm
// ("card<N>-<type>-<index>"), in name order, each with its preferred mode
// (the first line of its mode list, "1920x1080"; empty when it lists none).
// None when the folder cannot be read.
struct DisplayConnector {
  std::string name;
  std::string preferred_mode;
};
LUMI_PLATFORM_API std::vector<DisplayConnector> ActiveDisplayConnectors();

// Test seam: "" restores "/sys" (adapters and connectors).
LUMI_PLATFORM_API void SetDisplaySysfsRootForTesting(const std::string& root);

// A driver escape as the display driver sees it: its result follows
// ExtEscape's (> 0 done, 0 not supported, < 0 failed).
using DisplayEscapeHandler = std::function<int(int escape, int inSize, const char* in, int outSize, char* out)>;
// Test seam: a handler that answers every escape; empty restores the
// machine's (no driver answers an escape here).
LUMI_PLATFORM_API void SetDisplayEscapeHandlerForTesting(DisplayEscapeHandler handler);

}  // namespace lumi

// The screen's device context (window null) and driver escapes through
// it. Promises: GetDC(null) gives a context that ReleaseDC takes back (1);
// a window's own context is not kept (GetDC of a window gives null);
// ExtEscape on a context not from GetDC answers -1 and writes nothing;
// without a test handler every escape answers 0 (not supported) and the
// output is left as it was.
struct DisplayContextTag;
using HDC = DisplayContextTag*;
LUMI_PLATFORM_API HDC GetDC(HWND window);
LUMI_PLATFORM_API int ReleaseDC(HWND window, HDC dc);
LUMI_PLATFORM_API int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out);

// Screen metrics through the screen's context: HORZRES and VERTRES in
// pixels, VREFRESH in hertz; 0 for any other index or context. Without a
// test value the screen is the first active connector's preferred mode at
// 60 Hz (sysfs carries no rate); with no connector (headless) or an
// unreadable mode, 1024 x 768 at 60 Hz.
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int VREFRESH = 116;
LUMI_PLATFORM_API int GetDeviceCaps(HDC dc, int index);
namespace lumi {
// Test seam: the screen's metrics; zeros restore the machine's.
LUMI_PLATFORM_API void SetScreenMetricsForTesting(int width, int height, int refresh);
}  // namespace lumi
