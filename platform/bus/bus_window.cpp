/*
 * Makes this process's windows reachable over the D-Bus session bus and lets it find and message
 * windows that are published there. On the serving side, publishing opens a connection per window,
 * exports the method table on it and claims a name; one background thread then dispatches incoming
 * calls to the handlers, which get the window's entry as their data pointer. A mutex guards the
 * entries, and an eventfd wakes the thread when they change. The calling side shares none of this:
 * its functions each open a short-lived connection, make blocking calls and close it, so a process
 * can also look up its own windows.
 */
#include "bus/bus_window.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "types/text.h"

namespace lumi::bus {
namespace {

constexpr char kNamePrefix[] = "org.lumidisc.Window.";
constexpr char kPath[] = "/org/lumidisc/Window";
constexpr char kInterface[] = "org.lumidisc.Window1";

// The vtable slot holds this object's address as the handlers' data pointer, so an entry lives on
// the heap, does not move, and has to outlast its slot.
struct Published {
  HWND window;
  std::string window_class;
  std::string title;
  std::string name;
  sd_bus_slot* slot = nullptr;
  sd_bus* bus = nullptr;
};

int GetClass(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<Published*>(data)->window_class.c_str());
}
int GetTitle(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  return sd_bus_message_append(reply, "s", static_cast<Published*>(data)->title.c_str());
}
int GetPid(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
  return sd_bus_message_append(reply, "u", static_cast<uint32_t>(getpid()));
}
int GetVisible(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data, sd_bus_error*) {
  // The leading :: is needed: inside lumi::bus the plain name finds the overload that takes a bus
  // name and hides the window function.
  const int visible = ::IsWindowVisible(static_cast<Published*>(data)->window) ? 1 : 0;
  return sd_bus_message_append(reply, "b", visible);
}
// Messages whose lParam is an address in the receiving process: from
// another process it would be read as one, so they never cross the bus.
bool CarriesLocalAddress(uint32_t message) {
  switch (message) {
    case 0x000C:  // WM_SETTEXT
    case 0x000D:  // WM_GETTEXT
    case 0x004A:  // WM_COPYDATA
    case 0x0219:  // WM_DEVICECHANGE
      return true;
    default:
      return false;
  }
}

// The variables must have exactly the widths of "utx" (32, 64 and 64 bits), as sd-bus writes
// through the pointers unchecked. A negative return from a handler makes sd-bus answer the caller
// with an error.
int OnBroadcast(sd_bus_message* call, void*, sd_bus_error*) {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  const int r = sd_bus_message_read(call, "utx", &message, &wparam, &lparam);
  if (r < 0) return r;
  // A refused message is a normal reply of 0, not a D-Bus error, so the caller sees it as not
  // posted.
  if (CarriesLocalAddress(message)) return sd_bus_reply_method_return(call, "b", 0);
  PostToProcessTopLevelWindows(message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
  return sd_bus_reply_method_return(call, "b", 1);
}
int OnRegisterMessage(sd_bus_message* call, void*, sd_bus_error*) {
  const char* text = nullptr;
  const int r = sd_bus_message_read(call, "s", &text);
  if (r < 0) return r;
  // A failed registration also travels as an ordinary reply: an empty text, for example, returns
  // the value 0.
  return sd_bus_reply_method_return(call, "u", RegisterMessage(text ? text : ""));
}
int OnPostMessage(sd_bus_message* call, void* data, sd_bus_error*) {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  const int r = sd_bus_message_read(call, "utx", &message, &wparam, &lparam);
  if (r < 0) return r;
  if (CarriesLocalAddress(message)) return sd_bus_reply_method_return(call, "b", 0);
  const BOOL posted = PostMessageW(static_cast<Published*>(data)->window, message, static_cast<WPARAM>(wparam),
                                   static_cast<LPARAM>(lparam));
  return sd_bus_reply_method_return(call, "b", posted ? 1 : 0);
}

int OnSendMessage(sd_bus_message* call, void* data, sd_bus_error*) {
  uint32_t message = 0;
  uint64_t wparam = 0;
  int64_t lparam = 0;
  uint32_t timeout_ms = 0;
  const int r = sd_bus_message_read(call, "utxu", &message, &wparam, &lparam, &timeout_ms);
  if (r < 0) return r;
  // The reply is variadic and "x" takes 64 bits, so the zero is spelled int64_t; a plain 0 would
  // pass only an int.
  if (CarriesLocalAddress(message)) return sd_bus_reply_method_return(call, "bx", 0, int64_t{0});
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutW(static_cast<Published*>(data)->window, message, static_cast<WPARAM>(wparam),
                                           static_cast<LPARAM>(lparam), SMTO_ABORTIFHUNG, timeout_ms, &answer);
  // Success and answer go back separately, because 0 is also a valid answer from a window
  // procedure.
  return sd_bus_reply_method_return(call, "bx", sent ? 1 : 0, static_cast<int64_t>(answer));
}

// The signatures must agree with the format strings in the handlers. Visible lacks the CONST flag
// because it can change while the window is published, whereas the others are fixed in the entry.
const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Class", "s", GetClass, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", GetTitle, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Pid", "u", GetPid, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Visible", "b", GetVisible, 0, 0),
    SD_BUS_METHOD("PostMessage", "utx", "b", OnPostMessage, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("BroadcastMessage", "utx", "b", OnBroadcast, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RegisterMessage", "s", "u", OnRegisterMessage, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SendMessage", "utxu", "bx", OnSendMessage, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// One connection per published window (a bus name belongs to a
// connection), all served by one thread.
class Server {
 public:
  static Server& Get() {
    static auto* server = new Server;  // lives to process exit: its thread may be serving then
    return *server;
  }

  bool Publish(HWND window, const std::string& window_class, const std::string& title) {
    auto entry = std::make_unique<Published>();
    entry->window = window;
    entry->window_class = window_class;
    entry->title = title;
    // Process 412 and handle 0x10002 give "org.lumidisc.Window.p412.w65538"; the handle is written
    // in decimal. BroadcastToOtherProcesses parses the pid back out of this form.
    entry->name = kNamePrefix + std::string("p") + std::to_string(getpid()) + ".w" +
                  std::to_string(reinterpret_cast<uintptr_t>(window));
    if (sd_bus_open_user(&entry->bus) < 0) return false;
    // The object is added before the name is requested, so whoever sees the name finds the
    // interface behind it. No lock is needed yet: the serving thread can't reach this connection
    // until the entry is in the map.
    if (sd_bus_add_object_vtable(entry->bus, &entry->slot, kPath, kInterface, kVtable, entry.get()) < 0 ||
        sd_bus_request_name(entry->bus, entry->name.c_str(), 0) < 0) {
      // The slot is still null if adding the table failed; unreferencing null does nothing.
      sd_bus_slot_unref(entry->slot);
      sd_bus_flush_close_unref(entry->bus);
      return false;
    }
    std::lock_guard<std::mutex> lock(mu_);
    Remove(window);
    // Moving the unique_ptr leaves the entry at the same address, so the pointer given to sd-bus
    // stays valid.
    entries_[window] = std::move(entry);
    StartLocked();
    Wake();
    return true;
  }

  void Unpublish(HWND window) {
    std::lock_guard<std::mutex> lock(mu_);
    Remove(window);
    Wake();
  }

 private:
  Server() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // The caller holds mu_. The slot and connection go before the entry, since the slot points into
  // it; flushing sends out what is still queued. An unknown window is ignored.
  void Remove(HWND window) {
    auto it = entries_.find(window);
    if (it == entries_.end()) return;
    sd_bus_release_name(it->second->bus, it->second->name.c_str());
    sd_bus_slot_unref(it->second->slot);
    sd_bus_flush_close_unref(it->second->bus);
    entries_.erase(it);
  }

  // Called after the map has changed. The eventfd keeps its count until it is read, so a wake that
  // comes before the thread reaches poll still ends that poll.
  void Wake() {
    const uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof(one));
  }

  // The caller holds mu_, which keeps two first publishers from starting two threads. A process
  // that only looks up windows never starts one.
  void StartLocked() {
    if (started_) return;
    started_ = true;
    std::thread([this] { Serve(); }).detach();
  }

  void Serve() {
    for (;;) {
      std::vector<pollfd> fds = {{wake_fd_, POLLIN, 0}};
      {
        // Handlers run inside this block with mu_ held, so an entry can't be removed while one of
        // them uses it; Publish and Unpublish wait for the round to end.
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [window, entry] : entries_) {
          // Each connection is drained before polling: messages sd-bus has already read into its
          // own queue would not make the descriptor readable again.
          while (sd_bus_process(entry->bus, nullptr) > 0) {
          }
          fds.push_back({sd_bus_get_fd(entry->bus), static_cast<short>(sd_bus_get_events(entry->bus)), 0});
        }
      }
      // Sleeps without mu_ so that windows can be published and removed meanwhile.
      poll(fds.data(), fds.size(), -1);
      uint64_t value;
      // Reading resets the count, and the non-blocking descriptor ends the loop once it is zero.
      // Draining before the map is walked again means no change is missed.
      while (read(wake_fd_, &value, sizeof(value)) > 0) {
      }
    }
  }

  // Guards entries_, started_ and the use of the connections in entries_.
  std::mutex mu_;
  std::map<HWND, std::unique_ptr<Published>> entries_;
  int wake_fd_;
  bool started_ = false;
};

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusCloser>;

BusPtr OpenClient() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return nullptr;
  return BusPtr(bus);
}

