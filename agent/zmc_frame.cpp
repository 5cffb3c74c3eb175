#include "zmc_frame.h"

#include <sys/stat.h>

#include <atomic>
#include <cstring>

#include "agent_desktop.h"
#include "agent_folders.h"
#include "agent_ini_file.h"
#include "common/dump_msg.h"
#include "frame_rules.h"
#include "launcher.h"
#include "paths/paths.h"
#include "power/power.h"
#include "settings_files.h"
#include "types/format.h"
#include "types/text.h"
#include "ui_strings.h"

namespace {

constexpr char16_t kFrameClass[] = u"Lumidisc Tray Icon class";
// The default frame class (MFC's name for it), for when the agent's own
// name cannot be registered.
constexpr char16_t kDefaultFrameClass[] = u"AfxFrameOrView";
constexpr char16_t kFrameTitle[] = u"QX Lumidisc agent";
constexpr DWORD kFrameStyle = 0x864C0000u;

std::atomic<CZMCFrame*> g_frame{nullptr};

CZMCFrame::EngineLoader& EngineLoaderOverride() {
  static CZMCFrame::EngineLoader loader;
  return loader;
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  return stat(lumi::Utf16ToUtf8(path).c_str(), &st) == 0;
}

// Setting_Movie.ini of the application data folder, else the
// customization folder's.
std::u16string SettingMoviePath() {
  const CAgentFolders& folders = AgentFolders();
  const std::u16string path = folders.appDataFolder + u"Setting_Movie.ini";
  return FileExists(path) ? path : folders.customizationFolder + u"Setting_Movie.ini";
}

const std::u16string& AgentFolder() { return AgentFolders().moduleFolder; }

// Text of one 512-character field of a request body, cut at its last
// character when unterminated.
std::u16string FieldText(const uint8_t* body, size_t offset) {
  constexpr size_t kChars = 512;
  char16_t field[kChars];
  std::memcpy(field, body + offset, sizeof(field));
  size_t length = 0;
  while (length < kChars - 1 && field[length]) ++length;
  return std::u16string(field, length);
}

}  // namespace

CZMCFrame::CZMCFrame(const AgentMessages& messages) : messages_(messages), drives_(this) {
  g_frame = this;
  CreatePipeServer();
  WriteAgentDataFiles();  // skipped on XP Embedded
  hook_ = nullptr;
  drives_.ScanDrive(-1);
}

CZMCFrame::~CZMCFrame() {
  pipe_server_.reset();  // stops its threads before the sink goes
  StopUploads();
  RemoveKeyboardHook();
  g_frame = nullptr;
  engine_.Reset();
}

CZMCFrame* CZMCFrame::Current() { return g_frame; }

void CZMCFrame::SetEngineLoaderForTesting(EngineLoader loader) { EngineLoaderOverride() = std::move(loader); }

void CZMCFrame::SetHotkeyCommandForTesting(const std::string& keyText, const std::string& command) {
  hotkey_commands_[keyText] = command;
}

HRESULT CZMCFrame::CreatePipeServer() {
  pipe_server_ = std::make_unique<CPipeServer>(this);
  std::u16string user = lumi::Utf8ToUtf16(lumi::UserName());
  if (user.size() > 259) user.clear();  // longer than the name buffer: not readable
  HRESULT hr = E_FAIL;
  if (!user.empty()) {
    const std::u16string name = lumi::FormatW(u"%s_%s_ZMCAgent", user.c_str(), u"Lumidisc");
    hr = pipe_server_->InitPipeServerProducerThread(name.c_str());
  }
  if (SUCCEEDED(hr)) {
    DumpMsgA("[CZMCFrame][CZMCFrame] Pipe Server create success");
    return S_OK;
  }
  DumpMsgA("[CZMCFrame][CZMCFrame] Pipe Server create Fail");
  pipe_server_.reset();  // the agent runs without pipe API
  return E_FAIL;
}

