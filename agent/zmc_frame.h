// CZMCFrame: the agent's hidden frame window and its centre. Every event
// that reaches the agent (session end, power, device change, remote
// control, keys, other programs' messages) arrives in its window
// procedure; it owns the pipe server, the drive tables and the
// remote-control engine, and it is the pipe server's sink.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "agent_drives.h"
#include "common/dll_com.h"
#include "device/device.h"
#include "picorra_client.h"
#include "pipe_server.h"
#include "pipe_server_callback.h"
#include "remote_control_engine.h"
#include "tray_icons.h"
#include "upload_progress_callback.h"
#include "upload_progress_proxy.h"
#include "upload_request.h"
#include "wininet_post.h"
#include "youtube_client.h"
#include "window/keyboard_hook.h"
#include "window/window.h"

// The registered messages of the agent, made once at start.
struct AgentMessages {
  UINT queryBusy = 0;       // "{721E3A5C-CBC3-43d2-9C98-D3FFDC41212B}"
  UINT taskbarCreated = 0;  // "TaskbarCreated"
  UINT powerCritical = 0;   // "{380F7D96-CE39-48f4-8C6A-775B0749B9BD}"
  UINT launchQvApp = 0;     // "QVAUDWIZARD_MSG_LAUNCH_QVAPP"
};

constexpr UINT WM_AGENT_YOUTUBE_UPLOAD = 0x466;
constexpr UINT WM_AGENT_PHOTO_UPLOAD_STATUS = 0x7F0;
constexpr UINT WM_AGENT_TRAY_MAIN = 1034;
constexpr UINT WM_AGENT_TRAY_EPG = 1036;
constexpr UINT WM_AGENT_VOLUME_CHANGE = 1038;
constexpr UINT WM_AGENT_INTERFACE_CHANGE = 1039;
constexpr UINT WM_AGENT_REMOTE_COMMAND = 0xC500;
constexpr UINT WM_AGENT_HOTKEY = 0xC600;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT ID_AGENT_EXIT = 32771;
constexpr UINT ID_AGENT_VISTAMO = 32772;

class CZMCFrame final : public IPipeServerCallback, public IUploadProgressCallback {
 public:
  // Creates the pipe server, the data folders and language files (unless
  // XP Embedded) and scans the drives; the window comes with Create.
  explicit CZMCFrame(const AgentMessages& messages);
  // Stops the pipe server and removes a hook still installed.
  ~CZMCFrame();
  CZMCFrame(const CZMCFrame&) = delete;
  CZMCFrame& operator=(const CZMCFrame&) = delete;

  // "Lumidisc Tray Icon class", titled "QX Lumidisc agent", never visible;
  // when that class name cannot be registered (another class of the
  // process holds it), the default frame class "AfxFrameOrView". False
  // when the window could not be created.
  bool Create();
  HWND Window() const { return window_; }
  // The class the window was made with, once Create has run.
  const std::u16string& ClassName() const { return class_name_; }
  // The frame of this process, while one exists.
  static CZMCFrame* Current();

  HRESULT CreatePipeServer();
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  int OnCreate();
  void OnDestroy();
  LRESULT HandleRemoteCommand(WPARAM code);
  LRESULT BuildHotkeyText(WPARAM virtualKey);
  static LRESULT LowLevelKeyboardProc(int code, WPARAM wParam, LPARAM lParam);

  bool HasPipeServer() const { return pipe_server_ != nullptr; }
  bool HasRemoteEngine() const { return static_cast<bool>(engine_); }
  bool HasKeyboardHook() const { return hook_ != nullptr; }
  const CSystemTray& MainIcon() const { return tray_main_; }
  const CSystemTray& GuideIcon() const { return tray_epg_; }

  // Nothing in the system fills the hotkey table; tests do.
  void SetHotkeyCommandForTesting(const std::string& keyText, const std::string& command);
  // Tests hand the engine in place of loading it through DllPath.ini.
  using EngineLoader = std::function<HRESULT(IQVRCEngine** engine)>;
  static void SetEngineLoaderForTesting(EngineLoader loader);