std::string StringProperty(sd_bus* bus, const std::string& name, const char* property) {
  char* value = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::string result;
  // sd-bus hands over an allocated copy that must be freed here. A failed read, such as from a
  // window that has just gone, gives an empty string.
  if (sd_bus_get_property_string(bus, name.c_str(), kPath, kInterface, property, &error, &value) >= 0 && value) {
    result = value;
  }
  free(value);
  sd_bus_error_free(&error);
  return result;
}

}  // namespace

bool PublishWindow(HWND window, const std::string& window_class, const std::string& title) {
  return window && Server::Get().Publish(window, window_class, title);
}

void UnpublishWindow(HWND window) { Server::Get().Unpublish(window); }

std::string FindWindow(const std::string& window_class, const char* title) {
  BusPtr bus = OpenClient();
  if (!bus) return "";
  char** names = nullptr;
  if (sd_bus_list_names(bus.get(), &names, nullptr) < 0 || !names) return "";
  std::string found;
  // The first match wins, but the loop runs on because each name, like the array itself, is ours
  // to free. The class is compared first, so a title is fetched only from windows whose class
  // fits.
  for (char** name = names; *name; ++name) {
    if (found.empty() && std::strncmp(*name, kNamePrefix, sizeof(kNamePrefix) - 1) == 0 &&
        EqualsNoCase(StringProperty(bus.get(), *name, "Class"), window_class) &&
        (!title || StringProperty(bus.get(), *name, "Title") == title)) {
      found = *name;
    }
    free(*name);
  }
  free(names);
  return found;
}

