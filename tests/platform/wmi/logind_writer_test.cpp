// logind's writer against a logind of the test's own on a private bus that
// stands for the system bus, and with no bus at all.
#include <systemd/sd-bus.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/private_bus.h"
#include "support/test_support.h"
#include "wmi/wmi.h"

namespace {

// Points the system bus somewhere for one test, and back.
class SystemBusAddress {
 public:
  explicit SystemBusAddress(const std::string& address) {
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  ~SystemBusAddress() {
    if (had_) setenv("DBUS_SYSTEM_BUS_ADDRESS", old_.c_str(), 1);
    else unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Serves Session.SetBrightness at the caller's session object, answering
// each call with the next error name of `answers` (null: success).
class FakeLogind {
 public:
  explicit FakeLogind(std::vector<const char*> answers) : answers_(std::move(answers)) {
    ok_ = sd_bus_open_user(&bus_) >= 0 &&
          sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/login1/session/auto",
                                   "org.freedesktop.login1.Session", kVtable, this) >= 0 &&
          sd_bus_request_name(bus_, "org.freedesktop.login1", 0) >= 0;
    if (ok_) server_ = std::thread([this] { Serve(); });
  }
  ~FakeLogind() {
    if (server_.joinable()) server_.join();
    sd_bus_flush_close_unref(bus_);
  }
  bool ok() const { return ok_; }
  // What was asked, once every answer is given.
  std::vector<std::string> Calls() {
    if (server_.joinable()) server_.join();
    return calls_;
  }

 private:
  static int SetBrightness(sd_bus_message* m, void* data, sd_bus_error* error) {
    auto* self = static_cast<FakeLogind*>(data);
    const char* subsystem = nullptr;
    const char* name = nullptr;
    uint32_t value = 0;
    const int r = sd_bus_message_read(m, "ssu", &subsystem, &name, &value);
    if (r < 0) return r;
    self->calls_.push_back(std::string(subsystem) + " " + name + " " + std::to_string(value));
    const char* answer = self->answers_[self->calls_.size() - 1];
    if (answer) return sd_bus_error_set(error, answer, "refused by the test");
    return sd_bus_reply_method_return(m, "");
  }
  // Until every answer is given; a quiet bus for 30 s ends it too, so a
  // writer that never calls fails the test instead of hanging it.
  void Serve() {
    while (calls_.size() < answers_.size()) {
      const int r = sd_bus_process(bus_, nullptr);
      if (r < 0) return;
      if (r > 0) continue;
      if (sd_bus_wait(bus_, 30 * 1000 * 1000ull) <= 0) return;
    }
    sd_bus_flush(bus_);
  }

  static constexpr sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("SetBrightness", "ssu", "", SetBrightness, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };

  std::vector<const char*> answers_;
  std::vector<std::string> calls_;
  sd_bus* bus_ = nullptr;
  bool ok_ = false;
  std::thread server_;
};

TEST(LogindWriterTest, CallsSetBrightnessAndTellsRefusalsFromFailures) {
  lumi::test::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  SystemBusAddress system(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  FakeLogind logind({nullptr, SD_BUS_ERROR_ACCESS_DENIED, "org.freedesktop.login1.NoSessionForPID",
                     SD_BUS_ERROR_UNKNOWN_OBJECT, "org.freedesktop.login1.Broken"});
  ASSERT_TRUE(logind.ok());
  EXPECT_EQ(lumi::WriteBacklightThroughLogind("intel_backlight", 102), S_OK);
  EXPECT_EQ(lumi::WriteBacklightThroughLogind("intel_backlight", 0), WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(lumi::WriteBacklightThroughLogind("intel_backlight", 1), WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(lumi::WriteBacklightThroughLogind("intel_backlight", 2), WBEM_E_ACCESS_DENIED);
  EXPECT_EQ(lumi::WriteBacklightThroughLogind("intel_backlight", 3), WBEM_E_FAILED);
  EXPECT_EQ(logind.Calls(), (std::vector<std::string>{"backlight intel_backlight 102", "backlight intel_backlight 0",
                                                      "backlight intel_backlight 1", "backlight intel_backlight 2",
                                                      "backlight intel_backlight 3"}));
}

TEST(LogindWriterTest, NoSystemBusOrNoLogindIsATransportFailure) {
  {
    SystemBusAddress nowhere("unix:path=" + lumi::test::MakeTempDir("bus") + "/none");
    EXPECT_EQ(lumi::WriteBacklightThroughLogind("panel", 10), WBEM_E_TRANSPORT_FAILURE);
  }
  lumi::test::PrivateBus bus;  // a bus where nobody serves logind
  ASSERT_TRUE(bus.ok());
  SystemBusAddress system(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
  EXPECT_EQ(lumi::WriteBacklightThroughLogind("panel", 10), WBEM_E_TRANSPORT_FAILURE);
}

}  // namespace
