/*
 * Answers questions about the machine's screen from sysfs and offers a small device-context
 * interface on top. Adapters come from the PCI device folder and connectors from the DRM folder,
 * both below one root that a test can move. The context is a single static object whose address is
 * the handle, and calls given another handle are refused. Screen metrics take a test's nonzero
 * value first, then the first active connector's mode, then fixed defaults. Sysfs is read afresh
 * on each call that needs it; nothing is cached.
 */
#include "display/display.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "sysfs/sysfs.h"
#include "types/format.h"
#include "types/hresult.h"

namespace {

lumi::SysfsTree g_sysfs;

// Base 16 accepts the "0x" prefix that sysfs writes, so "0x10de" gives 0x10DE. Empty text or text
// without a leading hex number gives 0 with ok false, which lets callers tell it from a real 0.
uint32_t ReadHexFile(const std::string& path, bool& ok) {
  const std::string text = lumi::ReadSysfsLine(path);
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  ok = !text.empty() && end != text.c_str();
  return static_cast<uint32_t>(v);
}

}  // namespace

namespace lumi {

bool EnumerateDisplayAdapters(std::vector<DisplayAdapter>& adapters) {
  adapters.clear();
  const std::string folder = g_sysfs.Root() + "/bus/pci/devices";
  std::vector<std::string> names;
  if (!lumi::ListSysfsFolder(folder, &names)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  for (const std::string& name : names) {
    const std::string base = folder + "/" + name;
    bool ok = false;
    const uint32_t klass = ReadHexFile(base + "/class", ok);
    // The class value holds base class, subclass and interface in one byte each. 0x030000 >> 16 is
    // 0x03 and is kept; a network card's 0x020000 gives 0x02 and is skipped.
    if (!ok || (klass >> 16) != 0x03) continue;  // display controllers only
    DisplayAdapter a;
    bool v_ok = false, d_ok = false, sv_ok = false, sd_ok = false;
    a.vendor = ReadHexFile(base + "/vendor", v_ok) & 0xFFFF;
    a.device = ReadHexFile(base + "/device", d_ok) & 0xFFFF;
    if (!v_ok || !d_ok) continue;
    a.subsystem_vendor = ReadHexFile(base + "/subsystem_vendor", sv_ok) & 0xFFFF;
    a.subsystem_device = ReadHexFile(base + "/subsystem_device", sd_ok) & 0xFFFF;
    // The pair counts only when both halves were read, since the hardware id prints them as one
    // field.
    a.has_subsystem = sv_ok && sd_ok;
    // has_revision is itself the ok flag, filled in by the read.
    a.revision = ReadHexFile(base + "/revision", a.has_revision) & 0xFF;
    a.address = name;
    a.boot_display = ReadSysfsLine(base + "/boot_vga") == "1";
    adapters.push_back(a);
  }
  std::sort(adapters.begin(), adapters.end(), [](const DisplayAdapter& a, const DisplayAdapter& b) {
    if (a.boot_display != b.boot_display) return a.boot_display;
    return a.address < b.address;
  });
  return true;
}

std::string DisplayHardwareId(const DisplayAdapter& a) {
  std::string id = FormatA("PCI\\VEN_%04X&DEV_%04X", a.vendor, a.device);
  // The subsystem device goes before its vendor, the reverse of the VEN and DEV order: device
  // 0x85AE with vendor 0x1043 prints as SUBSYS_85AE1043.
  if (a.has_subsystem) id += FormatA("&SUBSYS_%04X%04X", a.subsystem_device, a.subsystem_vendor);
  if (a.has_revision) id += FormatA("&REV_%02X", a.revision);
  return id;
}

std::vector<DisplayConnector> ActiveDisplayConnectors() {
  std::vector<DisplayConnector> connectors;
  const std::string folder = g_sysfs.Root() + "/class/drm";
  std::vector<std::string> names;
  if (!ListSysfsFolder(folder, &names)) return connectors;
  for (const std::string& name : names) {
    // Connectors are "card<N>-<type>-<index>"; the cards themselves have no dash.
    if (name.rfind("card", 0) != 0 || name.find('-') == std::string::npos) continue;
    const std::string base = folder + "/" + name + "/";
    // A plugged-in monitor that is not being driven reads as connected but not enabled, so both
    // files are checked.
    if (ReadSysfsLine(base + "status") != "connected" || ReadSysfsLine(base + "enabled") != "enabled") continue;
    connectors.push_back({name, ReadSysfsLine(base + "modes")});
  }
  return connectors;
}

void SetDisplaySysfsRootForTesting(const std::string& root) { g_sysfs.SetRootForTesting(root); }

}  // namespace lumi

struct DisplayContextTag {
  int unused = 0;
};

namespace {

DisplayContextTag g_screen;

// A function-local static is built on first use, so it is ready even when another file's static
// initializer calls in.
std::mutex& EscapeLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a bare reference; callers hold EscapeLock while they read or replace the handler.
lumi::DisplayEscapeHandler& EscapeHandler() {
  static lumi::DisplayEscapeHandler handler;
  return handler;
}

}  // namespace

namespace lumi {

void SetDisplayEscapeHandlerForTesting(DisplayEscapeHandler handler) {
  std::lock_guard<std::mutex> hold(EscapeLock());
  EscapeHandler() = std::move(handler);
}

}  // namespace lumi

HDC GetDC(HWND window) { return window ? nullptr : &g_screen; }

// The window is ignored and nothing is freed; only the handle's address is checked.
int ReleaseDC(HWND, HDC dc) { return dc == &g_screen ? 1 : 0; }

int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out) {
  if (dc != &g_screen) return -1;
  lumi::DisplayEscapeHandler handler;
  {
    std::lock_guard<std::mutex> hold(EscapeLock());
    // The handler is copied and then run without the lock, so it may call ExtEscape again or
    // install another handler.
    handler = EscapeHandler();
  }
  return handler ? handler(escape, inSize, in, outSize, out) : 0;
}

