// The registry across processes: concurrent writers, a cached read seeing
// another process's write, the lumireg tool, and damaged or locked
// database files.
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "registry_fixture.h"
#include "support/ordinary_user.h"
#include "support/test_support.h"

extern char** environ;

namespace lumi::test {
namespace {

using RegistryProcessTest = RegistryTest;

struct Child {
  pid_t pid = -1;
  std::string out_path;
  std::string err_path;
};

// Returns as soon as the child is spawned, so several can run at once; each result is collected
// later by passing the Child to Wait. Output goes to files in a directory of its own, so a child
// that prints a lot can't block on a full pipe before anyone reads it.
Child Start(const std::vector<std::string>& args) {
  Child child;
  const std::string dir = MakeTempDir("run");
  child.out_path = dir + "/out";
  child.err_path = dir + "/err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which outlive the spawn call. The cast is there
  // because posix_spawn takes non-const char pointers, and the null pushed after the loop ends the
  // list.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so args[0] must be a path to the program. Passing environ
  // hands down the current LUMIDISC_ROOT, which puts the child on the same registry as the test.
  const int rc = posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(0, rc) << "cannot start " << args[0];
  return child;
}

struct Result {
  // Stays -1 if the child never started, could not be waited for or was ended by a signal, so it
  // can't be mistaken for the 0, 1 or 2 that the tests expect.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Call it once for each child: the first waitpid reaps the process, and a second one would fail
// and leave exit_code at -1.
Result Wait(const Child& child) {
  Result result;
  int status = 0;
  if (child.pid > 0 && waitpid(child.pid, &status, 0) == child.pid && WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  }
  // Read only after the child has ended, when its output is complete.
  result.out = ReadFile(child.out_path);
  result.err = ReadFile(child.err_path);
  return result;
}

std::string Lumireg() { return StageDir() + "/lumireg"; }

// Takes args by value because the program's path is inserted in front; the caller's list, printed
// later in failure messages, stays as it was.
Result RunLumireg(std::vector<std::string> args) {
  args.insert(args.begin(), Lumireg());
  return Wait(Start(args));
}

TEST_F(RegistryProcessTest, TwoProcessesWritingOneKeyLoseNothing) {
  constexpr int kEach = 300;
  // Both writers are started before either is waited for, so that their writes overlap with each
  // other and with the loop below. The prefixes a, b and p keep the names apart, so a missing
  // value means a lost write and not an overwritten one.
  const Child a = Start({LUMI_REG_WRITER, "a", std::to_string(kEach)});
  const Child b = Start({LUMI_REG_WRITER, "b", std::to_string(kEach)});
  // This process writes into the same key meanwhile.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Shared", "p" + std::to_string(i), i));
  const Result ra = Wait(a);
  const Result rb = Wait(b);
  ASSERT_EQ(0, ra.exit_code) << ra.err;
  ASSERT_EQ(0, rb.exit_code) << rb.err;

  for (const char* prefix : {"a", "b"}) {
    for (int i = 0; i < kEach; ++i) {
      DWORD value = 0;
      ASSERT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Shared", prefix + std::to_string(i), value)) << prefix << i;
      // The writers store each index as the value, so a12 must hold 12; a value filed under the
      // wrong name would show here.
      EXPECT_EQ(static_cast<DWORD>(i), value);
    }
  }
  HKEY key = Create(HKEY_CURRENT_USER, "Shared");
  DWORD count = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                                            nullptr, nullptr, nullptr));
  // 2 * 300 + 50 = 650. The p values are not read back one by one, so this count is what shows
  // that none of them was lost, and also that no name was stored twice.
  EXPECT_EQ(static_cast<DWORD>(2 * kEach + 50), count);
}

TEST_F(RegistryProcessTest, CachedReadSeesAnotherProcesssWrite) {
  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Live", "v", 1));
  HKEY key = Create(HKEY_CURRENT_USER, "Live");
  DWORD value = 0, size = 4;
  const auto query = [&] {
    // The call overwrites size with the length of the data, so it has to be set back to the
    // buffer's 4 bytes before each query.
    size = 4;
    return RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  };
  // The value is read through the open handle and through the helper before the other process
  // writes, so both ways have had the chance to cache 1.
  ASSERT_EQ(ERROR_SUCCESS, query());
  ASSERT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Live", "v", value));
  ASSERT_EQ(1u, value);

  ASSERT_EQ(0, RunLumireg({"set", "HKCU\\Live", "v", "REG_DWORD", "2"}).exit_code);
  ASSERT_EQ(ERROR_SUCCESS, query());
  EXPECT_EQ(2u, value);
  // The key and value names differ in case from the ones written, so this also checks that lookups
  // ignore case after an outside change.
  ASSERT_TRUE(RegReadDword(HKEY_CURRENT_USER, "live", "V", value));
  EXPECT_EQ(2u, value);

  ASSERT_EQ(0, RunLumireg({"delete", "HKEY_CURRENT_USER\\Live", "v"}).exit_code);
  // The handle is still good here, as only the value is gone. Once the key itself is deleted
  // below, the same handle must answer ERROR_KEY_DELETED instead.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, query());
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Live", "v", value));
  ASSERT_EQ(0, RunLumireg({"delete", "HKEY_CURRENT_USER\\Live"}).exit_code);
  EXPECT_EQ(ERROR_KEY_DELETED, query());
}

TEST_F(RegistryProcessTest, ChangeCountMovesWithEveryChangeAReadCouldSee) {
  uint64_t count = 0;
  EXPECT_FALSE(RegChangeCount(HKEY_CURRENT_USER, count));  // nothing read from this root yet
  HKEY key = Create(HKEY_CURRENT_USER, "Live");
  EXPECT_FALSE(RegChangeCount(key, count));  // only a predefined root has one
  ASSERT_TRUE(RegChangeCount(HKEY_CURRENT_USER, count));
  // True when the count moved since the last look.
  const auto moved = [&] {
    // Each look replaces count, so a change is reported once and the next call compares with this
    // one. The root must already have a count, or the EXPECT_TRUE fails.
    uint64_t now = 0;
    EXPECT_TRUE(RegChangeCount(HKEY_CURRENT_USER, now));
    const bool changed = now != count;
    count = now;
    return changed;
  };
  DWORD value = 0;
  // A read that finds nothing is still a read, and must leave the count alone.
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Live", "v", value));
  EXPECT_FALSE(moved());  // reads change nothing

  ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Live", "v", 1));
  EXPECT_TRUE(moved());
  ASSERT_EQ(0, RunLumireg({"set", "HKCU\\Live", "v", "REG_DWORD", "2"}).exit_code);
  EXPECT_TRUE(moved());
  ASSERT_EQ(0, RunLumireg({"delete", "HKCU\\Live", "v"}).exit_code);
  EXPECT_TRUE(moved());

  RegFlushCache();
  // Nothing was written since the last look, yet the count must move after a flush: whoever
  // compares counts has to treat what it read earlier as out of date.
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Live", "v", value));
  EXPECT_TRUE(moved());

  // Another root: its hive may count the same, the count still moves.
  const std::string other = MakeTempDir("root");
  setenv("LUMIDISC_ROOT", other.c_str(), 1);
  // A separate variable keeps the first root's number in count, which the next moved() needs for
  // its comparison.
  uint64_t unknown = 0;
  EXPECT_FALSE(RegChangeCount(HKEY_CURRENT_USER, unknown));
  // The new root has no count until something is read from it, as the check above shows, so this
  // read has to come before moved().
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Live", "v", value));
  EXPECT_TRUE(moved());
  setenv("LUMIDISC_ROOT", root_.c_str(), 1);
  // Going back to the first root must move the count too, although nothing was written there in
  // the meantime.
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Live", "v", value));
  EXPECT_TRUE(moved());
}

TEST_F(RegistryProcessTest, ChangeCountsOfSeveralRootsAnswerAsEachAlone) {
  HKEY key = Create(HKEY_CURRENT_USER, "Live");
  DWORD value = 0;
  // This read gives HKEY_LOCAL_MACHINE a count; creating the key has already done so for
  // HKEY_CURRENT_USER.
  EXPECT_FALSE(RegReadDword(HKEY_LOCAL_MACHINE, "Live", "v", value));
  // The ordinary key is in the list to show that an entry without a count is marked as not known
  // and does not spoil the answers for the other two.
  RegRootCount roots[] = {{HKEY_CURRENT_USER}, {HKEY_LOCAL_MACHINE}, {key}};
  // Asks for all three together, then for each predefined root alone, and expects the same
  // numbers. The results stay in roots for the comparisons after each look.
  const auto look = [&] {
    RegChangeCounts(roots, 3);
    uint64_t alone = 0;
    EXPECT_TRUE(roots[0].known);
    EXPECT_TRUE(RegChangeCount(HKEY_CURRENT_USER, alone));
    EXPECT_EQ(roots[0].count, alone);
    EXPECT_TRUE(roots[1].known);
    EXPECT_TRUE(RegChangeCount(HKEY_LOCAL_MACHINE, alone));
    EXPECT_EQ(roots[1].count, alone);
    EXPECT_FALSE(roots[2].known);  // only a predefined root has one
  };
  look();
  const uint64_t user = roots[0].count, machine = roots[1].count;
  // Another process's write moves its own root's count only.
  ASSERT_EQ(0, RunLumireg({"set", "HKLM\\Live", "v", "REG_DWORD", "1"}).exit_code);
  look();
  EXPECT_EQ(roots[0].count, user);
  EXPECT_NE(roots[1].count, machine);
}

TEST_F(RegistryProcessTest, LumiregCommands) {
  const std::string key = "HKLM\\Software\\Tool";
  // Types can be given in short or REG_ form, and numbers in hex: 0x10 is stored as 16 and printed
  // in decimal by the query below.
  ASSERT_EQ(0, RunLumireg({"set", key, "Count", "dword", "0x10"}).exit_code);
  ASSERT_EQ(0, RunLumireg({"set", key, "Name", "REG_SZ", "hello world"}).exit_code);
  ASSERT_EQ(0, RunLumireg({"set", key, "Bin", "binary", "01,02,ff"}).exit_code);
  ASSERT_EQ(0, RunLumireg({"set", key, "@", "sz", "def"}).exit_code);

  EXPECT_EQ("16\n", RunLumireg({"query", key, "count"}).out);
  EXPECT_EQ("hello world\n", RunLumireg({"query", key, "Name"}).out);
  EXPECT_EQ("01,02,ff\n", RunLumireg({"query", key, "Bin"}).out);
  EXPECT_EQ("def\n", RunLumireg({"query", key, "@"}).out);
  ASSERT_EQ(0, RunLumireg({"set", key + "\\Child", "x", "dword", "1"}).exit_code);
  // A listing shows the values in the order they were set, with the unnamed one as (default), then
  // the full path of each subkey. The export further down differs: it puts the unnamed value first
  // and the others in name order.
  EXPECT_EQ(
      "Count\tREG_DWORD\t16\nName\tREG_SZ\thello world\nBin\tREG_BINARY\t01,02,ff\n(default)\tREG_SZ\tdef\n"
      "HKLM\\Software\\Tool\\Child\n",
      RunLumireg({"query", key}).out);
  // With the child gone, the exported file holds this one key only.
  ASSERT_EQ(0, RunLumireg({"delete", key + "\\Child"}).exit_code);

  const std::string file = MakeTempDir("export") + "/tool.reg";
  ASSERT_EQ(0, RunLumireg({"export", key, file}).exit_code);
  // Numbers are written as eight hex digits here, so the 16 set above becomes 00000010.
  EXPECT_EQ(
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Tool]\n"
      "@=\"def\"\n"
      "\"Bin\"=hex:01,02,ff\n"
      "\"Count\"=dword:00000010\n"
      "\"Name\"=\"hello world\"\n\n",
      ReadFile(file));

