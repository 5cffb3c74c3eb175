// Command 31 (all pictures, newest first) and 1,000 path look-ups (command
// 37) through CPySQLQueryEx, IMediaLibrary::QueryRecords and reads of `_id`
// and `mediaFullPath`, against the same SQL run directly with SQLite on the
// same file in the same run, alternating; both sides must read the same
// sums (target: under 2).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "com/com_runtime.h"
#include "media_library.h"
#include "paths/paths.h"
#include "sql_query.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "types/text.h"

namespace {

// 100,000 over 1,000 gives a step of 100 in the fixture, so the first count must stay a whole
// multiple of the second for `lookups` to hold exactly the second.
constexpr int kRecords = 100000;
constexpr int kLookups = 1000;

// One database seen through two connections: `library` goes through the loaded module, `direct` is
// plain SQLite on the same file. The constructor fills the table through `direct` and keeps every
// hundredth path for the look-ups. A failed root folder, module load or library open ends the
// process, as no figure could be had.
struct Fixture {
  lumi::ComPtr<IMediaLibrary> library;
  sqlite3* direct = nullptr;
  std::vector<std::u16string> lookups;  // lower-case, as scripts may pass them

  Fixture() {
    if (lumi::bench::MakeBenchRoot().empty()) {
      std::fprintf(stderr, "cannot make the benchmark's root folder\n");
      std::exit(1);
    }
    const std::string so = std::string(LUMI_BENCH_STAGE_DIR) + "/Lib/QVMediaLibrary.so";
    // The handle is never closed, because the code behind `library` lives in this module and is
    // needed for as long as the object is.
    void* handle = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", so.c_str(), dlerror());
      std::exit(1);
    }
    auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    lumi::ComPtr<IClassFactory> factory;
    get(CLSID_QVMediaLibrary, IID_IClassFactory, factory.OutVoid());
    factory->CreateInstance(nullptr, IID_IMediaLibrary, library.OutVoid());
    // This comes before the direct connection: nothing here creates PictureInfo, so the inserts
    // below rely on the table being there once the library has opened.
    if (library->Open(0, 50) < 0) std::exit(1);

