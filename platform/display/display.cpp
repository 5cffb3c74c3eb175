#include "display/display.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "sysfs/sysfs.h"
#include "types/format.h"
#include "types/hresult.h"

namespace {

lumi::SysfsTree g_sysfs;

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
    if (!ok || (klass >> 16) != 0x03) continue;  // display controllers only
    DisplayAdapter a;
    bool v_ok = false, d_ok = false, sv_ok = false, sd_ok = false;
    a.vendor = ReadHexFile(base + "/vendor", v_ok) & 0xFFFF;
    a.device = ReadHexFile(base + "/device", d_ok) & 0xFFFF;
    if (!v_ok || !d_ok) continue;
    a.subsystem_vendor = ReadHexFile(base + "/subsystem_vendor", sv_ok) & 0xFFFF;
    a.subsystem_device = ReadHexFile(base + "/subsystem_device", sd_ok) & 0xFFFF;
    a.has_subsystem = sv_ok && sd_ok;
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
  if (a.has_subsystem) id += FormatA("&SUBSYS_%04X%04X", a.subsystem_device, a.subsystem_vendor);
  if (a.has_revision) id += FormatA("&REV_%02X", a.revision);
  return id;
}

void SetDisplaySysfsRootForTesting(const std::string& root) { g_sysfs.SetRootForTesting(root); }

}  // namespace lumi

struct DisplayContextTag {
  int unused = 0;
};

namespace {

DisplayContextTag g_screen;

std::mutex& EscapeLock() {
  static std::mutex lock;
  return lock;
}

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

int ReleaseDC(HWND, HDC dc) { return dc == &g_screen ? 1 : 0; }

int ExtEscape(HDC dc, int escape, int inSize, const char* in, int outSize, char* out) {
  if (dc != &g_screen) return -1;
  lumi::DisplayEscapeHandler handler;
  {
    std::lock_guard<std::mutex> hold(EscapeLock());
    handler = EscapeHandler();
  }
  return handler ? handler(escape, inSize, in, outSize, out) : 0;
}

namespace {

struct ScreenMetrics {
  std::atomic<int> width{1920};
  std::atomic<int> height{1080};
  std::atomic<int> refresh{60};
};

ScreenMetrics& Screen() {
  static ScreenMetrics metrics;
  return metrics;
}

}  // namespace

int GetDeviceCaps(HDC dc, int index) {
  if (dc != &g_screen) return 0;
  switch (index) {
    case HORZRES: return Screen().width.load();
    case VERTRES: return Screen().height.load();
    case VREFRESH: return Screen().refresh.load();
    default: return 0;
  }
}

namespace lumi {
void SetScreenMetricsForTesting(int width, int height, int refresh) {
  Screen().width = width ? width : 1920;
  Screen().height = height ? height : 1080;
  Screen().refresh = refresh ? refresh : 60;
}
}  // namespace lumi
