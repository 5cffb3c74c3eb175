// The process's one libudev monitor thread and its watchers.
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "debug/debug_output.h"
#include "device/device.h"
#include "drives/drives.h"

namespace lumi {
namespace {

struct WatcherEntry {
  int id;
  std::string subsystem;
  DeviceWatcher watcher;
};

// One detached thread polls the udev socket and an eventfd and calls the watchers of an event's
// subsystem. Add asks for a wider filter by raising generation_ and waking the thread, which opens
// a new monitor and answers through applied_. mu_ guards the watcher list and the counters.
class Monitor {
 public:
  static Monitor& Get() {
    static auto* monitor = new Monitor;  // lives to process exit: its thread may be running then
    return *monitor;
  }

  // The monitor listens before Start returns, so no event raised after it
  // is missed.
  void Start() {
    // A second Start does nothing, even after a failed first one.
    std::call_once(started_, [this] {
      wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      udev* context = udev_new();
      uint64_t generation = 0;
      udev_monitor* monitor = context ? Open(context, &generation) : nullptr;
      if (!monitor || wake_fd_ < 0) {
        OutputDebugStringA("lumi: no udev monitor; device and power events are not delivered\n");
        if (context) udev_unref(context);
        return;
      }
      {
        std::lock_guard<std::mutex> hold(mu_);
        // Set once the monitor listens and before the thread exists; after a failure it stays
        // false, so Add does not wait for a thread that will not come.
        running_ = true;
        applied_ = generation;
      }
      std::thread([this, context, monitor, generation] { Run(context, monitor, generation); }).detach();
    });
  }

  // A watcher added while the thread runs is listening when Add returns.
  int Add(const std::string& subsystem, DeviceWatcher watcher) {
    std::unique_lock<std::mutex> hold(mu_);
    const int id = next_id_++;
    const bool known = std::any_of(watchers_.begin(), watchers_.end(),
                                   [&](const WatcherEntry& w) { return w.subsystem == subsystem; });
    watchers_.push_back({id, subsystem, std::move(watcher)});
    if (!known) {
      // The first "net" watcher raises generation_ from 0 to 1 and waits until the thread sets
      // applied_ to 1.
      const uint64_t wanted = ++generation_;
      Wake();
      // The wait releases mu_, which the thread needs to read the list. That thread ends the wait,
      // so Add for a new subsystem belongs outside watcher callbacks.
      applied_cv_.wait(hold, [&] { return !running_ || applied_ >= wanted; });
    }
    return id;
  }

  // Leaves generation_ and the filter alone: later events of that subsystem find no watcher and
  // are dropped. An unknown id does nothing.
  void Remove(int id) {
    std::lock_guard<std::mutex> hold(mu_);
    for (auto it = watchers_.begin(); it != watchers_.end(); ++it) {
      if (it->id == id) {
        watchers_.erase(it);
        break;
      }
    }
  }

 private:
  // The built-in watchers take ids 1 to 3 and need no generation_ step, since Start's Open reads
  // the list anyway.
  Monitor() {
    watchers_.push_back({next_id_++, "power_supply", OnPowerSupply});
    watchers_.push_back({next_id_++, "usb", OnUsb});
    watchers_.push_back({next_id_++, "block", OnBlock});
  }

  static void OnBlock(const DeviceEvent& event) {
    auto property = [&event](const std::string& key) {
      const auto it = event.properties.find(key);
      return it == event.properties.end() ? std::string() : it->second;
    };
    const bool media = event.action == "change";
    for (const VolumeChange& change : VolumeChangesOfBlockEvent(event.action, event.devtype, event.devnode, property)) {
      auto record = std::make_shared<DEV_BROADCAST_VOLUME>();
      record->dbcv_size = sizeof(DEV_BROADCAST_VOLUME);
      record->dbcv_devicetype = DBT_DEVTYP_VOLUME;
      record->dbcv_reserved = 0;
      // One bit per drive letter, A lowest: 'C' gives 1 << 2, which is 4.
      record->dbcv_unitmask = 1u << (change.letter - 'A');
      record->dbcv_flags = media ? DBTF_MEDIA : 0;
      PostToProcessTopLevelWindowsWithPayload(WM_DEVICECHANGE, change.code, record);
    }
  }

