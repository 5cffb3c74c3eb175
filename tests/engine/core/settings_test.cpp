/*
 * Exercises how a setting is found: first in a store file beside the engine, then in the user's
 * registry key, then in the machine's, and last in the caller's default. The fixture points the
 * engine at a new temporary directory and sets the registry root, so tests can write at any of
 * these levels and read back through GetDXSetting. A store file has to be loaded with Reload or
 * ReloadFrom after it is written. Further tests cover the registry helpers, the renderer choice
 * and the store object itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "core/dx_settings.h"
#include "core/engine_guids.h"
#include "core/engine_module.h"
#include "core/mass_storage.h"
#include "core/registry_helpers.h"
#include "core/filter_catalogue.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

const char* const kRoot = "SOFTWARE\\Mirelon\\Kinetra";

// Returns the marker 0xDEAD when the value is missing, since a failed read leaves v alone. Tests
// compare with it to show that nothing was written.
int32_t UserDword(const std::string& key, const char* name) {
  DWORD v = 0xDEAD;
  lumi::RegReadDword(HKEY_CURRENT_USER, key, name, v);
  return static_cast<int32_t>(v);
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lumi::test::MakeTempDir("engine");
    // Only the directory part matters here: store files written to dir_ then lie beside the
    // engine.
    SetEngineModulePathForTesting(dir_ + "/Playvex.so");
    ASSERT_EQ(SetSettingsRegistryRoot(kRoot), S_OK);
  }
  void TearDown() override {
    // The root is shared by the whole process, and some tests replace it, so it is put back for
    // the next one.
    SetSettingsRegistryRoot(kRoot);
    SetEngineModulePathForTesting("");
  }
  // QVAud.dat beside the engine holding the given setting.
  void WriteStore(const std::string& file, const char* name, int32_t value) {
    // The store is keyed by GUID, so the name must be one that LookupId knows. A failed ASSERT
    // returns from this helper, not from the test that called it.
    lumi::ComPtr<IMassStorage> store;
    ASSERT_EQ(CreateMassStorage(store.ReleaseAndGetAddressOf()), S_OK);
    GUID id;
    ASSERT_EQ(DXSettingsStore::LookupId(name, &id), S_OK);
    ASSERT_EQ(store->PutValue(&id, value), S_OK);
    ASSERT_EQ(store->Save(lumi::Utf8ToUtf16(file).c_str()), S_OK);
  }
  std::string dir_;
};

TEST_F(SettingsTest, LookupOrderStoreUserMachineDefault) {
  WriteStore(dir_ + "/QVAud.dat", "HDD_Rate", 7);
  ASSERT_EQ(GetDXSettingsStore().Reload(), S_OK);
  // The same name gets 7 in the store and 3 in the user key, so the result tells which source won.
  RegWriteDword(HKEY_CURRENT_USER, kRoot, "HDD_Rate", 3);
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_Both", 2);
  RegWriteDword(HKEY_CURRENT_USER, kRoot, "DX_Both", 1);
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_MachineOnly", 2);
  // A string value is read as raw bytes into a 32-bit number, lowest byte first. "12" is 0x31,
  // 0x32 and a closing 0x00, which leaves the top byte of the default in place: 0x7F7F7F7F becomes
  // 0x7F003231. "hello" gives 0x68, 0x65, 0x6C, 0x6C, hence 0x6C6C6568.
  RegWriteString(HKEY_CURRENT_USER, kRoot, "DX_Short", "12");
  RegWriteString(HKEY_CURRENT_USER, kRoot, "DX_Long", "hello");
  // A store name without a stored value goes on to the registry.
  RegWriteDword(HKEY_CURRENT_USER, kRoot, "DSAUREN", 4);

  const struct {
    const char* name;
    int32_t fallback;
    int32_t expected;
  } cases[] = {
      {"HDD_Rate", 0, 7},                   // the store wins over HKCU
      {"DX_Both", 0, 1},                    // HKCU before HKLM
      {"DX_MachineOnly", 0, 2},
      {"DX_Missing", 42, 42},               // the default
      {"DSAUREN", 0, 4},
      {"DX_Short", 0x7F7F7F7F, 0x7F003231},  // "12" and NUL replace the low three bytes
      {"DX_Long", 0, 0x6C6C6568},           // first four bytes of "hello"
  };
  for (const auto& c : cases) EXPECT_EQ(GetDXSetting(c.name, c.fallback), c.expected) << c.name;

  // This form looks in the one hive it is given and answers 0 when the value is not there. The
  // store still comes first: HDD_Rate gives 7 although the machine key was never given it.
  EXPECT_EQ(GetDXSettingFrom(HKEY_LOCAL_MACHINE, "DX_Both"), 2);  // ignores the user value
  EXPECT_EQ(GetDXSettingFrom(HKEY_CURRENT_USER, "DX_MachineOnly"), 0);
  EXPECT_EQ(GetDXSettingFrom(HKEY_CLASSES_ROOT, "DX_Both"), 0);
  EXPECT_EQ(GetDXSettingFrom(HKEY_LOCAL_MACHINE, "HDD_Rate"), 7);
}

TEST_F(SettingsTest, ReplacedRootIsUsedByTheNextLookup) {
  const char* other = "SOFTWARE\\Other\\Player";
  RegWriteDword(HKEY_CURRENT_USER, other, "DX_Only", 9);
  RegWriteDword(HKEY_LOCAL_MACHINE, other, "DX_EnableQVSubTitle", 6);
  RegWriteDword(HKEY_LOCAL_MACHINE, other, "DX_VMR_SetMixingPrefs9", 8);
  // The miss under the old root is asked for on purpose. After the switch the same name must give
  // 9, so the earlier answer may not be reused.
  EXPECT_EQ(GetDXSetting("DX_Only", 0), 0);
  ASSERT_EQ(SetRegistryBase(other), S_OK);
  EXPECT_EQ(GetSettingsRegistryRoot(), other);
  EXPECT_EQ(GetDXSetting("DX_Only", 0), 9);
  EXPECT_EQ(UserDword(other, "DX_VideoRendererType"), 5);  // Vista by default
  EXPECT_EQ(UserDword(other, "DX_Notify_WM_Size"), 1);
  // SetRegistryBase copies these values from the machine key to the user key, so the user key now
  // holds the 6 and 8 written above.
  EXPECT_EQ(UserDword(other, "DX_EnableQVSubTitle"), 6);
  EXPECT_EQ(UserDword(other, "DX_VMR_SetMixingPrefs9"), 8);
  EXPECT_EQ(UserDword(other, "DX_EnableQVAudSPA"), 0xDEAD);  // no machine value, nothing copied
  // The chosen root is also put into the process environment, where it can be read without going
  // through the settings code.
  EXPECT_STREQ(getenv("GlintorRKeyLM"), "1");
  EXPECT_STREQ(getenv("GlintorRKeyBase"), other);
  EXPECT_STREQ(getenv("HDDVDNAV_REGBASE"), other);

  // The version is looked up while SetRegistryBase runs, so the variable is needed just for that
  // call. With 5.1 the renderer type written is 3 in place of 5.
  setenv("LUMIDISC_OS_VERSION", "5.1", 1);
  ASSERT_EQ(SetRegistryBase(kRoot), S_OK);
  unsetenv("LUMIDISC_OS_VERSION");
  EXPECT_EQ(UserDword(kRoot, "DX_VideoRendererType"), 3);
}

// Runs the registry tool as another process would.
void Lumireg(const std::string& args) { lumi::test::CommandOutput("'" + lumi::test::StageDir() + "/lumireg' " + args); }

TEST_F(SettingsTest, ReadSettingsFollowEveryLaterWriteOfAnyProcess) {
  // The single quotes keep the shell from treating the backslashes in the key as escapes.
  const std::string user_key = std::string("'HKCU\\") + kRoot + "'";
  RegWriteDword(HKEY_LOCAL_MACHINE, kRoot, "DX_KeptLater", 1);
  EXPECT_EQ(GetDXSetting("DX_KeptLater", 0), 1);
  // Reads twice so that an answer is already kept when the value changes. The results then go 1, 2
  // after a user write, 3 after another process writes, and back to 1 once the user value is
  // deleted.
  EXPECT_EQ(GetDXSetting("DX_KeptLater", 0), 1);
  RegWriteDword(HKEY_CURRENT_USER, kRoot, "DX_KeptLater", 2);  // the user value now comes first
  EXPECT_EQ(GetDXSetting("DX_KeptLater", 0), 2);
  Lumireg("set " + user_key + " DX_KeptLater REG_DWORD 3");
  EXPECT_EQ(GetDXSetting("DX_KeptLater", 0), 3);
  Lumireg("delete " + user_key + " DX_KeptLater");
  EXPECT_EQ(GetDXSetting("DX_KeptLater", 0), 1);

  // A kept answer holds its own copy of the name: a caller's buffer reused
  // for another name finds that name's answer, not the one kept before.
  char reused[] = "DX_KeptLater";
  EXPECT_EQ(GetDXSetting(reused, 0), 1);
  // Same buffer, same length, one letter different: a comparison by address would wrongly return
  // the kept 1 instead of the default 5.
  reused[std::strlen(reused) - 1] = 'x';  // "DX_KeptLatex", never written
  EXPECT_EQ(GetDXSetting(reused, 5), 5);
  EXPECT_EQ(GetDXSetting("DX_KeptLater", 0), 1);

  // A setting found nowhere, then written; a short value read twice keeps
  // each caller's own high bytes.
  EXPECT_EQ(GetDXSetting("DX_KeptShort", 42), 42);
  Lumireg("set " + user_key + " DX_KeptShort REG_SZ 12");
  EXPECT_EQ(GetDXSetting("DX_KeptShort", 0x7F7F7F7F), 0x7F003231);
  // The stored text is the same but the default differs, so the top byte must come from this call:
  // 0x01010101 gives 0x01003231. Keeping the finished number from the previous read would return
  // 0x7F003231.
  EXPECT_EQ(GetDXSetting("DX_KeptShort", 0x01010101), 0x01003231);

  // Class names read for filters follow their key as well.
  const GUID clsid = {0x5A1B2C3D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
  const std::string class_key = "CLSID\\" + lumi::GuidToString(clsid);
  char16_t name[64] = {};
  EXPECT_EQ(GetFilterFriendlyName(clsid, name, 64), E_FAIL);
  lumi::RegWriteString(HKEY_CLASSES_ROOT, class_key, "", "First Name");
  ASSERT_EQ(GetFilterFriendlyName(clsid, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"First Name");
  // Another process changes the name after it was read once, and the next call must return the new
  // one.
  Lumireg("set 'HKCR\\" + class_key + "' @ REG_SZ 'Second Name'");
  ASSERT_EQ(GetFilterFriendlyName(clsid, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"Second Name");
}

TEST_F(SettingsTest, TooLongRootIsRefusedNotCut) {
  // 259 characters is the longest root accepted and 260 the first refused. After a refusal the old
  // root stays in force.
  const std::string longest(259, 'K'), too_long(260, 'K');
  EXPECT_EQ(SetRegistryBase(too_long.c_str()), E_INVALIDARG);
  EXPECT_EQ(SetRegistryBase(nullptr), E_INVALIDARG);
  EXPECT_EQ(GetSettingsRegistryRoot(), kRoot);
  EXPECT_EQ(SetSettingsRegistryRoot(longest.c_str()), S_OK);
  EXPECT_EQ(GetSettingsRegistryRoot(), longest);
}

// The version picks which flag counts: 9 looks at EnableVMR9 and 7 at EnableVMR. When the flag for
// that version is off the answer is GUID_NULL, even if the other flag is on.
TEST_F(SettingsTest, VmrRendererChoice) {
  const struct {
    int vmr, vmr9, version;
    GUID expected;
  } cases[] = {
      {1, 1, 9, CLSID_VideoMixingRenderer9}, {0, 1, 7, GUID_NULL}, {1, 0, 7, CLSID_VideoMixingRenderer},
      {1, 0, 9, GUID_NULL},                  {0, 0, 9, GUID_NULL},
  };
  for (const auto& c : cases) {
    // All three values are rewritten for each case, so none carries over from the one before.
    RegWriteDword(HKEY_CURRENT_USER, kRoot, "EnableVMR", static_cast<DWORD>(c.vmr));
    RegWriteDword(HKEY_CURRENT_USER, kRoot, "EnableVMR9", static_cast<DWORD>(c.vmr9));
    RegWriteDword(HKEY_CURRENT_USER, kRoot, "DX_VMR_Version", static_cast<DWORD>(c.version));
    EXPECT_EQ(GetVMRRendererCLSID(), c.expected) << c.vmr << c.vmr9 << c.version;
  }
}

TEST_F(SettingsTest, ReloadPrefersTheClientFileWhileItExists) {
  // The two files hold different values for one setting, so a result of 2 means the client file
  // was loaded and 1 means QVAud.dat.
  WriteStore(dir_ + "/QVAud.dat", "UMS21", 1);
  WriteStore(dir_ + "/client.dat", "UMS21", 2);
  DXSettingsStore& store = GetDXSettingsStore();
  ASSERT_EQ(store.ReloadFrom(SysAllocString(lumi::Utf8ToUtf16(dir_ + "/client.dat").c_str())), S_OK);
  EXPECT_EQ(GetDXSetting("UMS21", 0), 2);
  std::remove((dir_ + "/client.dat").c_str());
  ASSERT_EQ(store.Reload(), S_OK);
  EXPECT_EQ(GetDXSetting("UMS21", 0), 1);
  std::remove((dir_ + "/QVAud.dat").c_str());
  // With both files gone the reload reports failure, yet a reader can still be obtained
  // afterwards.
  EXPECT_EQ(store.Reload(), E_FAIL);
  EXPECT_EQ(store.ReloadFrom(nullptr), E_FAIL);
  IMassStorage* reader = nullptr;
  EXPECT_EQ(GetDXSettingsReader(&reader), S_OK);
  EXPECT_NE(reader, nullptr);
}

TEST_F(SettingsTest, MachineKeyCopySkipsOtherTypesAndReplacesUserValues) {
  const char* key = "SOFTWARE\\Mirelon\\Kinetra\\Color_Control";
  // A user value without a machine counterpart must vanish, so the copy replaces the user key and
  // does not merge into it.
  RegWriteDword(HKEY_CURRENT_USER, key, "Stale", 1);
  RegWriteDword(HKEY_LOCAL_MACHINE, key, "A", 5);
  HKEY machine = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &machine), 0);
  const uint64_t q = 1;
  // Written with the registry call itself, because the helpers used here write numbers of 32 bits,
  // strings and binary data. The copy must leave this type out.
  RegSetValueExA(machine, "B", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8);
  RegCloseKey(machine);
  RegWriteString(HKEY_LOCAL_MACHINE, key, "C", "text");
  const uint8_t bytes[400] = {7};  // longer than the 300-byte value buffers
  RegWriteBinary(HKEY_LOCAL_MACHINE, key, "D", bytes, sizeof bytes);

  EXPECT_EQ(RegCopyMachineKeyToUser(key), 0);
  EXPECT_EQ(UserDword(key, "A"), 5);
  EXPECT_EQ(UserDword(key, "Stale"), 0xDEAD);
  std::string text;
  EXPECT_TRUE(lumi::RegReadString(HKEY_CURRENT_USER, key, "C", text));
  EXPECT_EQ(text, "text");
  uint8_t back[400] = {};
  // Holds the buffer's capacity on the way in and the value's length on the way out, so 400 shows
  // that the long value was not cut.
  DWORD size = sizeof back;
  EXPECT_EQ(RegReadValue(HKEY_CURRENT_USER, key, "D", back, &size), 0);
  EXPECT_EQ(size, 400u);
  EXPECT_EQ(back[0], 7);
  DWORD qsize = 8;
  uint64_t qback = 0;
  EXPECT_NE(RegReadValue(HKEY_CURRENT_USER, key, "B", &qback, &qsize), 0);
}

TEST_F(SettingsTest, SettingsKeyPathFollowsThePowerFlag) {
  EXPECT_EQ(BuildSettingsKeyPath("Color_Control"), std::string(kRoot) + "\\Color_Control");
  // With the flag set, the Pwr level is added for color_control but not for other names, and the
  // caller's spelling is kept. The flag is shared state, so it is cleared again at the end.
  SetSettingsPwrFlag(1);
  EXPECT_EQ(BuildSettingsKeyPath("color_control"), std::string(kRoot) + "\\Pwr\\color_control");
  EXPECT_EQ(BuildSettingsKeyPath("Other"), std::string(kRoot) + "\\Other");
  SetSettingsPwrFlag(0);
}

TEST_F(SettingsTest, StoreKeysComeFromTheMachineKeyWhenWhole) {
  uint8_t key[16];
  std::memset(key, 0x11, 16);
  RegWriteBinary(HKEY_LOCAL_MACHINE, kMassStorageKeyPath, "Key1", key, 16);
  // Each value is judged by itself: the 16-byte Key1 is taken even though the 15-byte Chain2
  // beside it is not. key2 is not written here and stays built in.
  RegWriteBinary(HKEY_LOCAL_MACHINE, kMassStorageKeyPath, "Chain2", key, 15);  // wrong length: built-in stays
  const MassStoreKeys keys = ReadMassStoreKeys(), defaults = MassStoreKeys::Defaults();
  EXPECT_EQ(std::memcmp(keys.key1, key, 16), 0);
  EXPECT_EQ(std::memcmp(keys.chain2, defaults.chain2, 16), 0);
  EXPECT_EQ(std::memcmp(keys.key2, "TollgateHarborPi", 16), 0);
}

TEST_F(SettingsTest, StoreIsAComObject) {
  lumi::ComPtr<IMassStorage> store;
  EXPECT_EQ(CreateMassStorage(nullptr), E_INVALIDARG);
  ASSERT_EQ(CreateMassStorage(store.ReleaseAndGetAddressOf()), S_OK);
  lumi::ComPtr<IUnknown> unknown;
  EXPECT_EQ(store->QueryInterface(IID_IUnknown, unknown.OutVoid()), S_OK);
  lumi::ComPtr<IMassStorage> again;
  // Going to IUnknown and back must lead to the same object, as COM identity requires.
  EXPECT_EQ(unknown.As(again), S_OK);
  EXPECT_EQ(again.Get(), store.Get());
  EXPECT_EQ(store->Save(nullptr), E_INVALIDARG);
  EXPECT_EQ(store->ReservedA(0, 0), S_OK);
  EXPECT_EQ(store->ReservedB(0, 0, 0), E_NOTIMPL);
  // Starts at -1, so the 0 read below was written by Count for the new, empty store.
  int32_t count = -1;
  EXPECT_EQ(store->Count(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(store->Count(nullptr), E_INVALIDARG);
}

}  // namespace