namespace {

// A test's metrics; 0 means the machine's.
struct ScreenMetrics {
  std::atomic<int> width{0};
  std::atomic<int> height{0};
  std::atomic<int> refresh{0};
};

ScreenMetrics& TestScreen() {
  static ScreenMetrics metrics;
  return metrics;
}

struct ScreenSize {
  int width;
  int height;
};

// The first active connector's preferred mode, "<width>x<height>" with an
// optional suffix ("1920x1080i"); 1024 x 768 without one.
ScreenSize MachineScreenSize() {
  constexpr ScreenSize kHeadless{1024, 768};
  const std::vector<lumi::DisplayConnector> connectors = lumi::ActiveDisplayConnectors();
  if (connectors.empty()) return kHeadless;
  const std::string& mode = connectors.front().preferred_mode;
  char* end = nullptr;
  const long width = std::strtol(mode.c_str(), &end, 10);
  // Parsing must stop exactly at the 'x'. An empty mode, from a connector that lists none, has no
  // digits and falls back to the default size.
  if (end == mode.c_str() || *end != 'x') return kHeadless;
  const char* rest = end + 1;
  const long height = std::strtol(rest, &end, 10);
  // Text after the height is ignored, so "1920x1080i" gives 1920 and 1080. The range is checked
  // while the values are still long, before they are narrowed to int.
  if (end == rest || width <= 0 || height <= 0 || width > 65535 || height > 65535) return kHeadless;
  return {static_cast<int>(width), static_cast<int>(height)};
}

constexpr int kScreenRefresh = 60;

}  // namespace

int GetDeviceCaps(HDC dc, int index) {
  if (dc != &g_screen) return 0;
  switch (index) {
    case HORZRES:
      // Each metric is overridden on its own: a test width of 800 with height 0 gives 800 by the
      // machine's height.
      if (const int width = TestScreen().width.load()) return width;
      return MachineScreenSize().width;
    case VERTRES:
      if (const int height = TestScreen().height.load()) return height;
      return MachineScreenSize().height;
    case VREFRESH:
      if (const int refresh = TestScreen().refresh.load()) return refresh;
      return kScreenRefresh;
    default: return 0;
  }
}

namespace lumi {
void SetScreenMetricsForTesting(int width, int height, int refresh) {
  TestScreen().width = width;
  TestScreen().height = height;
  TestScreen().refresh = refresh;
}
}  // namespace lumi
