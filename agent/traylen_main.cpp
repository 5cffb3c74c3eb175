// Traylen, the resident agent: one instance per session, a hidden frame
// window on the session bus, the data files and capability values for the
// player. SIGTERM, SIGHUP and SIGINT end the session for it.
#include <pthread.h>
#include <signal.h>

#include <string>
#include <thread>

#include "agent/single_instance_mutex.h"
#include "agent_folders.h"
#include "bus/bus_window.h"
#include "common/dump_msg.h"
#include "frame_rules.h"
#include "hw_capability.h"
#include "launcher.h"
#include "paths/paths.h"
#include "power/power.h"
#include "settings_files.h"
#include "types/text.h"
#include "ui_strings.h"
#include "window/window.h"

namespace {

constexpr char16_t kFrameClass[] = u"Lumidisc Tray Icon class";
constexpr char16_t kFrameTitle[] = u"QX Lumidisc agent";
constexpr UINT kRemoteCommand = 0xC500;
constexpr UINT kHotkey = 0xC600;
constexpr UINT kPowerStatusChange = 10;
constexpr UINT kBatteryLow = 9;
constexpr UINT kMenuExit = 32771;
constexpr UINT kMenuVistamo = 32772;

std::u16string AgentFolder() { return lumi::Utf8ToUtf16(lumi::DirectoryOf(lumi::ProgramPath()) + "/"); }

LRESULT FrameProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ENDSESSION:
      if (!wparam) break;
      [[fallthrough]];
    case WM_CLOSE:
      DumpMsgA("[ZMCAgent] WindowProc(): WM_CLOSE");
      PostQuitMessage(1);
      return 1;
    case WM_COMMAND:
      if (LOWORD(wparam) == kMenuExit) PostMessageW(window, WM_CLOSE, 0, 0);
      if (LOWORD(wparam) == kMenuVistamo) LaunchMainProgram(u"", false, AgentFolder());
      break;
    case WM_POWERBROADCAST:
      if (wparam == kBatteryLow) DumpMsgA("[ZMCAgent] PBT_APMBATTERYLOW in ZMC Service");
      if (wparam == kPowerStatusChange) {
        DumpMsgA("[ZMCAgent] ---             ====IN PBT_APMPOWERSTATUSCHANGE ");
        SYSTEM_POWER_STATUS status{};
        if (GetSystemPowerStatus(&status) && IsPowerCritical(status, lumi::CurrentDischargePolicies())) {
          DumpMsgA("[ZMCAgent] ---------------power critical----------- ");
        }
      }
      break;
    case kRemoteCommand:
      return 1;  // no remote-control engine is loaded
    case kHotkey:
      return 0;  // the hotkey table is empty
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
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
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  CSingleInstanceMutex agent_mutex(u"{F0C2DA1D-4258-485c-AF85-7E49C66A900B}");
  if (agent_mutex.IsAlreadyRunning()) {
    DumpMsgA("[ZMCService] Already running\n");
    return 0;
  }
  const CAgentFolders& folders = AgentFolders();
  uint32_t vendor = 0, device = 0;
  GetDisplayAdapterIds(vendor, device);
  DumpMsgA("[CZMCFrame][CZMCFrame] Pipe Server create Fail");
  WriteAgentDataFiles();

  WNDCLASSW frame_class{};
  frame_class.lpfnWndProc = FrameProc;
  frame_class.lpszClassName = kFrameClass;
  RegisterClassW(&frame_class);
  const HWND frame = CreateWindowExW(0, kFrameClass, kFrameTitle, 0x864C0000u, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr);
  if (!frame) return 0;
  UiStrings().LoadLanguage();
  if (!lumi::bus::PublishWindow(frame, "Lumidisc Tray Icon class", "QX Lumidisc agent")) {
    DumpMsgA("[ZMCAgent] no session bus: the frame is not published");
  }
  WriteHwCapabilities(lumi::Utf16ToUtf8(folders.moduleFolder) + "hw.ini", vendor, device);

  std::thread signal_thread(SignalLoop, signals, frame);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  lumi::bus::UnpublishWindow(frame);
  DestroyWindow(frame);
  // The signal thread may still wait: a stop from the tray ends the process
  // without a signal, so it is left to the exit.
  signal_thread.detach();
  // The stop order posts quit code 1; the process still ends with 0 so a
  // supervisor's restart-on-failure never restarts a stopped agent.
  return 0;
}