  ASSERT_EQ(0, RunLumireg({"delete", key, "Name"}).exit_code);
  Result missing = RunLumireg({"query", key, "Name"});
  EXPECT_EQ(1, missing.exit_code);
  EXPECT_NE(std::string::npos, missing.err.find("does not exist")) << missing.err;

  // The key is deleted before the import, so the value found afterwards can only have come from
  // the file.
  ASSERT_EQ(0, RunLumireg({"delete", key}).exit_code);
  EXPECT_EQ(1, RunLumireg({"query", key}).exit_code);
  ASSERT_EQ(0, RunLumireg({"import", file}).exit_code);
  EXPECT_EQ("hello world\n", RunLumireg({"query", key, "Name"}).out);

  const std::string bad = MakeTempDir("bad") + "/bad.reg";
  WriteFile(bad, "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"x\"=dword:zz\n");
  Result refused = RunLumireg({"import", bad});
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_NE(std::string::npos, refused.err.find("line 3: ")) << refused.err;
  EXPECT_EQ(1, RunLumireg({"query", "HKLM\\Software\\Other"}).exit_code);

  // Exit code 2 means the command line itself was wrong, and 1 that a well-formed command failed.
  // 0x100000000 is 2^32, one more than a DWORD can hold.
  const std::vector<std::vector<std::string>> usage_errors = {
      {"set", key, "x", "REG_WHAT", "1"}, {"set", key, "x", "dword", "abc"}, {"set", key, "x", "dword", "0x100000000"},
      {"set", key, "x", "binary", "0g"},  {"query", "HKXX\\y"},              {"frobnicate"},
      {"delete"},
  };
  for (const auto& args : usage_errors) {
    Result r = RunLumireg(args);
    EXPECT_EQ(2, r.exit_code) << args[0];
    EXPECT_FALSE(r.err.empty());
  }
  // The command is well formed, so refusing to delete a whole root gives 1 and not 2.
  Result root_delete = RunLumireg({"delete", "HKLM"});
  EXPECT_EQ(1, root_delete.exit_code);
  EXPECT_EQ(1, RunLumireg({"import", "/nonexistent/file.reg"}).exit_code);
}