// True when `name` is the frame's class in this process, registering it
// when no class holds the name yet.
bool CZMCFrame::RegisterFrameClass(const char16_t* name) {
  WNDCLASSW window_class{};
  if (GetClassInfoW(nullptr, name, &window_class)) return window_class.lpfnWndProc == FrameProc;
  window_class = WNDCLASSW{};
  window_class.lpfnWndProc = FrameProc;
  window_class.lpszClassName = name;
  return RegisterClassW(&window_class) != 0;
}

bool CZMCFrame::Create() {
  class_name_ = kFrameClass;
  if (!RegisterFrameClass(kFrameClass)) {
    DumpMsgA("[ZMCAgent] window class \"Lumidisc Tray Icon class\" not registered: the default class is used");
    class_name_ = kDefaultFrameClass;
    if (!RegisterFrameClass(kDefaultFrameClass)) return false;
  }
  return CreateWindowExW(0, class_name_.c_str(), kFrameTitle, kFrameStyle, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                         this) != nullptr;
}

LRESULT CZMCFrame::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* frame = static_cast<CZMCFrame*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    frame->window_ = window;
  }
  auto* frame = reinterpret_cast<CZMCFrame*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!frame) return DefWindowProcW(window, message, wParam, lParam);
  return frame->WindowProc(message, wParam, lParam);
}

int CZMCFrame::OnCreate() {
  drives_.RegisterDeviceChange(window_);
  RegisterTrayMenus();
  icon_main_ = LoadIconW(nullptr, MAKEINTRESOURCEW(kTrayMainIconResource));
  icon_epg_ = LoadIconW(nullptr, MAKEINTRESOURCEW(kTrayEpgIconResource));
  if (!tray_main_.Create(window_, WM_AGENT_TRAY_MAIN, u"", icon_main_, kTrayMainId)) {
    DumpMsgA("[ZMCAgent] SystemTray : Create ZMC : Failed");
  }
  if (!tray_epg_.Create(window_, WM_AGENT_TRAY_EPG, u"", icon_epg_, kTrayEpgId)) {
    DumpMsgA("[ZMCAgent] SystemTray : Create iEPG Update : Failed");
  }
  // After start no icon is visible.
  tray_main_.HideIcon();
  tray_main_.SetMenuDefaultItem(ID_AGENT_VISTAMO, FALSE);
  tray_epg_.HideIcon();
  StartRemoteEngine();
  UiStrings().LoadLanguage();
  youtube_.SetSource("Vistamo");
  picorra_.SetStatusWindow(window_);
  if (!hook_) hook_ = SetWindowsHookExW(WH_KEYBOARD_LL, LowLevelKeyboardProc, nullptr, 0);
  return 0;
}

void CZMCFrame::OnDestroy() {
  StopUploads();
  drives_.UnregisterDeviceChange();
  RemoveKeyboardHook();
  StopRemoteEngine();
  if (icon_main_) DestroyIcon(icon_main_);
  if (icon_epg_) DestroyIcon(icon_epg_);
  icon_main_ = icon_epg_ = nullptr;
  RemoveMainIcon();
}

// The programme-guide icon is left to the destructor.
void CZMCFrame::RemoveMainIcon() {
  if (!tray_main_.GetSafeHwnd()) return;
  tray_main_.RemoveIcon();
  tray_main_.DestroyWindow();
}

void CZMCFrame::RemoveKeyboardHook() {
  if (hook_) UnhookWindowsHookEx(hook_);
  hook_ = nullptr;
}

void CZMCFrame::StartRemoteEngine() {
  IQVRCEngine* engine = nullptr;
  HRESULT hr;
  if (EngineLoaderOverride()) {
    hr = EngineLoaderOverride()(&engine);
  } else {
    hr = engine_holder_.CreateInstance(nullptr, u"QVRCEngine3.dll", CLSID_QVRCEngine, IID_IQVRCEngine,
                                       reinterpret_cast<void**>(&engine));
  }
  if (FAILED(hr) || !engine) {
    DumpMsgA("[ZMCAgent] remote-control engine not loaded (0x%08X)", static_cast<unsigned>(hr));
    return;
  }
  engine_.Attach(engine);
  if (!IsWindow(window_)) return;
  engine_->Start(window_, window_);
  engine_->SetRemoteId(CAgentIniFile(SettingMoviePath()).ReadInt(u"Misc", u"RC_ID", 0));
}

