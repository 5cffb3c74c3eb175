// The media library stand-in, loaded as the module loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "com/com_runtime.h"
#include "media_library.h"
#include "paths/paths.h"
#include "sql_query.h"
#include "support/test_support.h"
#include "types/text.h"

namespace {

std::string DatabasePath() {
  return lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/Mirelon/MediaLibrary/MediaDatabase.db";
}

class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = lumi::test::StageDir() + "/Lib/QVMediaLibrary.so";
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call. RTLD_LOCAL keeps
    // the exported names private to this handle, since COM libraries all export the same ones.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use get_
    // unchecked.
    ASSERT_NE(handle_, nullptr) << dlerror();
    get_ = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
    ASSERT_NE(get_, nullptr);
  }
  // The variable belongs to the process and would make Open fail in later tests. TearDown also
  // runs after a failed test.
  void TearDown() override { unsetenv("LUMIDISC_MEDIALIBRARY_FAULT"); }

  // Uses EXPECT because ASSERT only works in functions returning void. After a failure the result
  // is null, which callers check.
  lumi::ComPtr<IMediaLibrary> Make() {
    lumi::ComPtr<IClassFactory> factory;
    EXPECT_EQ(get_(CLSID_QVMediaLibrary, IID_IClassFactory, factory.OutVoid()), S_OK);
    lumi::ComPtr<IMediaLibrary> library;
    if (factory) {
      EXPECT_EQ(factory->CreateInstance(nullptr, IID_IMediaLibrary, library.OutVoid()), S_OK);
    }
    return library;
  }

  // Gives -1 for a failed query, a missing set or a failed count, so 0 still means that the query
  // ran and found nothing.
  int32_t Count(IMediaLibrary* library, ISQLQuery* query) {
    lumi::ComPtr<IMediaRecordSet> set;
    if (library->QueryRecords(query, set.ReleaseAndGetAddressOf(), -1, 0) < 0 || !set) return -1;
    int32_t count = -1;
    set->GetCount(&count);
    return count;
  }

  void* handle_ = nullptr;
  DllGetClassObjectFn get_ = nullptr;
};

// Both count values and both artist modes are tried because they select different forms of a
// statement.
TEST_F(StandInTest, EveryCommandRunsOnTheSchema) {
  auto library = Make();
  ASSERT_TRUE(library);
  ASSERT_EQ(library->Open(0, 50), S_OK);
  for (int command = 0; command < CPySQLQueryEx::kCommandCount; ++command) {
    for (int count : {-1, 5}) {
      for (int artist : {-1, -3}) {
        CPySQLQueryEx query;
        const bool ids = command >= 42 && command <= 52;
        // With the high halves 0, the numbers work both as plain values and as 64-bit pairs: 2008,
        // 0 is 2008 either way.
        query.BuildFromQueryCmd(command, 0, count, 2008, 0, 5, 0, ids ? u"1,2" : u"x", u"y", artist);
        EXPECT_GE(Count(library.Get(), &query), 0) << "command " << command << ": " << lumi::Utf16ToUtf8(query.GetSQL());
      }
    }
  }
}