// Makes a file that SQLite itself opens without complaint, so the mismatch lies only in the tables
// it holds.
void MakeForeignDatabase(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE keys(x); INSERT INTO keys VALUES(42);", nullptr, nullptr, nullptr));
  sqlite3_close(db);
}

TEST_F(RegistryProcessTest, DamagedDatabaseGivesAnErrorAndStaysUntouched) {
  // The header case passes the length 16 because "SQLite format 3" has 15 characters and the NUL
  // after it belongs to the header; without the length the string would stop before it.
  const struct {
    const char* label;
    std::string contents;  // empty: an SQLite file of someone else's
  } cases[] = {
      {"text", std::string(4000, 'x') + "this is not a registry database\n"},
      {"sqlite header, garbage after", std::string("SQLite format 3\0", 16) + std::string(4000, '\xAB')},
      {"foreign sqlite database", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own root, so a hive opened for an earlier case can't answer for this one.
    const std::string root = MakeTempDir("damaged");
    setenv("LUMIDISC_ROOT", root.c_str(), 1);
    const std::string path = root + "/registry/hkcu.db";
    if (c.contents.empty()) {
      // SQLite creates a missing file but not a missing folder.
      mkdir((root + "/registry").c_str(), 0755);
      MakeForeignDatabase(path);
    } else {
      WriteFile(path, c.contents);
    }
    // Compared again after all the failed calls, to show that neither the reads nor the writes
    // repaired or replaced the file.
    const std::string before = ReadFile(path);

    HKEY key = nullptr;
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
              RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegQueryValueExA(HKEY_CURRENT_USER, "v", nullptr, nullptr, nullptr, nullptr));
    const DWORD one = 1;
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
              RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4));
    EXPECT_FALSE(RegWriteDword(HKEY_CURRENT_USER, "Software", "v", 1));
    std::string error;
    // The import reports its failure as text and not as a code, so the message is what tells this
    // cause from others.
    EXPECT_FALSE(RegImportText("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n", error));
    EXPECT_NE(std::string::npos, error.find("not a registry database")) << error;
    EXPECT_EQ(before, ReadFile(path));
    // The other hives are unaffected.
    EXPECT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, "Software", "v", 1));

    // Once the file is gone, the hive starts afresh.
    ASSERT_EQ(0, unlink(path.c_str()));
    EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software", "v", 1));
  }
  // A folder where the database file should be.
  const std::string root = MakeTempDir("damaged");
  setenv("LUMIDISC_ROOT", root.c_str(), 1);
  ASSERT_EQ(0, mkdir((root + "/registry").c_str(), 0755));
  ASSERT_EQ(0, mkdir((root + "/registry/hkcu.db").c_str(), 0755));
  EXPECT_FALSE(RegWriteDword(HKEY_CURRENT_USER, "Software", "v", 1));
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
}