void CZMCFrame::StopRemoteEngine() {
  if (!engine_) return;
  engine_->Stop();
  engine_.Reset();
}

LRESULT CZMCFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ENDSESSION:
      if (!wParam) break;
      [[fallthrough]];
    case WM_CLOSE:
      DumpMsgA("[ZMCAgent] WindowProc(): WM_CLOSE");
      RemoveMainIcon();
      PostQuitMessage(1);
      return 1;
    case WM_DISPLAYCHANGE:
      break;  // WriteXpeDisplay: no XPE.ini is written
    case WM_POWERBROADCAST:
      if (wParam == PBT_APMBATTERYLOW) DumpMsgA("[ZMCAgent] PBT_APMBATTERYLOW in ZMC Service");
      if (wParam == PBT_APMPOWERSTATUSCHANGE) OnPowerStatusChange();
      break;
    case WM_DEVICECHANGE:
    case WM_AGENT_VOLUME_CHANGE:
    case WM_AGENT_INTERFACE_CHANGE:
      drives_.OnDeviceChange(window_, message, wParam, lParam);
      break;
    case WM_AGENT_YOUTUBE_UPLOAD:
      OnYouTubeUploadMessage(wParam);
      break;
    case WM_AGENT_PHOTO_UPLOAD_STATUS:
      return OnPhotoUploadStatus(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
    case WM_AGENT_REMOTE_COMMAND:
      return HandleRemoteCommand(wParam);
    case WM_AGENT_HOTKEY:
      return BuildHotkeyText(wParam);
    default:
      if (message == messages_.queryBusy && message != 0) return 0;
      if (message == messages_.taskbarCreated && message != 0) {
        tray_main_.Refresh();
        tray_epg_.Refresh();
      }
      if (message == messages_.launchQvApp && message != 0) OnLaunchQvApp(wParam);
      break;
  }
  return BaseProc(message, wParam, lParam);
}

// The frame's own message map, then the default handling.
LRESULT CZMCFrame::BaseProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      return OnCreate();
    case WM_DESTROY:
      OnDestroy();
      break;
    case WM_COMMAND:
      if ((wParam & 0xFFFF) == ID_AGENT_EXIT) PostMessageW(window_, WM_CLOSE, 0, 0);
      if ((wParam & 0xFFFF) == ID_AGENT_VISTAMO) LaunchMainProgram(u"", false, AgentFolder());
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void CZMCFrame::OnPowerStatusChange() {
  DumpMsgA("[ZMCAgent] ---             ====IN PBT_APMPOWERSTATUSCHANGE ");
  SYSTEM_POWER_STATUS status{};
  if (!GetSystemPowerStatus(&status)) return;
  if (!IsPowerCritical(status, lumi::CurrentDischargePolicies())) return;
  DumpMsgA("[ZMCAgent] ---------------power critical----------- ");
  AgentDesktop().Broadcast(messages_.powerCritical, 0, 0);
}

void CZMCFrame::OnLaunchQvApp(WPARAM drive) {
  DumpMsgA("[ZMCAgent] WindowProc : WM_QVAUDWIZARD_LAUNCH_QVAPP");
  // A drive that is no ASCII letter would change the command's words: no
  // question, no start.
  const std::u16string words = AutoPlayWords(drive);
  if (words.empty()) return;
  std::u16string text, caption;
  UiStrings().GetString(u"Dummy decoder", text);
  UiStrings().GetString(u"Movie.QXBrisolaMovie", caption);
  if (AgentDesktop().AskOkCancel(text, caption) != IDOK) return;
  const CAgentFolders& folders = AgentFolders();
  if (ShouldCloseMediaPlayer(folders.appDataFolder, folders.customizationFolder) &&
      AgentDesktop().Find(u"WMPlayerApp", nullptr).exists) {
    DumpMsgA("[ZMCAgent] WindowProc : Close Windows Media Player");
    AgentDesktop().PostClose(u"WMPlayerApp");
  }
  DumpMsgW(u"[ZMCAgent] WindowProc : %s", words.c_str());
  LaunchMainProgram(words, true, AgentFolder());
}

