// The disc-information facet over copies of the test module beside a test
// engine: queries, the metadata item, modules that appear later, teardown.
#include <filesystem>

#include "com/com_runtime.h"
#include "control_fixture.h"
#include "core/disc_info_facet.h"
#include "core/engine_module.h"
#include "support/test_support.h"
#include "paths/paths.h"

namespace controltest {
namespace {

class DiscInfoFacetTest : public EngineOnGraph {
 protected:
  void SetUp() override {
    EngineOnGraph::SetUp();
    folder = lumi::test::MakeTempDir("discinfo");
    SetEngineModulePathForTesting(folder + "/Playvex.so");
  }
  void TearDown() override {
    engine->discInfoFacet.reset();
    for (HMODULE m : held) FreeLibrary(m);
    SetEngineModulePathForTesting("");
    EngineOnGraph::TearDown();
  }
  DiscInfoFacet* facet() const { return static_cast<DiscInfoFacet*>(engine->GetInterface(MMIF_DISC_INFO)); }
  // Copies the test module beside the engine as `name` and holds it open,
  // so its log survives the facet's unload.
  HMODULE Install(const std::string& name) {
    const std::string dir = lumi::test::TestLibDir().empty()
                                ? lumi::DirectoryOf(lumi::DirectoryOf(lumi::ProgramPath())) + "/lib"
                                : lumi::test::TestLibDir();
    std::filesystem::copy_file(dir + "/disc_info_module.so", folder + "/" + name + ".so");
    HMODULE m = LoadLibraryA((folder + "/" + name + ".so").c_str());
    EXPECT_NE(m, nullptr);
    held.push_back(m);
    return m;
  }
  static std::string Log(HMODULE m) {
    auto log = reinterpret_cast<const char* (*)()>(GetProcAddress(m, "TestLog"));
    return log ? log() : "";
  }
  std::string folder;
  std::vector<HMODULE> held;
};

TEST_F(DiscInfoFacetTest, QueriesPassTheirIdIndexAndSize) {
  HMODULE m = Install("QVDiscInfo");
  uint8_t buffer[16] = {};
  EXPECT_EQ(facet()->Query202(0x10005, buffer), S_OK);
  EXPECT_EQ(facet()->Query104(0x10005, buffer), S_OK);
  EXPECT_EQ(facet()->QueryDiscId(buffer), S_OK);
  EXPECT_EQ(buffer[15], 0x5A);
  EXPECT_EQ(facet()->DiscInfoCall4(9), S_OK);
  // Loaded once; the engine's extension goes to method 3 when it has one.
  std::string log = Log(m);
  const std::string queries = "info 6 514 5 4;info 6 260 65541 4;info 6 1 0 16;info 4 9;";
  ASSERT_GE(log.size(), queries.size());
  EXPECT_EQ(log.substr(log.size() - queries.size()), queries);
}

TEST_F(DiscInfoFacetTest, MissingModuleFailsUntilItAppears) {
  uintptr_t out = 0;
  EXPECT_EQ(facet()->StorageGetOrganizationCount(reinterpret_cast<uintptr_t>(&out)), E_FAIL);
  EXPECT_EQ(facet()->StorageSetFolder(1), E_FAIL);
  EXPECT_EQ(facet()->DiscInfoCall5(), E_FAIL);
  HMODULE m = Install("QVBUMgr");
  EXPECT_EQ(facet()->StorageSetFolder(7), S_OK);
  EXPECT_EQ(facet()->StorageCall13(1, 2, 3), S_OK);
  EXPECT_EQ(Log(m), "store 3 7;store 13 1 2 3;");
}

TEST_F(DiscInfoFacetTest, FirstMetaItemInATaskBlock) {
  HMODULE m = Install("QVBDMetaInfo");
  auto setItems = reinterpret_cast<void (*)(int32_t)>(GetProcAddress(m, "TestSetMetaItems"));
  ASSERT_NE(setItems, nullptr);
  setItems(0);
  void* data = reinterpret_cast<void*>(0x1);
  uint32_t size = 77;
  EXPECT_EQ(facet()->GetFirstMetaItem(&data, &size), E_FAIL);
  EXPECT_EQ(data, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(size, 77u);
  setItems(2);
  data = CoTaskMemAlloc(8);  // an earlier block, freed when replaced
  EXPECT_EQ(facet()->GetFirstMetaItem(&data, &size), S_OK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 10u);
  EXPECT_STREQ(static_cast<const char*>(data), "meta-data");
  CoTaskMemFree(data);
  setItems(-1);
  int32_t count = 5;
  EXPECT_EQ(facet()->GetMetaItemCount(&count), E_FAIL);
  EXPECT_EQ(count, -1);
}

// With the file-system manager beside the engine, both modules are handed
// the engine's extension; the engine keeps the one reference it holds, so
// its own release at teardown is the last.
TEST_F(DiscInfoFacetTest, ModulesGetTheEnginesExtensionWithoutTakingItsReference) {
  std::filesystem::create_symlink(TEST_DORVANE_DIR "/Dorvane.so", folder + "/Dorvane.so");
  HMODULE info = Install("QVDiscInfo");
  HMODULE meta = Install("QVBDMetaInfo");
  EXPECT_EQ(facet()->DiscInfoCall5(), S_OK);
  ASSERT_NE(engine->extension, nullptr);
  auto refs = reinterpret_cast<unsigned (*)()>(GetProcAddress(engine->fileSystemManagerModule, "TestExtensionRefs"));
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(refs(), 1u);
  EXPECT_EQ(facet()->MetaCall6(), S_OK);
  EXPECT_EQ(refs(), 1u);
  EXPECT_EQ(facet()->DiscInfoCall5(), S_OK);  // loaded once: nothing handed again
  EXPECT_EQ(refs(), 1u);
  EXPECT_EQ(Log(info), "info 3 ext;info 5;info 5;");
  EXPECT_EQ(Log(meta), "release factory;meta 10 ext;meta 6;");
}

TEST_F(DiscInfoFacetTest, TeardownReleasesInItsOrder) {
  HMODULE info = Install("QVDiscInfo");
  HMODULE meta = Install("QVBDMetaInfo");
  HMODULE store = Install("QVBUMgr");
  EXPECT_EQ(facet()->DiscInfoCall5(), S_OK);
  EXPECT_EQ(facet()->MetaCall6(), S_OK);
  EXPECT_EQ(facet()->StorageSetFolder(1), S_OK);
  for (HMODULE m : {info, meta, store}) reinterpret_cast<void (*)()>(GetProcAddress(m, "TestClearLog"))();
  engine->discInfoFacet.reset();
  EXPECT_EQ(Log(info), "release info;");
  EXPECT_EQ(Log(meta), "meta 11;release meta;");
  EXPECT_EQ(Log(store), "release store;");
}

}  // namespace
}  // namespace controltest
