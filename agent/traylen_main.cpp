// Traylen, the resident agent: one instance per session, a hidden frame
// window on the session bus, the data files and capability values for the
// player. SIGTERM, SIGHUP and SIGINT end the session for it.
#include <pthread.h>
#include <signal.h>

#include <memory>
#include <string>
#include <thread>

#include "agent/single_instance_mutex.h"
#include "agent_folders.h"
#include "bus/bus_window.h"
#include "com/com_runtime.h"
#include "common/dump_msg.h"
#include "device/device.h"
#include "http/http.h"
#include "hw_capability.h"
#include "types/text.h"
#include "window/window.h"
#include "zmc_frame.h"

namespace {

// The registered messages: one value per text in the whole session.
AgentMessages RegisterAgentMessages() {
  AgentMessages messages;
  messages.queryBusy = RegisterWindowMessageW(u"{721E3A5C-CBC3-43d2-9C98-D3FFDC41212B}");
  messages.taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
  messages.powerCritical = RegisterWindowMessageW(u"{380F7D96-CE39-48f4-8C6A-775B0749B9BD}");
  messages.launchQvApp = RegisterWindowMessageW(u"QVAUDWIZARD_MSG_LAUNCH_QVAPP");
  return messages;
}

// Turns the session-end signals into the session-end messages, on the
// frame's own thread.
void SignalLoop(sigset_t signals, HWND frame) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&signals, &signal_number) != 0) continue;
    if (!IsWindow(frame)) return;
    SendMessageW(frame, WM_QUERYENDSESSION, 0, 0);
    SendMessageW(frame, WM_ENDSESSION, TRUE, 0);
    return;
  }
}

}  // namespace

int main() {
  // The agent's helpers come from a static library, whose load-time set-up
  // is not linked in: the debug output switch is read here.
  DumpMsgInit();
  // libcurl's process-wide start, before any thread exists.
  lumi::http::HttpGlobalStartup();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  CSingleInstanceMutex agent_mutex(u"{F0C2DA1D-4258-485c-AF85-7E49C66A900B}");
  const AgentMessages messages = RegisterAgentMessages();
  const CAgentFolders& folders = AgentFolders();
  uint32_t vendor = 0, device = 0;
  GetDisplayAdapterIds(vendor, device);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (agent_mutex.IsAlreadyRunning()) {
    DumpMsgA("[ZMCService] Already running\n");
    CoUninitialize();
    return 0;
  }

  auto frame = std::make_unique<CZMCFrame>(messages);
  if (!frame->Create()) {
    frame.reset();
    CoUninitialize();
    return 0;
  }
  const HWND window = frame->Window();
  if (!lumi::bus::PublishWindow(window, lumi::Utf16ToUtf8(frame->ClassName()), "QX Lumidisc agent")) {
    DumpMsgA("[ZMCAgent] no session bus: the frame is not published");
  }
  WriteHwCapabilities(lumi::Utf16ToUtf8(folders.moduleFolder) + "hw.ini", vendor, device);
  // Power changes reach the frame (a top-level window) from here on.
  lumi::StartDeviceMonitor();

  std::thread signal_thread(SignalLoop, signals, window);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // The stop: the window (device notification, hook, engine), then the
  // frame (pipe server).
  lumi::bus::UnpublishWindow(window);
  if (IsWindow(window)) DestroyWindow(window);
  frame.reset();
  CoUninitialize();
  // The signal thread may still wait: a stop from the tray ends the process
  // without a signal, so it is left to the exit.
  signal_thread.detach();
  // The stop order posts quit code 1; the process still ends with 0 so a
  // supervisor's restart-on-failure never restarts a stopped agent.
  return 0;
}
