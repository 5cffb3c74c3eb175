// Double of the mixer library: GetQVAuMixerAPI makes mixer objects that log
// every call, answer as the test sets, and send changes from threads of
// their own (one change at a time, or a storm until told to stop). Clearing
// a callback waits for a change that is being delivered through it.
#define LUMI_DEFINE_QVAU_MIXER_API
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PyMixolv/qvau_mixer_api.h"

// C linkage keeps the names unmangled, and default visibility keeps them exported when the library
// is built with hidden symbols.
#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The order is part of the interface: tests pass these values as plain numbers. kKinds is the
// count, used for array sizes and range checks.
enum Kind { kPlayVolume, kPlayMute, kRecVolume, kRecLine, kKinds };

// Shared between a mixer and any delivery under way, so the mutex stays valid even if the mixer is
// deleted meanwhile.
struct Callbacks {
  std::mutex mu;  // held while a change is delivered
  void* context[kKinds] = {};
  MixerChangeCallback function[kKinds] = {};
};

// Guards the object list and the log. It is not recursive, so Log and Snapshot must be called
// without it.
std::mutex g_mu;
std::vector<std::shared_ptr<Callbacks>> g_objects;
std::string g_log;
int32_t g_create_result = 0;
int32_t g_set_volume_result = 0;
int32_t g_set_volume_ex_result = 0;
int32_t g_set_mute_result = 0;
int32_t g_set_mute_ex_result = 0;
int32_t g_get_result = 0;
uint32_t g_volume = 0;
int32_t g_mute = 0;
std::atomic<bool> g_storm{false};
std::thread g_storm_thread;

void Log(const std::string& entry) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (!g_log.empty()) g_log += ";";
  g_log += entry;
}

// Returns a copy so that g_mu is free while callbacks run; a callback that calls a mixer method
// would otherwise block in Log.
std::vector<std::shared_ptr<Callbacks>> Snapshot() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_objects;
}

// Delivers one change to every object that has that callback set.
int Deliver(int kind, int32_t value) {
  int delivered = 0;
  for (const auto& callbacks : Snapshot()) {
    // Held through the call, which is what makes Clear wait. A callback must therefore not set or
    // clear callbacks on its own mixer from this thread, as it would wait for itself.
    std::lock_guard<std::mutex> lock(callbacks->mu);
    if (MixerChangeCallback function = callbacks->function[kind]) {
      // The four numbers in the middle are fixed and all different, so a receiver that confuses
      // their order can be noticed; only the value changes.
      function(callbacks->context[kind], 1, 2, 3, 4, value);
      ++delivered;
    }
  }
  return delivered;
}

// Lists its callbacks for delivery while it lives. The calls that matter to tests are logged with
// their arguments; the reserved ones return 0 and leave no entry.
class Mixer final : public CQVAuMixerAPI {
 public:
  Mixer() : callbacks_(std::make_shared<Callbacks>()) {
    std::lock_guard<std::mutex> lock(g_mu);
    g_objects.push_back(callbacks_);
  }
  ~Mixer() override {
    {
      // The inner scope releases g_mu before Log takes it again. The search finds an entry because
      // the constructor added it.
      std::lock_guard<std::mutex> lock(g_mu);
      g_objects.erase(std::find(g_objects.begin(), g_objects.end(), callbacks_));
    }
    Log("Delete");
  }

