// A private D-Bus session bus for one test process and its children.
#pragma once

namespace lumi::test {

class PrivateBus {
 public:
  // Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it.
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  bool ok() const { return pid_ > 0; }

 private:
  int pid_ = 0;
};

}  // namespace lumi::test