bool PostToWindow(const std::string& bus_name, UINT message, WPARAM wparam, LPARAM lparam) {
  BusPtr bus = OpenClient();
  if (!bus) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // sd-bus stores a "b" as an int, so a C++ bool would be too small here.
  int posted = 0;
  const int r = sd_bus_call_method(bus.get(), bus_name.c_str(), kPath, kInterface, "PostMessage", &error, &reply,
                                   "utx", message, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam));
  if (r >= 0) sd_bus_message_read(reply, "b", &posted);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return r >= 0 && posted;
}

bool IsWindowVisible(const std::string& bus_name) {
  BusPtr bus = OpenClient();
  if (!bus) return false;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int visible = 0;
  const int r = sd_bus_get_property_trivial(bus.get(), bus_name.c_str(), kPath, kInterface, "Visible", &error, 'b',
                                            &visible);
  sd_bus_error_free(&error);
  return r >= 0 && visible;
}

int BroadcastToOtherProcesses(UINT message, WPARAM wparam, LPARAM lparam) {
  BusPtr bus = OpenClient();
  if (!bus) return 0;
  char** names = nullptr;
  if (sd_bus_list_names(bus.get(), &names, nullptr) < 0 || !names) return 0;
  // One name per other process: "<prefix>p<pid>.w<handle>".
  std::map<unsigned long, std::string> targets;
  // The closing dot matters: for process 41, "p41." does not match "p412.w65538", which "p41"
  // would wrongly take as its own.
  const std::string own = "p" + std::to_string(getpid()) + ".";
  for (char** name = names; *name; ++name) {
    const char* rest = *name + sizeof(kNamePrefix) - 1;
    if (std::strncmp(*name, kNamePrefix, sizeof(kNamePrefix) - 1) == 0 && rest[0] == 'p' &&
        std::strncmp(rest, own.c_str(), own.size()) != 0) {
      char* end = nullptr;
      const unsigned long pid = std::strtoul(rest + 1, &end, 10);
      // Only the first name seen for a pid is kept, since BroadcastMessage already covers all
      // top-level windows of its process.
      if (end && *end == '.' && !targets.count(pid)) targets[pid] = *name;
    }
    free(*name);
  }
  free(names);
  // The limit is in microseconds, so 2 s per process. One that is gone or too slow is not counted,
  // and the loop goes on to the next.
  int reached = 0;
  for (const auto& [pid, name] : targets) {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (sd_bus_message_new_method_call(bus.get(), &call, name.c_str(), kPath, kInterface, "BroadcastMessage") >= 0 &&
        sd_bus_message_append(call, "utx", message, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam)) >=
            0 &&
        sd_bus_call(bus.get(), call, 2 * 1000 * 1000, &error, &reply) >= 0) {
      ++reached;
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&error);
  }
  return reached;
}