TEST_F(StandInTest, RecordsRoundTripAndReadOnlyTheirRow) {
  auto library = Make();
  ASSERT_TRUE(library);
  ASSERT_EQ(library->Open(0, 50), S_OK);
  lumi::ComPtr<IMediaRecord> record;
  ASSERT_EQ(library->NewRecord(1, record.ReleaseAndGetAddressOf()), S_OK);
  const std::u16string path = u"/Pics/Holiday.jpg";
  ASSERT_EQ(record->SetString(7, path.c_str(), static_cast<int32_t>(path.size())), S_OK);
  ASSERT_EQ(record->SetInt64(11, 134431488000000000), S_OK);
  EXPECT_LT(record->SetInt(45, 1), 0);  // a music field on a picture
  EXPECT_LT(record->SetString(8, u"x", 1), 0);  // a size is no text
  ASSERT_EQ(library->InsertRecord(record.Get(), -1, 0), S_OK);
  // The insert writes the new row's id back into field 2 of the same record; the update and delete
  // steps below depend on it.
  int32_t id = 0;
  ASSERT_EQ(record->GetInt(2, &id), S_OK);
  EXPECT_GT(id, 0);

  // The upper-cased path finds the row; the real spelling is kept.
  CPySQLQueryEx query;
  // This command selects only _id and mediaFullPath, which is why reading field 10 from its record
  // has to fail.
  query.BuildFromQueryCmd(37, 0, 1, 0, 0, 0, 0, u"/pics/holiday.jpg", nullptr, -1);
  lumi::ComPtr<IMediaRecord> found;
  ASSERT_EQ(library->QueryRecord(&query, found.ReleaseAndGetAddressOf(), -1, 0), S_OK);
  ASSERT_TRUE(found);
  const char16_t* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(found->GetString(7, &text, &length), S_OK);
  EXPECT_EQ(std::u16string(text, static_cast<size_t>(length)), path);
  int32_t rating = 0;
  EXPECT_LT(found->GetInt(10, &rating), 0);  // not in this row's columns
  EXPECT_LT(found->GetInt(9999, &rating), 0);

  // Update and delete through full records.
  CSQLQueryBasic by_id;
  // Selects all columns, so unlike the record found by path this one can read and change field 10.
  by_id.BuildByID(1, id);
  lumi::ComPtr<IMediaRecord> full;
  ASSERT_EQ(library->QueryRecord(&by_id, full.ReleaseAndGetAddressOf(), -1, 0), S_OK);
  ASSERT_EQ(full->SetInt(10, 4), S_OK);
  IMediaRecord* batch[] = {full.Get()};
  ASSERT_EQ(library->UpdateRecords(batch, 1, 2, -1, 0), S_OK);
  lumi::ComPtr<IMediaRecord> again;
  // Queries again so that the value comes from the database and not from the record that was just
  // changed.
  ASSERT_EQ(library->QueryRecord(&by_id, again.ReleaseAndGetAddressOf(), -1, 0), S_OK);
  ASSERT_EQ(again->GetInt(10, &rating), S_OK);
  EXPECT_EQ(rating, 4);
  ASSERT_EQ(library->DeleteRecord(again.Get(), -1, 0), S_OK);
  // S_FALSE is a success code, so a caller that only tests for negative results won't notice that
  // there is no row.
  EXPECT_EQ(library->QueryRecord(&by_id, again.ReleaseAndGetAddressOf(), -1, 0), S_FALSE);
}

TEST_F(StandInTest, QueriesOnlyRead) {
  auto library = Make();
  ASSERT_TRUE(library);
  ASSERT_EQ(library->Open(0, 50), S_OK);
  // Supplies raw SQL, since the builders can't produce these statements. The second one begins
  // with SELECT, so looking at the first word alone would let its DELETE through.
  struct Raw : ISQLQuery {
    const char16_t* sql;
    const char16_t* GetSQL() override { return sql; }
    int32_t GetRecordType() override { return 1; }
  };
  for (const char16_t* sql : {u"DELETE FROM PictureInfo", u"SELECT 1; DELETE FROM PictureInfo", u""}) {
    Raw query;
    query.sql = sql;
    EXPECT_EQ(Count(library.Get(), &query), -1) << lumi::Utf16ToUtf8(sql);
  }
}

TEST_F(StandInTest, DamagedDatabaseIsNeverOverwritten) {
  const std::string path = DatabasePath();
  ASSERT_TRUE(lumi::EnsureFolder(lumi::DirectoryOf(path)));
  // One repeated byte, so the file exists and has content but can't be read as a database.
  const std::string garbage(8192, '\x5a');
  lumi::test::WriteFile(path, garbage);
  auto library = Make();
  ASSERT_TRUE(library);
  EXPECT_LT(library->Open(0, 50), 0);
  // The object is still usable after the failed Open, and both the query and the scan must fail
  // too instead of starting a new database.
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(56, 0, -1, 0, 0, 0, 0, nullptr, nullptr, -1);
  EXPECT_EQ(Count(library.Get(), &query), -1);
  const std::u16string folder = lumi::Utf8ToUtf16(lumi::test::TestRoot());
  EXPECT_LT(library->ScanFolder(folder.c_str(), 1, 10, -1), 0);
  // Released before the comparison, so that anything written while closing would show as well.
  library.Reset();
  EXPECT_EQ(lumi::test::ReadFile(path), garbage);
}

TEST_F(StandInTest, InjectedOpenFailureLeavesTheFile) {
  {
    // The inner block releases this library before the file is read, so the bytes kept for
    // comparison are those of a closed database.
    auto first = Make();
    ASSERT_EQ(first->Open(0, 50), S_OK);
    lumi::ComPtr<IMediaRecord> record;
    ASSERT_EQ(first->NewRecord(4, record.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(first->InsertRecord(record.Get(), -1, 0), S_OK);
  }
  const std::string before = lumi::test::ReadFile(DatabasePath());
  // Set only after the first library has filled the file, so that just the second Open fails.
  setenv("LUMIDISC_MEDIALIBRARY_FAULT", "open", 1);
  auto library = Make();
  EXPECT_LT(library->Open(0, 50), 0);
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(64, 0, -1, 0, 0, 0, 0, nullptr, nullptr, -1);
  // A failed Open must not leave the rows of the intact file readable through this object.
  EXPECT_EQ(Count(library.Get(), &query), -1);
  library.Reset();
  EXPECT_EQ(lumi::test::ReadFile(DatabasePath()), before);
}

}  // namespace
