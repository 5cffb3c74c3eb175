// The engine object's construction, destruction, exports and hidden
// message window.
#include "core/cmmapi.h"

#include <cstring>
#include <new>

#include "com/com_runtime.h"
#include "core/cmmapi_wide_api.h"
#include "core/engine_helpers.h"
#include "core/engine_testing.h"
#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "media/control_interfaces.h"
#include "media/dvd_interfaces.h"
#include "media/filter_interfaces.h"
#include "paths/paths.h"
#include "sync/clock.h"
#include "types/hresult.h"
#include "types/text.h"

namespace {

// Creates and destroys the engine, either as one counted shared object or as separate ones. Create
// returns a fully constructed engine or null: the constructor starts COM, prepares the state path
// and hidden window, then makes the parts from the creator table. The destructor closes playback,
// drops the parts and then the window, and leaves COM last but for two strings. The window finds
// its engine through its user data and turns request messages into run or pause. The singleton and
// its count are plain variables without a lock, so callers must serialise their use.
CMMAPI* g_singleton = nullptr;
// Counts GetMMAPI calls less ReleaseMMAPI calls, including calls that returned null.
int32_t g_singletonCount = 0;
HRESULT (*g_coInitialize)(void*) = nullptr;

// With no replacement set this is the real CoInitialize, which works per thread.
HRESULT EngineCoInitialize() { return g_coInitialize ? g_coInitialize(nullptr) : CoInitialize(nullptr); }

constexpr const char* kProductKey = "SOFTWARE\\Mirelon\\Kinetra";
constexpr const char* kDialogClass = "PlayvexEngineDialog";
constexpr const char* kButtonClass = "PlayvexEngineButton";

LRESULT CALLBACK_ButtonProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // EngineDialogProc answers 0 to messages it does not know, and 0 for WM_NCCREATE would make
  // CreateWindowExA fail. The creation and destruction messages therefore take the default path.
  if (message == WM_NCCREATE || message == WM_CREATE || message == WM_NCDESTROY || message == WM_DESTROY)
    return DefWindowProcA(window, message, wparam, lparam);
  return CMMAPI::EngineDialogProc(window, message, wparam, lparam);
}

// The template-102 dialog: caption "Dialog", OK (1) and Cancel (2), hidden.
HWND CreateEngineDialog(CMMAPI* engine) {
  // Runs once per process, because registering the same class name again would fail. The result is
  // kept, so after a failure later engines get no window either.
  static const bool registered = [] {
    WNDCLASSA dialog{};
    dialog.lpfnWndProc = &DialogWindowProc;
    dialog.lpszClassName = kDialogClass;
    WNDCLASSA button{};
    button.lpfnWndProc = &CALLBACK_ButtonProc;
    button.lpszClassName = kButtonClass;
    return RegisterClassA(&dialog) != 0 && RegisterClassA(&button) != 0;
  }();
  if (!registered) return nullptr;
  // Without WS_VISIBLE the window starts hidden. A null result does not stop the engine's
  // construction; messageWindow just stays null.
  HWND dialog = CreateWindowExA(0, kDialogClass, "Dialog", WS_POPUP | WS_CAPTION, 0, 0, 186, 95, nullptr, nullptr,
                                EngineModuleHandle(), nullptr);
  if (!dialog) return nullptr;
  // The window finds its engine here, never through a message's lParam.
  SetWindowLongPtrA(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
  CreateWindowExA(0, kButtonClass, "OK", 0, 129, 7, 50, 14, dialog, reinterpret_cast<HMENU>(1), nullptr, nullptr);
  CreateWindowExA(0, kButtonClass, "Cancel", 0, 129, 24, 50, 14, dialog, reinterpret_cast<HMENU>(2), nullptr,
                  nullptr);
  return dialog;
}

}  // namespace

// --- test seams -------------------------------------------------------------

void SetEngineCoInitializeForTesting(HRESULT (*co_initialize)(void*)) { g_coInitialize = co_initialize; }

void ResetMMAPISingletonForTesting() {
  // Ignores the count, so pointers handed out earlier are dead afterwards.
  delete std::exchange(g_singleton, nullptr);
  g_singletonCount = 0;
}
CMMAPI* MMAPISingletonForTesting() { return g_singleton; }
int32_t MMAPISingletonCountForTesting() { return g_singletonCount; }