std::string FindWindowByTitle(const std::string& title) {
  BusPtr bus = OpenClient();
  if (!bus) return "";
  char** names = nullptr;
  if (sd_bus_list_names(bus.get(), &names, nullptr) < 0 || !names) return "";
  std::string found;
  for (char** name = names; *name; ++name) {
    // Unlike the class in FindWindow, the title must match exactly, including case.
    if (found.empty() && std::strncmp(*name, kNamePrefix, sizeof(kNamePrefix) - 1) == 0 &&
        StringProperty(bus.get(), *name, "Title") == title) {
      found = *name;
    }
    free(*name);
  }
  free(names);
  return found;
}

bool SendToWindow(const std::string& bus_name, UINT message, WPARAM wparam, LPARAM lparam, UINT timeout_ms,
                  LRESULT* result) {
  BusPtr bus = OpenClient();
  if (!bus) return false;
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus.get(), &call, bus_name.c_str(), kPath, kInterface, "SendMessage") < 0)
    return false;
  int sent = 0;
  int64_t answer = 0;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // From here r carries the first failure past the remaining steps to the shared cleanup. The wait
  // is in microseconds: a timeout_ms of 500 gives 1,500,000. Widening to 64 bits before the
  // arithmetic keeps large timeouts from wrapping.
  int r = sd_bus_message_append(call, "utxu", message, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam),
                                timeout_ms);
  // The call itself may take the peer's whole wait and the bus round trip.
  if (r >= 0) r = sd_bus_call(bus.get(), call, (static_cast<uint64_t>(timeout_ms) + 1000) * 1000, &error, &reply);
  if (r >= 0) r = sd_bus_message_read(reply, "bx", &sent, &answer);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_error_free(&error);
  // On failure *result is left untouched, so callers must check the return value first.
  if (r < 0 || !sent) return false;
  if (result) *result = static_cast<LRESULT>(answer);
  return true;
}

}  // namespace lumi::bus