  int32_t Reserved1() override { return 0; }
  int32_t Reserved2() override { return 0; }
  int32_t SetPlayVolumeCallback(void* c, MixerChangeCallback f) override { return Set(kPlayVolume, c, f, "SetPlayVolume"); }
  int32_t ClearPlayVolumeCallback(void* c) override { return Clear(kPlayVolume, c, "ClearPlayVolume"); }
  int32_t SetPlayMuteCallback(void* c, MixerChangeCallback f) override { return Set(kPlayMute, c, f, "SetPlayMute"); }
  int32_t ClearPlayMuteCallback(void* c) override { return Clear(kPlayMute, c, "ClearPlayMute"); }
  int32_t SetRecVolumeCallback(void* c, MixerChangeCallback f) override { return Set(kRecVolume, c, f, "SetRecVolume"); }
  int32_t ClearRecVolumeCallback(void* c) override { return Clear(kRecVolume, c, "ClearRecVolume"); }
  int32_t SetRecLineCallback(void* c, MixerChangeCallback f) override { return Set(kRecLine, c, f, "SetRecLine"); }
  int32_t ClearRecLineCallback(void* c) override { return Clear(kRecLine, c, "ClearRecLine"); }
  int32_t Reserved11() override { return 0; }
  int32_t Reserved12() override { return 0; }
  int32_t StartNotification(int32_t mode) override {
    Log("Start(" + std::to_string(mode) + ")");
    return 0;
  }
  int32_t Reserved14() override { return 0; }
  int32_t SetVolume(int32_t tenths, uint32_t channel) override {
    Log("SetVolume(" + std::to_string(tenths) + "," + std::to_string(channel) + ")");
    return g_set_volume_result;
  }
  // The stored value is written whatever result is returned, so a test can pair a failure code
  // with a value that the caller ought to ignore.
  int32_t GetVolume(uint32_t* tenths, uint32_t channel) override {
    Log("GetVolume(" + std::to_string(channel) + ")");
    *tenths = g_volume;
    return g_get_result;
  }
  int32_t SetVolumeEx(int32_t tenths, uint32_t channel) override {
    Log("SetVolumeEx(" + std::to_string(tenths) + "," + std::to_string(channel) + ")");
    return g_set_volume_ex_result;
  }
  int32_t Reserved18() override { return 0; }
  int32_t SetMute(int32_t mute, uint32_t channel) override {
    Log("SetMute(" + std::to_string(mute) + "," + std::to_string(channel) + ")");
    return g_set_mute_result;
  }
  int32_t GetMute(int32_t* mute, uint32_t channel) override {
    Log("GetMute(" + std::to_string(channel) + ")");
    *mute = g_mute;
    return g_get_result;
  }
  int32_t SetMuteEx(int32_t mute, uint32_t channel, int32_t extra) override {
    Log("SetMuteEx(" + std::to_string(mute) + "," + std::to_string(channel) + "," + std::to_string(extra) + ")");
    return g_set_mute_ex_result;
  }
  int32_t Reserved22() override { return 0; }
  int32_t Reserved23() override { return 0; }
  int32_t Reserved24() override { return 0; }
  int32_t Reserved25() override { return 0; }
  int32_t Reserved26() override { return 0; }
  int32_t Reserved27() override { return 0; }
  int32_t Reserved28() override { return 0; }
  int32_t Reserved29() override { return 0; }
  int32_t Reserved30() override { return 0; }
  int32_t Reserved31() override { return 0; }
  int32_t Reserved32() override { return 0; }
  int32_t Reserved33() override { return 0; }
  int32_t Reserved34() override { return 0; }
  int32_t Reserved35() override { return 0; }
  int32_t Reserved36() override { return 0; }

 private:
  int32_t Set(int kind, void* context, MixerChangeCallback function, const char* name) {
    {
      // Context and function change under one lock, so a delivery sees a matching pair and not a
      // new function with an old context.
      std::lock_guard<std::mutex> lock(callbacks_->mu);
      callbacks_->context[kind] = context;
      callbacks_->function[kind] = function;
    }
    Log(name);
    return 0;
  }
  // The context passed in is ignored: whatever is set for the kind is removed. One mutex serves
  // all kinds, so clearing one also waits for a delivery of another on this mixer.
  int32_t Clear(int kind, void*, const char* name) {
    {
      std::lock_guard<std::mutex> lock(callbacks_->mu);  // waits for a change being delivered
      callbacks_->context[kind] = nullptr;
      callbacks_->function[kind] = nullptr;
    }
    // Logged after the wait, so the entry means that this callback is no longer running and will
    // not be called until set again.
    Log(name);
    return 0;
  }

