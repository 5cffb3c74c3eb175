// Test double of the maker's audio-device module ("QVVistaAudioMixer"):
// the test fills its device list and preferred device through
// TestSetDevices before the engine loads it.
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Record {
  uint32_t reserved0;
  int32_t kind;
  uint32_t reserved8;
  char16_t name[260];
  char16_t id[260];
};
static_assert(sizeof(Record) == 1052, "module record");

std::vector<Record> devices;
Record preferredDevice;
int32_t hasPreferred = 0;
int32_t preferredAnswer = 0;

void Copy(char16_t* field, const char16_t* text) {
  size_t i = 0;
  for (; text && text[i] && i < 259; ++i) field[i] = text[i];
  field[i] = 0;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

// names, ids and kinds of `count` devices; the preferred device's id (or
// null), and what getPreferredDevice answers. When `stale` is set, a false
// answer still fills the record (as a module that leaves garbage might).
EXPORT void TestSetDevices(int32_t count, const char16_t* const* names, const char16_t* const* ids,
                           const int32_t* kinds, const char16_t* preferredId, int32_t answer) {
  devices.assign(static_cast<size_t>(count), Record{});
  for (int32_t i = 0; i < count; ++i) {
    Copy(devices[i].name, names[i]);
    Copy(devices[i].id, ids[i]);
    devices[i].kind = kinds[i];
  }
  preferredDevice = Record{};
  Copy(preferredDevice.id, preferredId);
  hasPreferred = preferredId != nullptr;
  preferredAnswer = answer;
}

EXPORT int32_t GetNumOfDevice(int32_t, int32_t) { return static_cast<int32_t>(devices.size()); }

EXPORT int32_t EnumDevice(int32_t, int32_t, int32_t index, Record* record) {
  if (index < 0 || static_cast<size_t>(index) >= devices.size()) return 0;
  *record = devices[static_cast<size_t>(index)];
  return 1;
}

EXPORT int32_t getPreferredDevice(int32_t, Record* record) {
  if (hasPreferred) *record = preferredDevice;
  return preferredAnswer;
}
