/*
 * Answers questions about the display adapters by parsing their hardware-id strings. ListIds
 * supplies the strings, from a test list if one is set and otherwise from the platform's display
 * walk; Tokens and TokenValue then pull out the hex fields. The vendor found this way is cached
 * and decides which vendor library is asked for the active GPU, while the adapter description
 * takes the first string and adds a name from the PCI id database. Test settings and the cache are
 * process-wide.
 */
#include "core/display_probes.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "com/com_runtime.h"
#include "display/display.h"
#include "paths/paths.h"
#include "types/format.h"
#include "types/text.h"

namespace {

// Guards g_fake_ids and g_pci_ids; the two counters below are atomic and are used without it.
std::mutex g_lock;
std::optional<std::vector<std::string>> g_fake_ids;
std::string g_pci_ids;
// 0 means nothing is cached yet, so a lookup that finds no vendor is repeated on the next call.
std::atomic<uint32_t> g_vendor{0};
std::atomic<int> g_enumerations{0};

// Splits at '&', '_' and '\', so "PCI\VEN_10DE&DEV_1C03" gives PCI, VEN, 10DE, DEV, 1C03: each
// name is followed by its value. An empty id still gives one empty token.
std::vector<std::string> Tokens(const std::string& id) {
  std::vector<std::string> out;
  std::string current;
  for (char c : id) {
    if (c == '&' || c == '_' || c == '\\') {
      out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  out.push_back(current);
  return out;
}

// The hex value of the token after `name`; false when there is none.
bool TokenValue(const std::vector<std::string>& tokens, const char* name, uint32_t& value) {
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != name) continue;
    if (i + 1 >= tokens.size() || tokens[i + 1].empty()) return false;  // nothing after it
    // Text without leading hex digits gives 0 and still counts as found.
    value = static_cast<uint32_t>(std::strtoul(tokens[i + 1].c_str(), nullptr, 16));
    return true;
  }
  return false;
}

bool ListIds(std::vector<std::string>& ids) {
  {
    // The lock covers just the copy of the test list; it is released before the real walk, which
    // does its own counting.
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_fake_ids) {
      ids = *g_fake_ids;
      ++g_enumerations;
      return true;
    }
  }
  return EnumerateDisplayHardwareIds(ids);
}

// "Vendor Device" from the PCI id database, or "" when not listed.
std::string PciName(uint32_t vendor, uint32_t device) {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    path = g_pci_ids;
  }
  std::vector<std::string> candidates;
  if (!path.empty()) {
    candidates.push_back(path);
  } else {
    candidates = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
  }
  for (const std::string& file : candidates) {
    std::ifstream in(file);
    // The first file that opens decides the answer; later candidates are tried only when one
    // cannot be opened.
    if (!in) continue;
    const std::string v = lumi::FormatA("%04x", vendor), d = lumi::FormatA("%04x", device);
    std::string line, vendor_name;
    bool in_vendor = false;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      if (line[0] != '\t') {
        if (in_vendor) break;  // the vendor's devices are over
        // A vendor line is four hex digits, two spaces and the name, so the name starts at offset
        // 6.
        if (line.size() > 6 && lumi::EqualsNoCase(line.substr(0, 4), v) && line[4] == ' ') {
          in_vendor = true;
          vendor_name = line.substr(6);
        }
        continue;
      }
      // Device lines have one leading tab, which puts the id at offset 1 and the name at 7. A
      // second tab marks a subsystem line, which is skipped.
      if (in_vendor && line.size() > 7 && line[1] != '\t' && lumi::EqualsNoCase(line.substr(1, 4), d) &&
          line[5] == ' ') {
        return vendor_name + " " + line.substr(7);
      }
    }
    // A known vendor with an unlisted device still gives the vendor's name alone.
    return in_vendor ? vendor_name : std::string();
  }
  return "";
}

}  // namespace

bool EnumerateDisplayHardwareIds(std::vector<std::string>& ids) {
  // Counted before the walk, so failed attempts count too.
  ++g_enumerations;
  ids.clear();
  std::vector<lumi::DisplayAdapter> adapters;
  if (!lumi::EnumerateDisplayAdapters(adapters)) return false;
  for (const lumi::DisplayAdapter& a : adapters) ids.push_back(lumi::DisplayHardwareId(a));
  return true;
}

uint32_t GetDisplayVendorId() {
  const uint32_t cached = g_vendor.load();
  if (cached != 0) return cached;
  std::vector<std::string> ids;
  if (!ListIds(ids)) return GetLastError();
  for (const std::string& id : ids) {
    uint32_t vendor = 0;
    // Ids without a VEN value are passed over, so the first device that has one sets the vendor.
    if (!TokenValue(Tokens(id), "VEN", vendor)) continue;
    g_vendor.store(vendor);
    return vendor;
  }
  return 0;
}

namespace {

// Chooses between the 64-bit and 32-bit library names in the probes below.
bool HasWow64Folder() { return lumi::CurrentOsIdentity().arch == "AMD64"; }

// Keeps the module loaded for the lifetime of the object; function pointers from Get must not be
// called after it is gone. Check module before calling Get.
struct Library {
  HMODULE module = nullptr;
  explicit Library(const char* name) : module(LoadLibraryA(name)) {}
  ~Library() {
    if (module) FreeLibrary(module);
  }
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(GetProcAddress(module, name));
  }
};

}  // namespace