// A database file its user may not read is an error on every call, never an
// empty hive that a write would then replace.
TEST_F(RegistryProcessTest, UnreadableDatabaseFileGivesAccessDeniedAndStaysUntouched) {
  // Permission bits do not hold root back, so the checks need an ordinary user. A false result
  // means there was none to run as, and the test is skipped.
  const bool ran = RunAsOrdinaryUser([](const std::string& home) {
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software", "v", 7));
    const std::string path = home + "/registry/hkcu.db";
    const std::string before = ReadFile(path);
    // A root not opened yet in this process, holding a copy of it.
    const std::string other = home + "/other";
    ASSERT_EQ(0, mkdir(other.c_str(), 0755));
    ASSERT_EQ(0, mkdir((other + "/registry").c_str(), 0755));
    WriteFile(other + "/registry/hkcu.db", before);
    const std::string copy = other + "/registry/hkcu.db";
    setenv("LUMIDISC_ROOT", other.c_str(), 1);

    // Mode 0 shuts out the file's owner as well, which is the user running this block.
    ASSERT_EQ(0, chmod(copy.c_str(), 0));
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegQueryValueExA(HKEY_CURRENT_USER, "v", nullptr, nullptr, nullptr, nullptr));
    DWORD value = 0;
    EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Software", "v", value));
    EXPECT_FALSE(RegWriteDword(HKEY_CURRENT_USER, "Software", "v", 8));
    // Reading the bytes for the comparison needs the permission back.
    ASSERT_EQ(0, chmod(copy.c_str(), 0644));
    EXPECT_EQ(before, ReadFile(copy));
  });
  if (!ran) GTEST_SKIP() << "running as root with no LUMI_TEST_USER to run this as";
}