  static void OnPowerSupply(const DeviceEvent& event) {
    // A mouse's or a keyboard's own battery says nothing about the machine.
    const auto scope = event.properties.find("POWER_SUPPLY_SCOPE");
    if (scope != event.properties.end() && scope->second == "Device") return;
    PostToProcessTopLevelWindows(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  }

  static void OnUsb(const DeviceEvent& event) {
    // Plugging in one device also raises events for its interfaces; this keeps one notice per
    // device.
    if (event.devtype != "usb_device") return;
    WPARAM code = 0;
    if (event.action == "add") code = DBT_DEVICEARRIVAL;
    if (event.action == "remove") code = DBT_DEVICEREMOVECOMPLETE;
    if (code) NotifyDeviceInterface(GUID_DEVINTERFACE_USB_DEVICE, code, UsbInterfaceName(event));
  }

  // Adds to the eventfd's counter, so several wakes before the thread looks merge into one.
  void Wake() {
    if (wake_fd_ < 0) return;
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }

  // A monitor filtered on the watched subsystems; null when udev is out of reach.
  udev_monitor* Open(udev* context, uint64_t* generation) {
    std::set<std::string> subsystems;
    {
      std::lock_guard<std::mutex> hold(mu_);
      for (const auto& w : watchers_) subsystems.insert(w.subsystem);
      *generation = generation_;
    }
    // The "udev" source reports events after the udev rules have run, so properties such as
    // ID_VENDOR_ID are filled in.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (!monitor) return nullptr;
    for (const auto& subsystem : subsystems) {
      udev_monitor_filter_add_match_subsystem_devtype(monitor, subsystem.c_str(), nullptr);
    }
    // The filter is in place before receiving starts, so the socket takes in no events of other
    // subsystems.
    if (udev_monitor_enable_receiving(monitor) < 0) {
      udev_monitor_unref(monitor);
      return nullptr;
    }
    return monitor;
  }

  void Run(udev* context, udev_monitor* monitor, uint64_t generation) {
    for (;;) {
      // Built anew on each turn because a reopened monitor has another descriptor.
      pollfd fds[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents & POLLIN) {
        uint64_t value;
        // The first read takes the whole count and zeroes it; the next fails at once on the
        // non-blocking descriptor and ends the loop.
        while (read(wake_fd_, &value, sizeof(value)) > 0) {
        }
        bool changed;
        {
          std::lock_guard<std::mutex> hold(mu_);
          changed = generation_ != generation;
        }
        if (changed) {
          // Events already queued on the old monitor are handled first.
          while (udev_device* device = udev_monitor_receive_device(monitor)) Deliver(device);
          if (udev_monitor* reopened = Open(context, &generation)) {
            udev_monitor_unref(monitor);
            monitor = reopened;
          }
          {
            std::lock_guard<std::mutex> hold(mu_);
            applied_ = generation;  // also when reopening failed: the old filter stays
          }
          applied_cv_.notify_all();
          // fds still describes the old monitor, so poll again before reading.
          continue;
        }
      }
      if (fds[0].revents & POLLIN) {
        // One event a turn is enough: poll reports the socket again while more are queued.
        if (udev_device* device = udev_monitor_receive_device(monitor)) Deliver(device);
      }
    }
  }

  // Takes over the caller's reference and drops it once the text is copied, then runs the watchers
  // on the monitor thread, so a slow watcher holds up later events.
  void Deliver(udev_device* device) {
    DeviceEvent event;
    auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
    event.action = text(udev_device_get_action(device));
    event.subsystem = text(udev_device_get_subsystem(device));
    event.devtype = text(udev_device_get_devtype(device));
    event.syspath = text(udev_device_get_syspath(device));
    event.sysname = text(udev_device_get_sysname(device));
    event.devnode = text(udev_device_get_devnode(device));
    for (udev_list_entry* entry = udev_device_get_properties_list_entry(device); entry;
         entry = udev_list_entry_get_next(entry)) {
      event.properties[text(udev_list_entry_get_name(entry))] = text(udev_list_entry_get_value(entry));
    }
    udev_device_unref(device);
    // Watchers are copied out and called without mu_, so a callback can call Remove without
    // deadlock.
    std::vector<DeviceWatcher> matching;
    {
      std::lock_guard<std::mutex> hold(mu_);
      for (const auto& w : watchers_) {
        if (w.subsystem == event.subsystem) matching.push_back(w.watcher);
      }
    }
    for (const auto& watcher : matching) watcher(event);
  }

  std::once_flag started_;
  std::mutex mu_;
  std::condition_variable applied_cv_;
  bool running_ = false;
  uint64_t applied_ = 0;
  std::vector<WatcherEntry> watchers_;
  int next_id_ = 1;
  uint64_t generation_ = 0;
  int wake_fd_ = -1;
};

}  // namespace

void StartDeviceMonitor() { Monitor::Get().Start(); }

// Does not start the thread: until StartDeviceMonitor is called the watcher is kept but hears
// nothing.
int AddDeviceWatcher(const std::string& subsystem, DeviceWatcher watcher) {
  return Monitor::Get().Add(subsystem, std::move(watcher));
}

void RemoveDeviceWatcher(int id) { Monitor::Get().Remove(id); }

}  // namespace lumi