HRESULT GetAtiActiveGpu(int32_t* kind) {
  if (!kind) return E_POINTER;
  *kind = 0;
  Library lib(HasWow64Folder() ? "atipdl64.dll" : "atipdlxx.dll");
  if (!lib.module) return E_FAIL;
  using ActiveGpuFn = int32_t (*)(int32_t index, int32_t* gpu);
  using AdapterIdFn = int32_t (*)(int32_t index, int32_t* id);
  const auto active_gpu = lib.Get<ActiveGpuFn>("ATIDL_PowerXpress_GetActiveGPU");
  const auto adapter_id = lib.Get<AdapterIdFn>("ATIDL_GetAdapterID");
  if (!active_gpu || !adapter_id) return E_FAIL;
  // Every listed display device counts as attached to the desktop here.
  std::vector<std::string> ids;
  if (!ListIds(ids) || ids.empty()) return E_FAIL;
  int32_t chosen = -1;
  for (int32_t index = 0; index < static_cast<int32_t>(ids.size()); ++index) {
    int32_t id = 0;
    chosen = index;
    // Stops at the first index for which the library reports a nonzero adapter id; if none does,
    // the last index stays chosen.
    if (adapter_id(index, &id) == 0 && id != 0) break;
  }
  if (chosen < 0) return E_FAIL;
  // The call's result is not checked: if gpu stays 0, kind is 0 and the probe still returns S_OK.
  int32_t gpu = 0;
  active_gpu(chosen, &gpu);
  *kind = gpu == 1 ? 1 : gpu == 2 ? 2 : 0;
  return S_OK;
}

HRESULT GetNvidiaActiveGpu(int32_t* kind) {
  if (!kind) return E_POINTER;
  *kind = 0;
  Library lib(HasWow64Folder() ? "nvapi64.dll" : "nvapi.dll");
  if (!lib.module) return E_FAIL;
  using QueryFn = void* (*)(uint32_t id);
  const auto query = lib.Get<QueryFn>("nvapi_QueryInterface");
  if (!query) return E_FAIL;
  using InitFn = int32_t (*)();
  using StatusFn = int32_t (*)(int32_t* status);
  const auto init = reinterpret_cast<InitFn>(query(0x0150E828u));
  // A library that loads but does not initialize is reported as S_OK with kind 0, unlike a missing
  // library, which gives E_FAIL.
  if (!init || init() != 0) return S_OK;
  const auto get_status = reinterpret_cast<StatusFn>(query(0xE23B68C1u));
  // Preset to a value that maps to kind 0, so a missing or silent status call reads as unknown;
  // status 0 gives kind 1 and status 1 gives kind 2.
  int32_t status = 3;
  if (get_status) get_status(&status);
  *kind = status == 0 ? 1 : status == 1 ? 2 : 0;
  return S_OK;
}

HRESULT DispatchGpuVendorProbe(int32_t* kind) {
  if (!kind) return E_POINTER;
  *kind = 0;
  const uint32_t vendor = GetDisplayVendorId();
  if (vendor == 0x1002) return GetAtiActiveGpu(kind);
  if (vendor == 0x10DE) return GetNvidiaActiveGpu(kind);
  // For any other vendor value, including 0, both libraries are tried and their HRESULTs ignored;
  // a nonzero kind is what counts as success.
  GetAtiActiveGpu(kind);
  if (*kind != 0) return S_OK;
  GetNvidiaActiveGpu(kind);
  return *kind != 0 ? S_OK : E_NOTIMPL;
}

HRESULT GetDisplayAdapterDescription(DXGI_ADAPTER_DESC* out) {
  if (!out) return E_POINTER;
  std::vector<std::string> ids;
  if (!ListIds(ids)) return HRESULT_FROM_WIN32(GetLastError());
  if (ids.empty()) return DXGI_ERROR_NOT_FOUND;
  const std::vector<std::string> tokens = Tokens(ids.front());
  uint32_t vendor = 0, device = 0, subsys = 0, revision = 0;
  // Vendor and device are required, and out is still untouched if either is missing. SUBSYS and
  // REV are optional and stay 0 when absent.
  if (!TokenValue(tokens, "VEN", vendor) || !TokenValue(tokens, "DEV", device)) return DXGI_ERROR_NOT_FOUND;
  TokenValue(tokens, "SUBSYS", subsys);
  TokenValue(tokens, "REV", revision);
  *out = DXGI_ADAPTER_DESC{};
  out->VendorId = vendor;
  out->DeviceId = device;
  out->SubSysId = subsys;
  out->Revision = revision;
  std::string name = PciName(vendor, device);
  if (name.empty()) name = lumi::FormatA("PCI VEN_%04X DEV_%04X", vendor, device);
  lumi::CopyToField(out->Description, 128, lumi::Utf8ToUtf16(name));
  return S_OK;
}

// Passing nullopt returns to the real walk. The cached vendor is kept, so reset it as well when
// the new list should change GetDisplayVendorId.
void SetDisplayHardwareIdsForTesting(std::optional<std::vector<std::string>> ids) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_fake_ids = std::move(ids);
}

void SetSysfsRootForTesting(const std::string& root) { lumi::SetDisplaySysfsRootForTesting(root); }

void SetPciIdsPathForTesting(const std::string& path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_pci_ids = path;
}

void ResetDisplayVendorCacheForTesting() { g_vendor.store(0); }

// The count is never reset; compare values taken before and after.
int DisplayEnumerationCountForTesting() { return g_enumerations.load(); }
