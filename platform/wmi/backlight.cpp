/*
 * Finds the display backlight in sysfs, converts between its raw steps and percentages, and sets a
 * raw step through logind or a writer put in its place. FindBacklight fills a BacklightDevice, and
 * the caller hands that snapshot to WriteBacklight or RevertBacklight, which both end in Write.
 * The writer and the values kept for revert live in one process-wide state behind a mutex. A
 * device must be found before it is written, because the value to restore later is taken from the
 * snapshot, not read again at the write.
 */
#include "wmi/backlight.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "debug/debug_output.h"
#include "sysfs/sysfs.h"
#include "wmi/wmi.h"

namespace lumi {
namespace {

struct BacklightState {
  std::mutex lock;
  // Both this and the map below are touched with the lock held.
  BacklightWriter writer;                        // empty: logind
  std::map<std::string, uint32_t> originals;     // device -> value before our first write
};

BacklightState& State() {
  static BacklightState* state = new BacklightState;  // outlives static destructors
  return *state;
}

SysfsTree& Tree() {
  static SysfsTree* tree = new SysfsTree;
  return *tree;
}

// A decimal attribute; false when absent or not a number.
bool ReadNumber(const std::string& path, uint32_t* value) {
  const std::string line = ReadSysfsLine(path);
  if (line.empty()) return false;
  char* end = nullptr;
  // strtoull reports overflow only through errno, so a stale value must be cleared first. It also
  // accepts a minus sign and wraps the number, hence the test of the first character. The whole
  // line has to be digits to its end: "12x" fails and leaves *value as it was.
  errno = 0;
  const unsigned long long v = std::strtoull(line.c_str(), &end, 10);
  if (errno != 0 || end == line.c_str() || *end != '\0' || v > UINT32_MAX || line[0] == '-') return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

HRESULT Write(const std::string& device, uint32_t raw) {
  // The writer is copied under the lock and called after it is released, so a slow bus call blocks
  // no other thread and a test writer may itself call the setters here without deadlock.
  BacklightWriter writer;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    writer = State().writer;
  }
  return writer ? writer(device, raw) : WriteBacklightThroughLogind(device, raw);
}

void Report(const std::string& text) { OutputDebugStringA(("Backlight: " + text + "\n").c_str()); }

}  // namespace

void SetBacklightSysfsRootForTesting(const std::string& root) { Tree().SetRootForTesting(root); }

void SetBacklightWriterForTesting(BacklightWriter writer) {
  std::lock_guard<std::mutex> hold(State().lock);
  State().writer = std::move(writer);
}

void ForgetBacklightOriginalsForTesting() {
  std::lock_guard<std::mutex> hold(State().lock);
  State().originals.clear();
}

HRESULT WriteBacklightThroughLogind(const std::string& device, uint32_t raw) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_system(&bus);
  if (r < 0) {
    Report("no system bus (" + std::to_string(-r) + ")");
    return WBEM_E_TRANSPORT_FAILURE;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // The "auto" path stands for the caller's own session. "ssu" announces two strings and an
  // unsigned 32-bit number: subsystem, device and raw step.
  r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                         "org.freedesktop.login1.Session", "SetBrightness", &error, nullptr, "ssu", "backlight",
                         device.c_str(), raw);
  HRESULT hr = S_OK;
  if (r < 0) {
    // The texts are copied because sd_bus_error_free below releases them. An error without a name
    // is treated as a transport failure, with the errno value reported instead.
    const std::string name = error.name ? error.name : "";
    const std::string message = error.message ? error.message : "";
    if (name.empty() || sd_bus_error_has_name(&error, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        sd_bus_error_has_name(&error, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
        sd_bus_error_has_name(&error, SD_BUS_ERROR_NO_REPLY)) {
      Report("logind cannot be reached: " + (name.empty() ? std::to_string(-r) : name + " " + message));
      hr = WBEM_E_TRANSPORT_FAILURE;
    } else if (sd_bus_error_has_name(&error, SD_BUS_ERROR_ACCESS_DENIED) ||
               sd_bus_error_has_name(&error, SD_BUS_ERROR_UNKNOWN_OBJECT) ||  // "auto" names no session
               sd_bus_error_has_name(&error, "org.freedesktop.login1.NoSuchSession") ||
               sd_bus_error_has_name(&error, "org.freedesktop.login1.NoSessionForPID") ||
               sd_bus_error_has_name(&error, SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED)) {
      Report("logind refused the change (no session of this process, or not allowed): " + name + " " + message);
      hr = WBEM_E_ACCESS_DENIED;
    } else {
      Report("logind failed to set " + device + ": " + name + " " + message);
      hr = WBEM_E_FAILED;
    }
  }
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return hr;
}

namespace wmi {

bool FindBacklight(BacklightDevice* device) {
  const std::string folder = Tree().Root() + "/class/backlight";
  std::vector<std::string> names;
  ListSysfsFolder(folder, &names);
  for (const std::string& name : names) {
    const std::string base = folder + "/" + name;
    // A fresh record for each folder, so nothing read from a skipped device carries over. With
    // only one of the two brightness files readable, its value serves for both fields; with
    // neither, the device is skipped.
    BacklightDevice d;
    d.name = name;
    if (!ReadNumber(base + "/max_brightness", &d.maximum) || d.maximum == 0) continue;
    const bool has_requested = ReadNumber(base + "/brightness", &d.requested);
    if (!ReadNumber(base + "/actual_brightness", &d.actual)) {
      if (!has_requested) continue;
      d.actual = d.requested;
    } else if (!has_requested) {
      d.requested = d.actual;
    }
    *device = std::move(d);
    return true;
  }
  return false;
}

uint8_t PercentOfRaw(uint32_t raw, uint32_t maximum) {
  if (maximum == 0) return 0;
  // Adding half the divisor rounds to nearest: raw 128 of 255 is (12800 + 127) / 255 = 50. The
  // 64-bit product cannot overflow, and a raw value above the maximum is capped at 100.
  const uint64_t percent = (uint64_t{raw} * 100 + maximum / 2) / maximum;
  return static_cast<uint8_t>(percent > 100 ? 100 : percent);
}

uint32_t RawOfPercent(uint32_t percent, uint32_t maximum) {
  // 50 percent of 255 is (12750 + 50) / 100 = 128. The result fits 32 bits for percentages up to
  // 100.
  return static_cast<uint32_t>((uint64_t{percent} * maximum + 50) / 100);
}

std::vector<uint8_t> LevelsOf(uint32_t maximum) {
  // Every raw step's percentage is the percentage of the step nearest to
  // it, so walking the 101 percentages finds them all.
  std::vector<uint8_t> levels;
  // With a maximum of 4, percentages 0 to 12 land on step 0 and 13 lands on step 1, giving 0, 25,
  // 50, 75, 100. Levels never fall as p rises, so comparing with the last one removes all
  // duplicates.
  for (uint32_t p = 0; p <= 100; ++p) {
    const uint8_t level = PercentOfRaw(RawOfPercent(p, maximum), maximum);
    if (levels.empty() || levels.back() != level) levels.push_back(level);
  }
  return levels;
}

HRESULT WriteBacklight(const BacklightDevice& device, uint32_t raw) {
  {
    std::lock_guard<std::mutex> hold(State().lock);
    // The requested value is kept rather than the actual one. Going from 400 to 200 and then to
    // 100 still leaves 400 recorded.
    State().originals.emplace(device.name, device.requested);  // kept when already there
  }
  return Write(device.name, raw);
}

HRESULT RevertBacklight(const BacklightDevice& device) {
  uint32_t original = 0;
  {
    std::lock_guard<std::mutex> hold(State().lock);
    const auto found = State().originals.find(device.name);
    // The entry is not erased after a revert, so a later revert writes the same value again.
    if (found == State().originals.end()) return S_OK;
    original = found->second;
  }
  return Write(device.name, original);
}

}  // namespace wmi
}  // namespace lumi