// A machine hive installed read-only in a folder its reader may not write:
// every committed value reads, writes are refused, nothing is created or
// changed beside it, and a later commit by its owner is seen.
TEST_F(RegistryProcessTest, ReadOnlyDatabaseInReadOnlyFolderStillReads) {
  const bool ran = RunAsOrdinaryUser([](const std::string& home) {
    const std::string folder = home + "/registry";
    const std::string path = folder + "/hkcu.db";
    ASSERT_TRUE(RegWriteDword(HKEY_CURRENT_USER, "Software\\Maker", "v", 7));
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, "Software\\Maker", "s", "seven"));
    // Everything into the file itself and the log removed, as after the
    // owner's last close; then a root this process has not opened yet.
    sqlite3* owner = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &owner));
    // SQLite opens a database lazily, so the query makes this connection read the file before the
    // checkpoint is asked for.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(owner, "SELECT count(*) FROM vals", nullptr, nullptr, nullptr));
    // Moves everything in the write-ahead log into the database file and cuts the log to zero
    // bytes. The copy below takes only the main file, so values still in the log would be missing
    // from it.
    ASSERT_EQ(SQLITE_OK, sqlite3_wal_checkpoint_v2(owner, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr));
    sqlite3_close(owner);
    const std::string other = home + "/other";
    const std::string copy = other + "/registry/hkcu.db";
    ASSERT_EQ(0, mkdir(other.c_str(), 0755));
    ASSERT_EQ(0, mkdir((other + "/registry").c_str(), 0755));
    WriteFile(copy, ReadFile(path));
    const std::string gen = other + "/registry/hkcu.gen";
    WriteFile(gen, ReadFile(folder + "/hkcu.gen"));
    ASSERT_EQ(0, chmod(copy.c_str(), 0444));
    // Without write permission on the folder no new file can be made in it, including SQLite's
    // -wal and -shm files. It comes after the copies, which had to be created there first.
    ASSERT_EQ(0, chmod((other + "/registry").c_str(), 0555));
    const std::string before = ReadFile(copy);
    setenv("LUMIDISC_ROOT", other.c_str(), 1);

    DWORD value = 0;
    EXPECT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Software\\Maker", "v", value));
    EXPECT_EQ(7u, value);
    std::string text;
    EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, "Software\\Maker", "s", text));
    EXPECT_EQ("seven", text);
    EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Software\\Maker", "missing", value));
    EXPECT_FALSE(RegWriteDword(HKEY_CURRENT_USER, "Software\\Maker", "v", 8));
    // Reads 7 again to show that the refused 8 did not stay behind in a cache.
    EXPECT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Software\\Maker", "v", value));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(before, ReadFile(copy));
    EXPECT_NE(0, access((copy + "-wal").c_str(), F_OK));
    EXPECT_NE(0, access((copy + "-shm").c_str(), F_OK));

    // The owner commits a new value (here: the folder opened up for it).
    ASSERT_EQ(0, chmod((other + "/registry").c_str(), 0755));
    ASSERT_EQ(0, chmod(copy.c_str(), 0644));
    ASSERT_EQ(SQLITE_OK, sqlite3_open(copy.c_str(), &owner));
    // The data is a little-endian DWORD, so the bytes 09 00 00 00 are the 9 expected below.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(owner, "UPDATE vals SET data = x'09000000' WHERE lname = 'v'", nullptr,
                                      nullptr, nullptr));
    ASSERT_EQ(SQLITE_OK, sqlite3_wal_checkpoint_v2(owner, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr));
    sqlite3_close(owner);
    // ...and counts the change, as every committing writer does.
    std::string word = ReadFile(gen);
    ASSERT_EQ(8u, word.size());
    // Changing the first of the eight bytes is enough to make the word differ from the one the
    // reader last saw.
    ++word[0];
    WriteFile(gen, word);
    // The file and folder are read-only again before the read, so the new value is found under the
    // same limits as the first.
    ASSERT_EQ(0, chmod(copy.c_str(), 0444));
    ASSERT_EQ(0, chmod((other + "/registry").c_str(), 0555));
    EXPECT_TRUE(RegReadDword(HKEY_CURRENT_USER, "Software\\Maker", "v", value));
    EXPECT_EQ(9u, value);
    // Files can't be removed from a folder without write permission, so it is given back at the
    // end.
    ASSERT_EQ(0, chmod((other + "/registry").c_str(), 0755));
  });
  if (!ran) GTEST_SKIP() << "running as root with no LUMI_TEST_USER to run this as";
}