  // IPipeServerCallback
  HRESULT FireEvent(int32_t eventId, const void* payload, int32_t length) override;
  HRESULT Dummy() override;
  HRESULT GetDriveInfo(int32_t lDriveNo, int32_t* driveType, BSTR* driveName) override;
  int32_t YouTube_Login(BSTR user, BSTR password) override;
  HRESULT YouTube_Upload(BSTR title, BSTR description, BSTR tag, BSTR category, BSTR privacy,
                         BSTR filePath) override;
  int32_t YouTube_GetUploading() override;
  HRESULT YouTude_GetCategoryCount(int32_t* count) override;
  HRESULT YouTude_GetCategoryID(int32_t nIndex, BSTR* text) override;
  HRESULT YouTude_GetCategoryName(int32_t nIndex, BSTR* text) override;
  HRESULT Picorra_InitUploadToNewAlbumSession(BSTR caption) override;
  HRESULT Picorra_InitUploadToExistingAlbumSession(int32_t lAlbumID) override;
  HRESULT Picorra_GetAuthcode(BSTR* text) override;
  HRESULT Picorra_GetSmartServer(BSTR* text) override;
  HRESULT Picorra_SetAuthcode(BSTR text) override;
  HRESULT Picorra_SetSmartServer(BSTR text) override;
  HRESULT Picorra_Login(BSTR endpoint, BSTR action, BSTR email, BSTR password, BSTR partnerId, BSTR mobileNo,
                        int32_t lSubscriberID, int32_t number, BSTR* authcode) override;
  HRESULT Picorra_GetAlbums(BSTR endpoint, BSTR action, int32_t lAlbumType, int32_t* scratch,
                            int32_t* count) override;
  HRESULT Picorra_GetAlbumByIndex(int32_t lIndex, tagALBUMINFO* album) override;
  HRESULT Picorra_InsertUploadFile(BSTR path) override;
  HRESULT Picorra_StartUpload() override;
  HRESULT SendToFrame(UINT message, WPARAM wParam, LPARAM lParam) override;
  HRESULT GetDiscInfo(int32_t lDriveNo, int32_t* discType) override;
  HRESULT Reserved22() override;
  HRESULT Reserved23() override;

  // IUploadProgressCallback: the video upload's reports, replayed on the
  // window thread. Only the cancel query and the completion do anything.
  void OnResolvingName(const char16_t*) override {}
  void OnNameResolved(const char16_t*) override {}
  void OnConnectingToServer(const char16_t*) override {}
  void OnConnectedToServer(const char16_t*) override {}
  void OnSendingRequest() override {}
  void OnRequestSent(int32_t) override {}
  void OnReceivingResponse() override {}
  void OnResponseReceived(int32_t) override {}
  void OnClosingConnection() override {}
  void OnConnectionClosed() override {}
  void OnUploadFileStart(const char16_t*) override {}
  void OnUploadProgress(const char16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {}
  void OnUploadFileDone(const char16_t*, HRESULT) override {}
  bool IsUploadCancelled() override { return cancel_requested_; }
  void OnUploadReserved() override {}
  void OnBackgroundUploadComplete(HRESULT result) override;

  // The photo thread's status, on the window thread: event 6, and the
  // thread joined once the percent reaches 100.
  LRESULT OnPhotoUploadStatus(int32_t status, int32_t percent);

 private:
  static LRESULT FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static bool RegisterFrameClass(const char16_t* name);
  LRESULT BaseProc(UINT message, WPARAM wParam, LPARAM lParam);
  void OnPowerStatusChange();
  void OnLaunchQvApp(WPARAM drive);
  void OnYouTubeUploadMessage(WPARAM body);
  void StartRemoteEngine();
  void StopRemoteEngine();
  void RemoveKeyboardHook();
  void RemoveMainIcon();
  // Ends both uploads before their state goes: the video upload cancelled
  // and aborted, its worker joined, queued reports freed; the photo thread
  // stopped and joined.
  void StopUploads();

  // The main icon and the programme-guide update icon, with their icon
  // handles; they outlive everything else of the frame.
  CSystemTray tray_main_;
  CSystemTray tray_epg_;
  HICON icon_main_ = nullptr;
  HICON icon_epg_ = nullptr;
  AgentMessages messages_;
  std::u16string class_name_;
  HWND window_ = nullptr;
  lumi::ComPtr<IQVRCEngine> engine_;
  std::unique_ptr<CPipeServer> pipe_server_;
  std::map<std::string, std::string> hotkey_commands_;  // HotkeyCommandMap
  CDllCom engine_holder_;
  CAgentDrives drives_;
  HHOOK hook_ = nullptr;
  // Request bodies handed over by SendToFrame while it waits: the only
  // addresses WM_AGENT_YOUTUBE_UPLOAD may read (the message can also come
  // from any program of the session, with any wParam).
  std::mutex bodies_lock_;
  std::multiset<WPARAM> bodies_;

  // The uploads. The video upload's objects are made and freed on the
  // window thread only.
  CYouTubeClient youtube_;
  CUploadRequest upload_request_;
  int32_t upload_result_[2] = {0, -1};
  std::unique_ptr<CUploadProgressProxyWindow> upload_proxy_;
  std::unique_ptr<CWinInetPost> uploader_;
  std::unique_ptr<CUploadThread> upload_thread_;
  std::atomic<int32_t> uploading_{0};
  std::atomic<bool> cancel_requested_{false};
  CPicorraClient picorra_;
};