    const std::string path =
        lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData) + "/Mirelon/MediaLibrary/MediaDatabase.db";
    sqlite3_open(path.c_str(), &direct);
    // The same connection settings as the stand-in's, so the ratio is the
    // cost of the layer alone.
    sqlite3_exec(direct, "PRAGMA mmap_size=268435456; PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    // One transaction around all the inserts; without it each row would be a commit of its own and
    // the setup would take far longer.
    sqlite3_exec(direct, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(direct,
                       "INSERT INTO PictureInfo (mediaName, folderPath, mediaFullPath, mediaDate, mediaYear, "
                       "mediaMonth) VALUES (?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    // A fixed seed gives the same rows on every run. The 32-bit product wraps by design: the first
    // step yields 3554416254, so the first mediaDate is 133554416254000000. Dates are thus
    // scattered against insertion order, and newest first is not simply the rows read backwards.
    uint32_t seed = 12345;
    for (int i = 0; i < kRecords; ++i) {
      seed = seed * 1103515245u + 12345u;
      const std::string folder = "/Pictures/Album" + std::to_string(i % 200);
      const std::string name = "IMG_" + std::to_string(i) + ".JPG";
      const std::string full = folder + "/" + name;
      // SQLITE_TRANSIENT has SQLite copy the text: the bindings survive the reset below, while
      // these strings die at the end of each pass.
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, folder.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, full.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 4, 130000000000000000LL + static_cast<int64_t>(seed) * 1000000LL);
      // Year and month follow the row number, not mediaDate: row 99999 gets 2000 + 18 = 2018 and
      // month 1 + 3 = 4.
      sqlite3_bind_int(insert, 5, 2000 + i % 27);
      sqlite3_bind_int(insert, 6, 1 + i % 12);
      sqlite3_step(insert);
      // A stepped statement takes no new bindings until it is reset.
      sqlite3_reset(insert);
      // Rows 0, 100, up to 99900 are kept, so the look-ups fall in Album0 and Album100 only. Row 0
      // is kept as /pictures/album0/img_0.jpg.
      if (i % (kRecords / kLookups) == 0) lookups.push_back(lumi::Utf8ToUtf16(lumi::AsciiLower(full)));
    }
    sqlite3_finalize(insert);
    sqlite3_exec(direct, "COMMIT", nullptr, nullptr, nullptr);
    // After the commit, any write-ahead log is moved into the database file and emptied, so the
    // timed reads do not have to go through it.
    sqlite3_exec(direct, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// Through the module's path: build the query, ask the library, read two fields per row.
int64_t ThroughLibrary(ISQLQuery* query) {
  lumi::ComPtr<IMediaRecordSet> set;
  Data().library->QueryRecords(query, set.ReleaseAndGetAddressOf(), -1, 0);
  int32_t count = 0;
  set->GetCount(&count);
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    lumi::ComPtr<IMediaRecord> record;
    set->GetRecord(i, record.ReleaseAndGetAddressOf());
    int32_t id = 0;
    const char16_t* text = nullptr;
    int32_t length = 0;
    // Fields 2 and 7 must be the values `Direct` reads as columns 0 and 1, or the sums part. The
    // length counts UTF-16 units: /Pictures/Album0/IMG_0.JPG adds 26 to its id.
    record->GetInt(2, &id);
    record->GetString(7, &text, &length);
    sum += id + length;
  }
  return sum;
}

// Prepares, steps and finalizes on every call, so compiling the SQL is part of the time measured.
int64_t Direct(const char16_t* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare16_v2(Data().direct, sql, -1, &statement, nullptr);
  int64_t sum = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    sum += sqlite3_column_int(statement, 0);
    // The pointer is dropped, but the call makes SQLite produce the path as UTF-16; the next line
    // then takes that text's size in bytes and halves it, 52 bytes giving 26.
    sqlite3_column_text16(statement, 1);
    sum += sqlite3_column_bytes16(statement, 1) / 2;
  }
  sqlite3_finalize(statement);
  return sum;
}

constexpr int kPairs = 7;

// Milliseconds of one run of `body`; -1 when its sum is not `expected`.
template <typename Body>
double CheckedMs(Body body, int64_t expected) {
  const auto start = std::chrono::steady_clock::now();
  const int64_t sum = body();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return sum == expected ? ms : -1;
}

// Gives the direct side the very SQL the query class builds. The arguments chosen here, with or
// without a path, must stay equal to those in the timed library bodies, or the two sides would run
// different statements.
std::u16string QuerySql(int32_t command, const char16_t* path) {
  CPySQLQueryEx query;
  query.BuildFromQueryCmd(command, 0, path ? 1 : -1, path ? 0 : -1, path ? 0 : -1, path ? 0 : -1, path ? 0 : -1, path,
                          nullptr, -1);
  return query.GetSQL();
}

// Command 31 over all the records; the library's query is built in each run.
void BM_AllPicturesLibraryAgainstDirect(benchmark::State& state) {
  const std::u16string sql = QuerySql(31, nullptr);
  const int64_t expected = Direct(sql.c_str());
  lumi::bench::MeasurePair(
      state, kPairs,
      [&] {
        return CheckedMs(
            [] {
              CPySQLQueryEx query;
              query.BuildFromQueryCmd(31, 0, -1, -1, -1, -1, -1, nullptr, nullptr, -1);
              return ThroughLibrary(&query);
            },
            expected);
      },
      [&] { return CheckedMs([&] { return Direct(sql.c_str()); }, expected); }, 2.0,
      "a run read other records");
}
BENCHMARK(BM_AllPicturesLibraryAgainstDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

// Command 37 for a thousand paths.
void BM_PathLookupsLibraryAgainstDirect(benchmark::State& state) {
  std::vector<std::u16string> sqls;
  // Built before any timing, so the direct side only runs its SQL, while the library side also
  // pays for building a query per path.
  for (const auto& path : Data().lookups) sqls.push_back(QuerySql(37, path.c_str()));
  const auto direct = [&] {
    int64_t sum = 0;
    for (const auto& sql : sqls) sum += Direct(sql.c_str());
    return sum;
  };
  // An untimed direct run sets the sum that both sides must then reach.
  const int64_t expected = direct();
  lumi::bench::MeasurePair(
      state, kPairs,
      [&] {
        // One sample covers all thousand look-ups: 50 ms here would mean 50 microseconds a path.
        return CheckedMs(
            [] {
              int64_t sum = 0;
              for (const auto& path : Data().lookups) {
                CPySQLQueryEx query;
                query.BuildFromQueryCmd(37, 0, 1, 0, 0, 0, 0, path.c_str(), nullptr, -1);
                sum += ThroughLibrary(&query);
              }
              return sum;
            },
            expected);
      },
      [&] { return CheckedMs(direct, expected); }, 2.0, "a run read other records");
}
BENCHMARK(BM_PathLookupsLibraryAgainstDirect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Builds the fixture now, so that loading the module and inserting the rows stay outside the
  // benchmarks.
  Data();
  return lumi::bench::RunBenchmarks(&argc, argv);
}
