// The listing's items keep their organisation and disc index (the script
// functions show only name and size).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "PyStorvane/storvane.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

// Loads the storage double, fills it through its exported functions, then gives the same library
// path to PyStorvane and checks the items it lists. Loading one path twice in a process yields one
// instance, so what the fixture adds is what a manager from that library reports.
struct StorageDouble {
  void (*reset)(int32_t, int32_t, int32_t);
  void (*add_organization)(const char16_t*, size_t);
  void (*add_entry)(bool, const char16_t*, size_t, const char16_t*, size_t, int64_t, int64_t);
};

class StorvaneListing : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = lumi::test::TestLibDir() + "/StorageManagerDouble.so";
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    // dlsym checks no types, so the signatures in StorageDouble must be kept equal to the double's
    // definitions by hand.
    double_.reset = reinterpret_cast<decltype(double_.reset)>(dlsym(handle_, "StorageDouble_Reset"));
    double_.add_organization =
        reinterpret_cast<decltype(double_.add_organization)>(dlsym(handle_, "StorageDouble_AddOrganization"));
    double_.add_entry = reinterpret_cast<decltype(double_.add_entry)>(dlsym(handle_, "StorageDouble_AddEntry"));
    ASSERT_TRUE(double_.reset && double_.add_organization && double_.add_entry);
    // Globals outlive a test if the library stays loaded, so each test starts by clearing them.
    double_.reset(0, 0, 0);
  }
  void TearDown() override {
    // TearDown runs even after a failed SetUp, when the handle may be null.
    if (handle_) dlclose(handle_);
  }
  void AddOrganization(const std::u16string& id) { double_.add_organization(id.data(), id.size()); }
  void AddDisc(const std::u16string& id, int64_t size) {
    double_.add_entry(false, id.data(), id.size(), u"", 0, 0, size);
  }

  std::string path_;
  void* handle_ = nullptr;
  StorageDouble double_{};
};

TEST_F(StorvaneListing, ItemsKeepTheirOrganisationAndDiscIndex) {
  AddOrganization(u"A");
  // The disc with the empty identifier is expected to be left out of the items but still to use up
  // index 0, so A1 keeps index 1.
  AddDisc(u"", 1);
  AddDisc(u"A1", 0x100000005LL);  // 4 GiB + 5 bytes
  AddOrganization(u"B");
  AddDisc(u"B0", 7);
  PyStorvane storvane(lumi::Utf8ToUtf16(path_).c_str());
  ASSERT_EQ(storvane.SetLocation(u"F:\\"), 1);
  const auto& items = storvane.Items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].sItemName, u"A1");
  EXPECT_EQ(items[0].OrgIndex, 0);
  EXPECT_EQ(items[0].DiscIndex, 1);
  EXPECT_EQ(items[0].nSize, 5);  // the low 32 bits
  EXPECT_EQ(storvane.GetData(0).size, 0x100000005LL);
  EXPECT_EQ(items[1].sItemName, u"B0");
  // Disc indexes start again at 0 in each organisation.
  EXPECT_EQ(items[1].OrgIndex, 1);
  EXPECT_EQ(items[1].DiscIndex, 0);
}

}  // namespace
