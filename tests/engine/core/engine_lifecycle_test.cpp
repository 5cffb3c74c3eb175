// The engine object's tear-down and its null parts: the presenter goes
// while COM is still up, the state file falls back to the temporary folder,
// an engine without any part answers without crashing, the wide registry
// root refuses a text it cannot carry, and the file-system manager is never
// loaded over a handle the engine holds.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "com/com_runtime.h"
#include "core/cmmapi.h"
#include "core/cmmapi_wide_api.h"
#include "core/dx_settings.h"
#include "core/engine_creators.h"
#include "core/engine_helpers.h"
#include "core/engine_module.h"
#include "core/engine_testing.h"
#include "graph/graph_builder.h"
#include "media/control_interfaces.h"
#include "media/filter_graph.h"
#include "media/media_guids.h"
#include "support/test_support.h"
#include "sync/clock.h"
#include "types/hresult.h"
#include "types/text.h"
#include "window/window.h"

namespace {

class EngineLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
  }
  void TearDown() override {
    ResetMMAPISingletonForTesting();
    EngineCreatorTable() = DefaultEngineCreators();
  }
};

// A presenter that notes, when the engine lets it go, whether COM was still
// started on that thread (CoInitialize then answers S_FALSE).
class Presenter : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (--refs == 0) {
      comOnRelease = CoInitialize(nullptr);
      if (SUCCEEDED(comOnRelease)) CoUninitialize();
    }
    return refs;
  }
  ULONG refs = 1;
  HRESULT comOnRelease = E_UNEXPECTED;
};

TEST_F(EngineLifecycle, PresenterIsReleasedBeforeComStops) {
  Presenter presenter;
  // A thread of its own: only the engine starts COM there.
  std::thread([&presenter] {
    CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
    ASSERT_NE(engine, nullptr);
    engine->SetPresenterExtension(&presenter);
    presenter.Release();  // the engine's reference is the last one
    ReleaseMultiMMAPI(engine);
    // COM is balanced: the engine's start is undone.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
  }).join();
  EXPECT_EQ(presenter.refs, 0u);
  EXPECT_EQ(presenter.comOnRelease, S_FALSE);
}

TEST_F(EngineLifecycle, StateFileFallsBackToTheTemporaryFolderAsText) {
  namespace fs = std::filesystem;
  // Application data cannot be made: a file stands where its folder goes.
  const fs::path appData = fs::path(lumi::test::TestRoot()) / "AppData";
  const fs::path moved = fs::path(lumi::test::TestRoot()) / "AppData.moved";
  if (fs::exists(appData)) fs::rename(appData, moved);
  std::ofstream(appData.string()) << "not a folder";
  // A temporary folder whose name is not ASCII.
  const std::string temp = lumi::test::TestRoot() + "/t\xC3\xA9mp \xE6\x97\xA5";
  fs::create_directories(temp);
  const char* oldTemp = std::getenv("TMPDIR");
  const std::string savedTemp = oldTemp ? oldTemp : "";
  setenv("TMPDIR", temp.c_str(), 1);

  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  std::u16string stateFile = engine && engine->stateFile ? engine->stateFile : u"";
  ReleaseMultiMMAPI(engine);

  if (oldTemp) setenv("TMPDIR", savedTemp.c_str(), 1);
  else unsetenv("TMPDIR");
  fs::remove(appData);
  if (fs::exists(moved)) fs::rename(moved, appData);

  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(stateFile, lumi::Utf8ToUtf16(temp) + u"/Mirelon/Kinetra/DVDTitles.bmk");
  EXPECT_TRUE(fs::is_directory(temp + "/Mirelon/Kinetra"));
}