void CZMCFrame::OnYouTubeUploadMessage(WPARAM body) {
  {
    std::lock_guard<std::mutex> lock(bodies_lock_);
    if (!body || bodies_.count(body) == 0) {
      DumpMsgA("[ZMCAgent] WM_AGENT_YOUTUBE_UPLOAD without a request body from the pipe: ignored");
      return;
    }
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(body);
  const size_t offsets[6] = {4, 1028, 2052, 3076, 4100, 5124};
  lumi::BStr fields[6];
  for (int i = 0; i < 6; ++i) fields[i].Attach(lumi::BStr(FieldText(bytes, offsets[i])).Detach());
  YouTube_Upload(fields[0].Get(), fields[1].Get(), fields[2].Get(), fields[3].Get(), fields[4].Get(),
                 fields[5].Get());
}

LRESULT CZMCFrame::HandleRemoteCommand(WPARAM code) {
  if (!engine_) return 1;
  const std::string name = RemoteCommandName(static_cast<uint32_t>(code));
  if (name == "MY_DVD") {
    LaunchMainProgram(lumi::FormatW(u"%s %s", u"REMOTE", lumi::Utf8ToUtf16(name).c_str()), false, AgentFolder());
  } else if (name == "DVD_MENU") {
    if (IsMediaCenterRunning()) LaunchMCEPlugInDVD(AgentFolder());
  }
  return 0;
}

LRESULT CZMCFrame::BuildHotkeyText(WPARAM virtualKey) {
  const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
  const std::string key = HotkeyKeyText(static_cast<uint32_t>(virtualKey), shift, ctrl, alt);
  if (key.empty()) return 0;
  const auto it = hotkey_commands_.find(key);
  if (it == hotkey_commands_.end() || it->second.empty()) return 0;
  DumpMsgA("[ZMCAgent] Hotkey command: %s", it->second.c_str());
  const std::string words = lumi::FormatA("%s %s", "REMOTE", it->second.c_str());
  DumpMsgA("[ZMCAgent] Hotkey words: %s", words.c_str());
  LaunchMainProgram(lumi::Utf8ToUtf16(words), false, AgentFolder());
  return 1;
}

LRESULT CZMCFrame::LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
  CZMCFrame* frame = g_frame;
  if (code == HC_ACTION && frame && lParam) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    PostMessageW(frame->window_, WM_AGENT_HOTKEY, info->vkCode, static_cast<LPARAM>(info->flags));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// IPipeServerCallback

HRESULT CZMCFrame::FireEvent(int32_t eventId, const void* payload, int32_t length) {
  if (!pipe_server_) return E_FAIL;
  return pipe_server_->QueueCallback(eventId, payload, length);
}

HRESULT CZMCFrame::Dummy() { return S_OK; }

HRESULT CZMCFrame::GetDriveInfo(int32_t lDriveNo, int32_t* driveType, BSTR* driveName) {
  return drives_.GetDriveInfo(lDriveNo, driveType, driveName);
}

HRESULT CZMCFrame::GetDiscInfo(int32_t lDriveNo, int32_t* discType) {
  return drives_.GetDiscInfo(lDriveNo, discType);
}

HRESULT CZMCFrame::SendToFrame(UINT message, WPARAM wParam, LPARAM lParam) {
  // Runs on the window's thread; a window destroyed meanwhile answers 0
  // at once, so a waiting receiver never holds up the stop.
  const bool body = message == WM_AGENT_YOUTUBE_UPLOAD && wParam;
  if (body) {
    std::lock_guard<std::mutex> lock(bodies_lock_);
    bodies_.insert(wParam);
  }
  SendMessageW(window_, message, wParam, lParam);
  if (body) {
    std::lock_guard<std::mutex> lock(bodies_lock_);
    bodies_.erase(bodies_.find(wParam));
  }
  return S_OK;
}

HRESULT CZMCFrame::Reserved22() { return S_OK; }
HRESULT CZMCFrame::Reserved23() { return S_OK; }