  std::shared_ptr<Callbacks> callbacks_;
};

}  // namespace

DOUBLE_EXPORT int32_t GetQVAuMixerAPI(CQVAuMixerAPI** mixer, uint32_t channel) {
  Log("Create(" + std::to_string(channel) + ")");
  // The attempt is already in the log. A negative result leaves the output pointer untouched; zero
  // or a positive one creates a mixer that the caller has to delete.
  if (g_create_result < 0) return g_create_result;
  *mixer = new Mixer;
  return g_create_result;
}

DOUBLE_EXPORT int32_t GetMixerCount() { return 1; }
DOUBLE_EXPORT int32_t EnumMixer(int32_t, void*) { return 0; }

DOUBLE_EXPORT void MixerDouble_SetResults(int32_t create, int32_t set_volume, int32_t set_volume_ex,
                                          int32_t set_mute, int32_t set_mute_ex, int32_t get) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_create_result = create;
  g_set_volume_result = set_volume;
  g_set_volume_ex_result = set_volume_ex;
  g_set_mute_result = set_mute;
  g_set_mute_ex_result = set_mute_ex;
  g_get_result = get;
}

DOUBLE_EXPORT void MixerDouble_SetState(uint32_t volume, int32_t mute) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_volume = volume;
  g_mute = mute;
}

// One change (0 playback volume, 1 playback mute, 2 recording volume,
// 3 recording line), delivered from a thread of the double; returns how
// many callbacks it reached.
DOUBLE_EXPORT int MixerDouble_Change(int kind, int32_t value) {
  if (kind < 0 || kind >= kKinds) return -1;
  int delivered = 0;
  std::thread sender([&] { delivered = Deliver(kind, value); });
  // Joining before the return makes the count complete and readable without a lock. The caller
  // must not hold a lock that a callback needs, or neither would finish.
  sender.join();
  return delivered;
}

// Changes of every kind, without pause, until MixerDouble_StopStorm.
DOUBLE_EXPORT void MixerDouble_StartStorm() {
  // Set before the thread starts, since the loop could otherwise see false and end at once. A
  // storm must be stopped before the next start: assigning over a joinable thread terminates the
  // program.
  g_storm.store(true);
  g_storm_thread = std::thread([] {
    // The kind cycles through 0 to 3 while the value keeps rising, so step 6 sends kind 2 with
    // value 6.
    for (int i = 0; g_storm.load(); ++i) Deliver(i % kKinds, i);
  });
}

DOUBLE_EXPORT void MixerDouble_StopStorm() {
  g_storm.store(false);
  // The check allows a stop without a start. Once the join returns, no storm delivery is running.
  if (g_storm_thread.joinable()) g_storm_thread.join();
}

DOUBLE_EXPORT int MixerDouble_Objects() {
  std::lock_guard<std::mutex> lock(g_mu);
  return static_cast<int>(g_objects.size());
}

DOUBLE_EXPORT size_t MixerDouble_TakeLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // One byte is kept for the terminator, so size must be at least 1. A 10-character log in a
  // buffer of 8 gives 7 characters, and the clear below drops the rest.
  const size_t n = g_log.size() < size ? g_log.size() : size - 1;
  std::memcpy(buffer, g_log.data(), n);
  buffer[n] = 0;
  g_log.clear();
  return n;
}

// `count` changes of one kind from one thread of the double (for the
// benchmark); returns how many callbacks they reached.
DOUBLE_EXPORT int MixerDouble_ChangeMany(int kind, int32_t value, int count) {
  if (kind < 0 || kind >= kKinds) return -1;
  int delivered = 0;
  std::thread sender([&] {
    // One thread sends them all, so its start-up cost is paid once. With two mixers listening, a
    // count of 100 returns 200.
    for (int i = 0; i < count; ++i) delivered += Deliver(kind, value);
  });
  sender.join();
  return delivered;
}