// --- exports ----------------------------------------------------------------

PLAYVEX_API MMAPIBase* GetMMAPI() {
  if (!g_singleton) {
    // Clears what failed or surplus calls left behind. If a first call gets null the count is
    // still 1; the next call starts again at 0 and ends at 1.
    g_singletonCount = 0;
    g_singleton = CMMAPI::Create();
  }
  ++g_singletonCount;
  return g_singleton;
}

// Leaves the singleton and its count alone; each object needs its own ReleaseMultiMMAPI.
PLAYVEX_API MMAPIBase* GetMultiMMAPI() { return CMMAPI::Create(); }

PLAYVEX_API int32_t ReleaseMMAPI() {
  --g_singletonCount;
  // Two GetMMAPI calls need two releases: the count goes 2, 1, 0 and only the last one deletes.
  // The pointer is cleared before the destructor runs. A surplus release takes the count to -1 and
  // deletes nothing.
  if (g_singletonCount == 0 && g_singleton) delete std::exchange(g_singleton, nullptr);
  return 1;
}

PLAYVEX_API int32_t ReleaseMultiMMAPI(MMAPIBase* engine) {
  // Null is harmless. The shared engine must not come in here, since g_singleton would go on
  // pointing at it.
  delete engine;
  return 1;
}

PLAYVEX_API uint32_t GetMMAPIVersion() { return MMAPI_VERSION; }

// --- construction and destruction ---------------------------------------------

