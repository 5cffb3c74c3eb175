/*
 * Checks how filter class ids get from an override file into the engine's global CLSID variables,
 * and from there into the private filter table and the text dump. LoadFilterClsids is the centre:
 * it reads the file beside the engine, applies each line that ParseFilterClsidOverrideLine
 * accepts, and brings the table up to date. The variables belong to the whole process, so the file
 * tests work in a temporary folder and put the built-in ids back afterwards. The parser and a
 * table of its own are also tested directly, without a file.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/filter_catalogue.h"
#include "core/guid_text.h"
#include "core/private_filter_table.h"
#include "core/registry_helpers.h"
#include "support/test_support.h"

namespace {

// The built-in id of CLSID_QVNAVX, which that key returns to when no override file exists.
const GUID kNav = GuidFromText("10D5F9E1-0360-11D5-8F2A-0080C84E9C39");
// An id that no row of a newly filled table has, so finding it means that a test put it there.
const GUID kOther = GuidFromText("0123ABCD-4567-89AB-CDEF-0123456789AB");

// An id takes the first 36 characters of a line and the key follows after spaces or '='. Five
// leading dashes switch the class off, whatever fills the rest up to column 36: 5 dashes and 31
// times 'x' are enough, 5 dashes alone are not.
TEST(FilterCatalogue, OverrideLines) {
  const std::string other = "0123abcd-4567-89ab-cdef-0123456789ab";
  const std::string dashes(36, '-');
  const struct {
    std::string line;
    const char* key;  // null: skipped
    GUID clsid;
  } cases[] = {
      {other + " = CLSID_QVNAVX ; navigator", "CLSID_QVNAVX", kOther},    // lower-case digits
      {other + " = clsid_qvnavx", "CLSID_QVNAVX", kOther},                 // key in any case
      {other + " = CLSID_QVNAVX\r\n", "CLSID_QVNAVX", kOther},             // CRLF, key at the line end
      {other + "=CLSID_QVNAVX;x", "CLSID_QVNAVX", kOther},
      {dashes + " = CLSID_QVAUDFX ; off", "CLSID_QVAUDFX", GUID_NULL},      // switched off
      {"-----" + std::string(31, 'x') + " CLSID_QVVSFIX ", "CLSID_QVVSFIX", GUID_NULL},
      {"-----", nullptr, {}},                                              // ends before column 36
      {"{" + other + "} = CLSID_QVNAVX", nullptr, {}},                     // braces: not a GUID text
      {"; " + other + " = CLSID_QVNAVX", nullptr, {}},                     // comment
      {other + " ; = CLSID_QVNAVX", nullptr, {}},                          // key inside the comment
      {other + " = CLSID_NOSUCH", nullptr, {}},                            // unknown key
      {other, nullptr, {}},                                                // no key
      {"00000000-0000-0000-0000-000000000000 = CLSID_QVNAVX", nullptr, {}},  // all-zero GUID
      {other + "\tCLSID_QVNAVX", nullptr, {}},                             // only space and '=' separate
      {"", nullptr, {}},
  };
  for (const auto& c : cases) {
    const FilterClsidEntry* entry = nullptr;
    // Starts as an id that no row expects, so a parse that reports success without writing the id
    // is noticed, also where GUID_NULL is the right answer.
    GUID clsid = kNav;
    const bool parsed = ParseFilterClsidOverrideLine(c.line, &entry, &clsid);
    EXPECT_EQ(parsed, c.key != nullptr) << c.line;
    // EXPECT does not end the test, so the entry is looked at only when a parse succeeded that was
    // meant to; otherwise it may still be null.
    if (parsed && c.key) {
      EXPECT_STREQ(entry->key, c.key) << c.line;
      EXPECT_EQ(clsid, c.clsid) << c.line;
    }
  }
}

// The override file is looked for beside the engine, so naming a module in a temporary folder is
// enough to give each test its own file.
class CatalogueFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = lumi::test::MakeTempDir("engine");
    SetEngineModulePathForTesting(dir_ + "/Playvex.so");
    SetSettingsRegistryRoot(kDefaultSettingsRoot);
  }
  void TearDown() override {
    SetEngineModulePathForTesting("");
    const FilterClsidEntry* table = FilterClsidTable();
    // Loading resets only part of the keys, so every variable is first put back by hand, and the
    // load then carries the values over to the shared table. The module path is cleared before
    // that, to keep this load away from the test's own file.
    for (int i = 0; i < kFilterClsidCount; ++i) *table[i].variable = table[i].built_in;
    LoadFilterClsids();
  }
  std::string dir_;
};

// The sample mixes CRLF and LF line ends, a comment, an unreadable line and a key given twice; the
// bad line must not stop the ones after it.
TEST_F(CatalogueFileTest, OverrideFileBesideTheEngineReachesThePrivateTable) {
  EXPECT_EQ(FilterClsidOverridePath(), dir_ + "/Playvex.ini");
  lumi::test::WriteFile(dir_ + "/Playvex.ini",
                        "; filter classes\r\n"
                        "0123ABCD-4567-89AB-CDEF-0123456789AB = CLSID_QVNAVX ; navigator\r\n"
                        "------------------------------------ = CLSID_QVGLINTOR\r\n"
                        "garbage line\r\n"
                        "0123ABCD-4567-89AB-CDEF-0123456789AC = CLSID_QVVSFIX\n"
                        "0123ABCD-4567-89AB-CDEF-0123456789AD = CLSID_QVVSFIX\n");  // later lines win
  LoadFilterClsids();
  EXPECT_EQ(CLSID_QVNAVX, kOther);
  EXPECT_EQ(CLSID_QVGLINTOR, GUID_NULL);
  EXPECT_EQ(CLSID_QVVSFIX, GuidFromText("0123ABCD-4567-89AB-CDEF-0123456789AD"));
  // A reference to the shared table, so the same variable shows the new state after the second
  // load below.
  const PrivateFilterTable& table = GetPrivateFilterTable();
  EXPECT_EQ(table.GetClsidById(1), kOther);
  EXPECT_EQ(table.GetClsidById(9), GUID_NULL);
  EXPECT_EQ(table.count(), 14);

  // Without the file the 14 reset keys return to their built-in values;
  // the others keep what the process gave them.
  std::remove((dir_ + "/Playvex.ini").c_str());
  // CLSID_QVVSD is among the reset keys and loses this value in the load. CLSID_QVVSFIX is not, so
  // it keeps the id from the file that is now gone.
  CLSID_QVVSD = kOther;  // an alternative set while playing
  LoadFilterClsids();
  EXPECT_EQ(CLSID_QVNAVX, kNav);
  EXPECT_EQ(CLSID_QVVSD, GuidFromText("9BC1B781-85E3-11D2-98D0-0080C84E9C39"));
  EXPECT_EQ(CLSID_QVVSFIX, GuidFromText("0123ABCD-4567-89AB-CDEF-0123456789AD"));
  EXPECT_EQ(table.GetClsidById(1), kNav);
}

TEST_F(CatalogueFileTest, DumpListsLabelledClasses) {
  const std::string dump = dir_ + "/filters.txt";
  // The value holds the path of the dump, and the load writes the file when it finds it. It is
  // deleted straight after the load, so that the load in TearDown writes no dump.
  RegWriteString(HKEY_LOCAL_MACHINE, kDefaultSettingsRoot, "DX_DumpFilters", dump.c_str());
  const std::string clsid_key = "CLSID\\{9BC1B781-85E3-11D2-98D0-0080C84E9C39}";
  RegWriteString(HKEY_CLASSES_ROOT, clsid_key.c_str(), "", "Video Decoder");
  RegWriteString(HKEY_CLASSES_ROOT, (clsid_key + "\\InprocServer32").c_str(), "", "C:\\Filters\\QVVSD.ax");
  LoadFilterClsids();
  RegDeleteNamedValue(HKEY_LOCAL_MACHINE, kDefaultSettingsRoot, "DX_DumpFilters");

  std::istringstream text(lumi::test::ReadFile(dump));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // 35 classes, then an empty line and the heading of the second group, then its 6 classes: 43
  // lines.
  ASSERT_EQ(lines.size(), 35u + 2 + 6);
  EXPECT_EQ(lines[0], "{10D5F9E1-0360-11D5-8F2A-0080C84E9C39}   ____QVNavX.ax(Absent)");
  // The registered name is padded to 58 columns before the file path: "Video Decoder" has 13
  // characters, so 45 spaces follow. A class with no registry entry shows its label and "(Absent)"
  // instead.
  EXPECT_EQ(lines[1], "{9BC1B781-85E3-11D2-98D0-0080C84E9C39}   Video Decoder" + std::string(58 - 13, ' ') +
                          "C:\\Filters\\QVVSD.ax");
  EXPECT_EQ(lines[35], "");
  EXPECT_EQ(lines[36], "[HDDVD OsPrEl]");
  EXPECT_EQ(lines.back(), "{9D88BEB6-AE23-4E51-B3DF-C21A0B1EBE95}   ____Generic BroadCom Filter(Absent)");
}

TEST(PrivateFilterTable, RowsAndLookups) {
  PrivateFilterTable table;
  table.Fill();
  EXPECT_EQ(table.count(), 14);
  const GUID glintor = GuidFromText("75694556-060A-4393-B9DF-96F26630AFC3");
  EXPECT_EQ(table.FindByCLSID(glintor), 0);
  // The answer 1 does not tell whether an id is listed: kNav has a row and kOther has none, yet
  // both give 1.
  EXPECT_EQ(table.FindByCLSID(kNav), 1);
  EXPECT_EQ(table.FindByCLSID(kOther), 1);  // unlisted: COM activation
  EXPECT_EQ(table.GetFileName(glintor), "Glintor.dll");
  EXPECT_EQ(table.GetFriendlyName(kNav), "Mirelon DVD Navigator");
  EXPECT_EQ(table.GetFileName(kOther), "");
  EXPECT_EQ(table.GetClsidById(10), GUID_NULL);
  table.SetClsidById(10, kOther);  // no such row: nothing changes
  EXPECT_EQ(table.FindByCLSID(kOther), 1);
  // The table has room for 15 rows: the 14 filled ones and this one. The next Add is dropped
  // without an error, and its id 21 then reads as GUID_NULL, like any unknown row.
  table.Add(20, 0, kOther, "a.ax", "A");
  table.Add(21, 0, kNav, "b.ax", "B");  // the 16th row is ignored
  EXPECT_EQ(table.count(), 15);
  EXPECT_EQ(table.GetClsidById(21), GUID_NULL);
  EXPECT_EQ(GetFilterDisplayName(glintor), "Mirelon Multi-Channels Effect");
}

}  // namespace