TEST_F(EngineLifecycle, EngineWithoutAnyPartAnswersWithoutCrashing) {
  EngineCreatorTable() = EngineCreators{};  // not even a graph builder
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  MMAPIBase* api = engine;
  EXPECT_FALSE(engine->graphBuilder);

  // Opening: every build routine is missing, and so is the media player.
  engine->requestedKinds = 0x1;
  engine->kindsGiven = 1;
  EXPECT_EQ(api->Open("C:\\Movies\\VIDEO_TS"), E_NOTIMPL);
  engine->mediaPlayerMode = 1;
  engine->requestedKinds = 0x20000;
  engine->kindsGiven = 1;
  EXPECT_EQ(api->Open("C:\\Movies\\a.mp4"), E_NOTIMPL);
  EXPECT_FALSE(engine->mediaPlayerHost);
  SourceKindMask kinds = 7;
  EXPECT_EQ(api->DetectSourceKind("C:\\Movies\\a.mpg", &kinds), E_NOTIMPL);
  EXPECT_EQ(engine->ReloadSettings(), 1);  // no audio decoder control

  int32_t type = -1, state = -1, speed = -1;
  EXPECT_EQ(api->GetMediaType(&type, nullptr), 0);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(api->GetPlayState(1000, &state, &speed), 1);
  EXPECT_EQ(api->PlayTitle(0), E_FAIL);
  EXPECT_EQ(api->PlayTitle(1), E_NOTIMPL);
  EXPECT_EQ(api->Stop(), 0);
  EXPECT_EQ(api->Run(), 0);
  EXPECT_EQ(api->Pause(), 0);
  EXPECT_EQ(api->Play(), 0);
  EXPECT_EQ(engine->MuteForTrick(1), E_NOINTERFACE);
  POINT point{1, 2};
  EXPECT_EQ(engine->GetPositionInfo(&point), E_NOTIMPL);
  EXPECT_EQ(point.x, 1);
  EXPECT_EQ(api->SelectSecondSubpicture(1, 1), E_NOTIMPL);
  uint32_t count = 0, current = 0;
  BOOL disabled = FALSE;
  EXPECT_EQ(api->GetSecondSubpicture(&count, &current, &disabled), E_NOTIMPL);
  EXPECT_EQ(api->SelectSubpicture(1, 1), E_FAIL);
  uint8_t record[8] = {};
  EXPECT_EQ(api->GetCurrentSubpictureAttributes(record), E_NOTIMPL);
  EXPECT_EQ(api->GetMenuLanguageCount(), 0);
  EXPECT_EQ(api->GetUserOperations(), 47);  // the null pair's navigator value before any lookup

  for (int32_t id = -1; id <= 40; ++id) {
    void* part = api->GetInterface(id);
    const bool always = id == MMIF_MEDIA_CONTROL || id == MMIF_MEDIA_INFO || id == MMIF_WIDE_API ||
                        id == MMIF_TIME_RANGES || id == MMIF_TIME_RANGE_INFO;
    EXPECT_EQ(part != nullptr, always) << id;
  }
  // The message window's requests skip the missing builder.
  SendMessageA(engine->messageWindow, WM_ENGINE_REQUEST, 0, 0);
  SendMessageA(engine->messageWindow, WM_ENGINE_REQUEST, 1, 0);
  EXPECT_EQ(api->Close(), 0);
  EXPECT_EQ(api->Close(), 0);
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineLifecycle, WideRegistryRootRefusesTextItCannotCarry) {
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  const std::string before = GetSettingsRegistryRoot();
  const char16_t lone[] = {u'S', 0xD800, u'x', 0};
  EXPECT_EQ(engine->wideApi->SetRegistryBase(SysAllocString(lone)), E_POINTER);
  EXPECT_EQ(GetSettingsRegistryRoot(), before);
  // Text outside ASCII that converts is taken as it is.
  EXPECT_EQ(engine->wideApi->SetRegistryBase(SysAllocString(u"SOFTWARE\\Mirelon\\K\u00E9")), S_OK);
  EXPECT_EQ(GetSettingsRegistryRoot(), "SOFTWARE\\Mirelon\\K\xC3\xA9");
  EXPECT_EQ(engine->wideApi->SetRegistryBase(SysAllocString(lumi::Utf8ToUtf16(before).c_str())), S_OK);
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineLifecycle, FileSystemManagerIsNeverLoadedOverAHeldHandle) {
  const std::string module = TEST_DORVANE_DIR "/Dorvane.so";
  SetEngineModulePathForTesting(TEST_DORVANE_DIR "/Playvex.so");
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  IUnknown* extension = nullptr;
  ASSERT_EQ(engine->QueryExtension(&extension), S_OK);  // the engine keeps the reference
  // As after a class factory that made nothing: the module is held, the
  // extension is not.
  std::exchange(engine->extension, nullptr)->Release();
  HMODULE held = engine->fileSystemManagerModule;
  ASSERT_EQ(engine->QueryExtension(&extension), S_OK);
  EXPECT_EQ(engine->fileSystemManagerModule, held);
  ReleaseMultiMMAPI(engine);
  SetEngineModulePathForTesting("");
  // The engine's one FreeLibrary balanced its one load.
  void* still = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr);
  if (still) dlclose(still);
}