CMMAPI* CMMAPI::Create() {
  try {
    auto engine = std::make_unique<CMMAPI>();
    // An engine whose constructor returned early is destroyed here by the unique_ptr; its flags
    // make the destructor skip Close and CoUninitialize.
    return engine->constructed() ? engine.release() : nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CMMAPI::CMMAPI() {
  HRESULT hr = EngineCoInitialize();
  if (FAILED(hr)) {
    // One retry after a second, during which the caller is blocked.
    lumi::CurrentClock().SleepMs(1000);
    hr = EngineCoInitialize();
    if (FAILED(hr)) return;  // nothing made; Create() hands out null
  }
  // S_FALSE, meaning COM was already up on this thread, passes as success too and likewise needs
  // its matching CoUninitialize.
  comInitialised_ = true;

  LoadFilterClsids();
  // The result is not looked at: without memory the engine is still built, with a null stateFile.
  InitBookmarkPath();
  // Writes only under an existing key, so a machine without it does not gain one.
  if (RegKeyExists(HKEY_CURRENT_USER, kProductKey)) RegWriteDword(HKEY_CURRENT_USER, kProductKey, "GlintorHDDVD", 0);
  messageWindow = CreateEngineDialog(this);

  const EngineCreators& table = EngineCreatorTable();
  // Each part receives the engine while it is still being built. A part's constructor may rely
  // only on members set above its own line.
  graphBuilder = table.graphBuilder.Make(this);
  navigationFacet = table.navigationFacet.Make(this);
  videoFacet = table.videoFacet.Make(this);
  audioControl = table.audioControl.Make(this);
  // A failed allocation leaves the part null instead of throwing, and construction goes on, so
  // constructed_ does not promise that every part exists.
  mediaControl.reset(new (std::nothrow) CNullMediaControl(this));
  mediaInfo.reset(new (std::nothrow) CNullMediaInfo(this));
  decoderFacet = table.decoderFacet.Make(this);
  decoderFacet2 = table.decoderFacet2.Make(this);
  decoderFacet3 = table.decoderFacet3.Make(this);
  eventFacet = table.eventFacet.Make(this);
  bookmarkList = table.bookmarkList.Make(this);
  wideApi = OwnedPart<CMMAPIWideApi>(new (std::nothrow) CMMAPIWideApi(this), [](CMMAPIWideApi* api) { delete api; });
  extensionFacet = table.extensionFacet.Make(this);
  componentFacet = table.componentFacet.Make(this);
  audioCaptureGraph = table.audioCaptureGraph.Make(this);
  sourceFacet = table.sourceFacet.Make(this);
  brightnessFacet = table.brightnessFacet.Make(this);
  discInfoFacet = table.discInfoFacet.Make(this);
  audioFacet = table.audioFacet.Make(this);
  propertyFacet2 = table.propertyFacet2.Make(this);
  propertyFacet = table.propertyFacet.Make(this);
  propertyFacet3 = table.propertyFacet3.Make(this);
  constructed_ = true;
}

CMMAPI::~CMMAPI() {
  // Goes before Close and through its creator's own destroy function; both pointers are cleared so
  // that nothing later reaches the dead object.
  if (timelinePlayerObject) {
    const TimelinePlayerCreator& player = EngineCreatorTable().timelinePlayer;
    if (player.destroy) player.destroy(timelinePlayerObject);
    timelinePlayerObject = nullptr;
    timelinePlayer = nullptr;
  }
  if (constructed_) {
    // Destructors are noexcept by default, so an escaping exception would end the process.
    try {
      Close();
    } catch (...) {
      // Close never throws out of the destructor; the parts go below anyway.
    }
  }
  // The parts are reset by hand because members are otherwise destroyed only after this body, when
  // CoUninitialize has already run.
  propertyFacet.reset();
  propertyFacet2.reset();
  audioFacet.reset();
  discInfoFacet.reset();
  brightnessFacet.reset();
  sourceFacet.reset();
  audioCaptureGraph.reset();
  componentFacet.reset();
  extensionFacet.reset();
  wideApi.reset();
  bookmarkList.reset();
  decoderFacet3.reset();
  navigationFacet.reset();
  videoFacet.reset();
  audioControl.reset();
  mediaControl.reset();
  mediaInfo.reset();
  decoderFacet.reset();
  decoderFacet2.reset();
  eventFacet.reset();
  mediaPlayerHost.reset();
  // Kept until the facets above are gone; only propertyFacet3 goes after it.
  graphBuilder.reset();
  propertyFacet3.reset();
  // DestroyWindow works only on the thread that created the window, and CoUninitialize must match
  // its thread too, so delete the engine where it was made.
  if (messageWindow) DestroyWindow(std::exchange(messageWindow, nullptr));
  contentFilter.reset();
  if (extension) std::exchange(extension, nullptr)->Release();
  if (fileSystemManagerModule) FreeLibrary(std::exchange(fileSystemManagerModule, nullptr));
  // The presenter is a COM object: release it while COM is still up.
  if (presenterExtension) std::exchange(presenterExtension, nullptr)->Release();
  if (comInitialised_) CoUninitialize();
  // SysFreeString needs no running COM and accepts null.
  SysFreeString(std::exchange(displayAdapterDescription, nullptr));
  SysFreeString(std::exchange(stateFile, nullptr));
}

// The default state file: "Mirelon\Kinetra" under the user's application
// data, else under the temporary folder; the folder is made.
HRESULT CMMAPI::InitBookmarkPath() {
  const std::string path = UserKinetraFolder() + "/DVDTitles.bmk";
  // Folder names are UTF-8 on disk; widen them as text, not byte by byte.
  const std::u16string wide = lumi::Utf8ToUtf16(path);
  // The old string is freed only after the new one is allocated, so a repeated call does not leak.
  // On failure stateFile is null and the old path is gone.
  SysFreeString(std::exchange(stateFile, SysAllocString(wide.c_str())));
  return stateFile ? S_OK : E_OUTOFMEMORY;
}

// --- message window -------------------------------------------------------------

INT_PTR CMMAPI::EngineDialogProc(HWND window, UINT message, WPARAM wparam, LPARAM /*lparam*/) {
  if (message == WM_COMMAND) {
    // The low word of wparam is the control's id and the high word the notification, so 1 means id
    // 1 with code 0, a click.
    if (wparam == 1) ShowWindow(window, SW_HIDE);  // the OK button
    return 0;
  }
  if (message != WM_ENGINE_REQUEST) return 0;
  auto* engine = reinterpret_cast<CMMAPI*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Null for messages that arrive before CreateEngineDialog has stored the pointer.
  if (!engine) return 0;
  if (wparam == 0) {
    int32_t state = 0;
    // The result is ignored: if the call fails without writing, state stays 0, which is
    // State_Stopped, and the graph is run.
    engine->GetPlayState(1000, &state, nullptr);
    const GraphBuilderOps& ops = EngineCreatorTable().builderOps;
    if (state != State_Running && engine->graphBuilder && ops.runGraph) ops.runGraph(engine->graphBuilder.get());
  } else if (wparam == 1) {
    engine->Pause();
  }
  return 0;
}
