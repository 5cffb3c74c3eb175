/*
 * Launches dbus-daemon through a shell pipe, reads its address and then its process id from the
 * output, and sends it SIGTERM on destruction.
 */
#include "support/private_bus.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumi::test {

PrivateBus::PrivateBus() {
  FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  char address[512] = {};
  char pid[32] = {};
  // If either line is missing, pid_ stays 0 and ok() is false.
  if (out && fgets(address, sizeof(address), out) && fgets(pid, sizeof(pid), out)) {
    address[std::strcspn(address, "\n")] = 0;
    pid_ = std::atoi(pid);
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  }
  if (out) pclose(out);
}

PrivateBus::~PrivateBus() {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

}  // namespace lumi::test