TEST_F(EngineLifecycle, DefaultTableReachesTheGraphLayerSteps) {
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  TQVGraphBuilder* builder = engine->graphBuilder.get();
  ASSERT_NE(builder, nullptr);
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&builder->graphBuilder)),
            S_OK);
  IMediaControl* control = nullptr;
  ASSERT_EQ(builder->graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  engine->graphMediaControl = control;  // the open step's reference
  // The message window's run request reaches the graph through the
  // builder's utility object.
  SendMessageA(engine->messageWindow, WM_ENGINE_REQUEST, 0, 0);
  OAFilterState state = State_Stopped;
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Running);
  // Close lets the builder release its graph.
  control->AddRef();
  EXPECT_EQ(engine->Close(), 0);
  EXPECT_EQ(builder->graphBuilder, nullptr);
  EXPECT_EQ(engine->graphMediaControl, nullptr);
  control->GetState(0, &state);
  EXPECT_EQ(state, State_Stopped);
  control->Release();
  ReleaseMultiMMAPI(engine);
}

TEST_F(EngineLifecycle, VersionIsTheOneTheBuildDeclaresElse50) {
  const std::string declared = LUMI_TEST_PROJECT_VERSION ".0";
  // The staged library and the program holding the engine's code both carry it.
  for (const std::string& file : {lumi::test::StageDir() + "/Playvex.so", EngineModulePath()}) {
    uint32_t words[2] = {7, 7};
    const lumi::BStr text = GetFileVersionText(SysAllocString(lumi::Utf8ToUtf16(file).c_str()), words);
    EXPECT_EQ(lumi::Utf16ToUtf8(text.Str()), declared) << file;
    // Most significant word: the first two numbers; least: the other two.
    unsigned a = 0, b = 0, c = 0, d = 0;
    ASSERT_EQ(std::sscanf(declared.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4);
    EXPECT_EQ(words[1], a << 16 | b) << file;
    EXPECT_EQ(words[0], c << 16 | d) << file;
    EXPECT_EQ(GetFileVersion64(SysAllocString(lumi::Utf8ToUtf16(file).c_str())),
              uint64_t{a << 16 | b} << 32 | (c << 16 | d));
  }
  // A file that is no module, or none at all, declares nothing; the version
  // record then says "5.0.0000".
  const std::string plain = lumi::test::TestRoot() + "/Playvex.so";
  std::ofstream(plain) << "\x7F" "ELF but not really";
  for (const std::string& file : {plain, lumi::test::TestRoot() + "/missing.so"}) {
    uint32_t words[2] = {7, 7};
    EXPECT_EQ(GetFileVersionText(SysAllocString(lumi::Utf8ToUtf16(file).c_str()), words).Length(), 0u) << file;
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
  }
  SetEngineModulePathForTesting(plain);
  CMMAPI* engine = EngineFromPrimary(GetMultiMMAPI());
  ASSERT_NE(engine, nullptr);
  uint8_t record[84];
  std::fill(record, record + sizeof record, 0xCC);
  EXPECT_EQ(engine->GetVersionInfo(record), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 52), "5.0.0000");
  EXPECT_EQ(record[61], 0xCC);
  ReleaseMultiMMAPI(engine);
  SetEngineModulePathForTesting("");
}

TEST_F(EngineLifecycle, ComLeftAsFoundWhenItCannotStart) {
  std::thread([] {
    // Another apartment model already runs here: both of the engine's
    // attempts fail, and the engine must not undo the thread's own start.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    lumi::ScopedVirtualClock clock;
    EXPECT_EQ(GetMultiMMAPI(), nullptr);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);  // still started, once
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK);  // now stopped: a new start of any model
    CoUninitialize();
  }).join();
}

}  // namespace