TEST_F(RegistryProcessTest, LockedDatabaseRefusesWritesAndKeepsReading) {
  ASSERT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, "Locked", "a", 1));
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Locked");
  sqlite3* other = nullptr;
  // The machine hive lies under machine/registry, while the user hive is directly under registry.
  ASSERT_EQ(SQLITE_OK, sqlite3_open((root_ + "/machine/registry/hklm.db").c_str(), &other));
  // Takes SQLite's write lock at once, without writing anything, and holds it until the ROLLBACK
  // below.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
  // With no waiting, the refused writes return at once. TearDown sets the timeout back.
  RegSetBusyTimeout(0);

  const DWORD two = 2;
  EXPECT_EQ(ERROR_LOCK_VIOLATION, RegSetValueExA(key, "a", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), 4));
  EXPECT_FALSE(RegWriteDword(HKEY_LOCAL_MACHINE, "Locked", "a", 2));
  DWORD value = 0;
  EXPECT_TRUE(RegReadDword(HKEY_LOCAL_MACHINE, "Locked", "a", value));
  EXPECT_EQ(1u, value);
  // An import touching the locked hive writes no other hive either.
  std::string error;
  // The user section comes first in the text, so an import that wrote section by section would
  // already have stored it before meeting the lock.
  EXPECT_FALSE(RegImportText("Windows Registry Editor Version 5.00\n"
                             "[HKEY_CURRENT_USER\\Imported]\n\"x\"=dword:00000001\n"
                             "[HKEY_LOCAL_MACHINE\\Imported]\n\"x\"=dword:00000001\n",
                             error));
  EXPECT_NE(std::string::npos, error.find("locked")) << error;
  EXPECT_FALSE(RegReadDword(HKEY_CURRENT_USER, "Imported", "x", value));

  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr));
  sqlite3_close(other);
  // The same write now succeeds with nothing reopened or flushed, so the earlier refusal left no
  // lasting state behind.
  EXPECT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, "Locked", "a", 2));
  EXPECT_TRUE(RegReadDword(HKEY_LOCAL_MACHINE, "Locked", "a", value));
  EXPECT_EQ(2u, value);
}

}  // namespace
}  // namespace lumi::test
