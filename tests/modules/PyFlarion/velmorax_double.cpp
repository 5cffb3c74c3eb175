// Double of the online content library: CreateUpgradeObj and
// IsInterNetConnected, a service object that logs every call, answers as
// the test sets, and can hold a request until the test lets it go.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "PyFlarion/upgrade_object.h"
#include "types/format.h"
#include "types/text.h"

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards all the state below. The test's thread and the module's calls both reach it, so every
// read and write takes this lock.
std::mutex g_mu;
// Serves two waits, a held request and a test waiting for a request to arrive, so wake-ups use
// notify_all.
std::condition_variable g_cv;
int32_t g_online = 1;
int32_t g_request_result = IUpgradeObject::kRequestComplete;
int32_t g_count = 0;
std::u16string g_attribute;
bool g_hold_request = false;
bool g_in_request = false;
int g_requests = 0;
int g_alive = 0;
std::string g_log;

// The caller must hold g_mu, as this does not lock. Entries are joined with a semicolon, for
// example "Count(2);Release".
void Log(const std::string& entry) {
  if (!g_log.empty()) g_log += ";";
  g_log += entry;
}

class UpgradeObject final : public IUpgradeObject {
 public:
  int32_t SetParameter(const char16_t* name, const char16_t* value) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log(lumi::Utf16ToUtf8(name) + "=" + lumi::Utf16ToUtf8(value));
    return 0;
  }
  int32_t Reserved1() override { return 0; }
  int32_t RequestData(int32_t a0, int32_t a1, int32_t a2) override {
    // A unique_lock, because the wait below has to give up the mutex: while a request is held, the
    // other calls and the test's setters still get through.
    std::unique_lock<std::mutex> lock(g_mu);
    Log(lumi::FormatA("Request(%d,%d,%d)", a0, a1, a2));
    ++g_requests;
    g_in_request = true;
    // The flag is set before this wake-up, so a test blocked in UpgradeDouble_WaitInRequest finds
    // its condition true.
    g_cv.notify_all();
    g_cv.wait(lock, [] { return !g_hold_request; });
    g_in_request = false;
    // Read after the wait, so a result set while the request was held is the one returned.
    return g_request_result;
  }
  int32_t Reserved3() override { return 0; }
  int32_t CategoryItemCount(int32_t category) override {
    std::lock_guard<std::mutex> lock(g_mu);
    Log(lumi::FormatA("Count(%d)", category));
    return g_count;
  }
  int32_t CategoryItemAttribute(int32_t a0, int32_t a1, int32_t a2, char16_t* buffer, int32_t* length) override {
    std::lock_guard<std::mutex> lock(g_mu);
    // Records whether the caller handed over a cleared buffer and a zero length. One nonzero unit
    // among the kAttributeChars is enough to log "dirty".
    bool zeroed = *length == 0;
    for (int i = 0; i < kAttributeChars; ++i) zeroed = zeroed && buffer[i] == 0;
    Log(lumi::FormatA("Attribute(%d,%d,%d,%s)", a0, a1, a2, zeroed ? "zeroed" : "dirty"));
    const size_t n = g_attribute.size() < static_cast<size_t>(kAttributeChars) ? g_attribute.size() : kAttributeChars;
    // n counts UTF-16 units, as does the length handed back, while memcpy needs bytes.
    std::memcpy(buffer, g_attribute.data(), n * sizeof(char16_t));
    *length = static_cast<int32_t>(n);
    return 0;
  }
  void Release() override {
    {
      // The inner block ends the lock before the object deletes itself. The object must not be
      // used after this call.
      std::lock_guard<std::mutex> lock(g_mu);
      Log("Release");
      --g_alive;
    }
    delete this;
  }
};

}  // namespace

DOUBLE_EXPORT IUpgradeObject* CreateUpgradeObj() {
  std::lock_guard<std::mutex> lock(g_mu);
  // The count goes up here and down in Release, so a nonzero value at the end of a test means an
  // object was not released.
  ++g_alive;
  return new UpgradeObject;
}

DOUBLE_EXPORT int32_t IsInterNetConnected() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_online;
}

DOUBLE_EXPORT void UpgradeDouble_Set(int32_t online, int32_t request_result, int32_t count) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_online = online;
  g_request_result = request_result;
  g_count = count;
}

// The attribute text; all `length` units are copied, with no terminator when
// they fill the buffer.
DOUBLE_EXPORT void UpgradeDouble_SetAttribute(const char16_t* text, size_t length) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_attribute.assign(text, length);
}

// Holds the next requests inside RequestData until released.
DOUBLE_EXPORT void UpgradeDouble_HoldRequests(bool hold) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_hold_request = hold;
  // Wakes held requests to look at the flag again; with hold true they simply go on waiting.
  g_cv.notify_all();
}

// Blocks until a request is inside RequestData.
DOUBLE_EXPORT void UpgradeDouble_WaitInRequest() {
  std::unique_lock<std::mutex> lock(g_mu);
  // Needs a hold set beforehand. A request that is not held sets and clears the flag under one
  // lock, so this wait would never see it.
  g_cv.wait(lock, [] { return g_in_request; });
}

DOUBLE_EXPORT int UpgradeDouble_Requests() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_requests;
}

DOUBLE_EXPORT int UpgradeDouble_Alive() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_alive;
}

DOUBLE_EXPORT size_t UpgradeDouble_TakeLog(char* buffer, size_t size) {
  std::lock_guard<std::mutex> lock(g_mu);
  // Keeps one byte for the terminator, so size must be at least 1. A log of 10 bytes with size 8
  // gives 7 bytes.
  const size_t n = g_log.size() < size ? g_log.size() : size - 1;
  std::memcpy(buffer, g_log.data(), n);
  buffer[n] = 0;
  // The whole log is emptied, including a part that did not fit the buffer.
  g_log.clear();
  return n;
}
