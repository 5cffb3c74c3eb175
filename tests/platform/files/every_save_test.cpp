// Every kind of saved file, failed at every step of its save and killed in
// the middle of saving: the old file stays whole, and a failure is said.
#include <dirent.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "every_save.h"
#include "files/files.h"
#include "paths/paths.h"
#include "registry/registry.h"
#include "support/test_support.h"

namespace {

using lumi::SaveStep;
using lumi::test::EverySaveKind;
using lumi::test::SaveKind;

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

std::string Bytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(lumi::ReadRegularFile(path, 64 << 20, &bytes)) << path;
  return bytes;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

const SaveStep kSteps[] = {SaveStep::kOpenFolder, SaveStep::kOpen,   SaveStep::kShortWrite, SaveStep::kFailingWrite,
                           SaveStep::kFileSync,   SaveStep::kRename, SaveStep::kFolderSync};
const char* const kStepNames[] = {"folder open", "open",   "short write", "failing write",
                                  "file sync",   "rename", "folder sync"};

TEST(EverySave, EachFailingStepKeepsTheOldFileLeavesNoTemporaryAndReportsFailure) {
  for (const SaveKind& kind : EverySaveKind()) {
    const std::string folder = lumi::test::MakeTempDir("saves");
    const std::string file = kind.file(folder);
    ASSERT_TRUE(kind.save(folder, 1)) << kind.name;
    ASSERT_EQ(kind.read(folder), 1) << kind.name;
    const std::string old_bytes = Bytes(file);
    const std::set<std::string> old_names = Names(FolderOf(file));
    for (size_t i = 0; i < std::size(kSteps); ++i) {
      SCOPED_TRACE(kind.name + ", failing " + kStepNames[i]);
      const bool step_taken = kind.syncs || (kSteps[i] != SaveStep::kFileSync && kSteps[i] != SaveStep::kFolderSync);
      if (!step_taken) continue;
      bool saved;
      {
        lumi::ScopedSaveFault fault(kSteps[i]);
        saved = kind.save(folder, 2);
      }
      EXPECT_FALSE(saved);
      EXPECT_EQ(Bytes(file), old_bytes);
      EXPECT_EQ(Names(FolderOf(file)), old_names);
    }
    // And without a fault the same save goes through.
    EXPECT_TRUE(kind.save(folder, 2)) << kind.name;
    EXPECT_EQ(kind.read(folder), 2) << kind.name;
  }
}

// A FIFO with no writer in place of a file that outside data names: each
// reader fails at once instead of waiting for a writer that never comes
// (the alarm turns a hang into a failure well before the test's time-out).
TEST(EverySave, AFifoInPlaceOfAFileMakesItsReaderFailAtOnce) {
  const std::set<std::string> readers = {"project file", "ini file", "touch-shell file", "compound file"};
  int checked = 0;
  for (const SaveKind& kind : EverySaveKind()) {
    if (!readers.count(kind.name)) continue;
    SCOPED_TRACE(kind.name);
    const std::string folder = lumi::test::MakeTempDir("fifo");
    const std::string file = kind.file(folder);
    unlink(file.c_str());
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    alarm(5);
    EXPECT_EQ(kind.read(folder), -1);
    // Nor does a writer take it for a file: the FIFO is refused, not opened.
    EXPECT_FALSE(kind.save(folder, 1));
    alarm(0);
    unlink(file.c_str());
    ++checked;
  }
  EXPECT_EQ(checked, 4);
}

// The registry keeps its journal beside the database; a value whose write
// returned is in the database after any crash.
void ExpectRegistryJournal() {
  sqlite3* db = nullptr;
  const std::string path = lumi::Root() + "/registry/hkcu.db";
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// A child saves every kind over and over, writing each registry value and
// then telling the parent which generation it finished; the parent kills it
// at a random moment (seeded) and checks what is on disc.
TEST(EverySave, KilledAtAnyMomentEveryFileIsTheOldOrTheNewWhole) {
  const std::vector<SaveKind> kinds = EverySaveKind();
  const std::string folder = lumi::test::MakeTempDir("killed");
  for (const SaveKind& kind : kinds) ASSERT_TRUE(kind.save(folder, 0)) << kind.name;
  ASSERT_TRUE(lumi::RegWriteString(HKEY_CURRENT_USER, "Software\\Killed", "Generation", "0"));
  std::mt19937 random(20261217);
  int generation = 0;
  constexpr int kKills = 300;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int kill_round = 0; kill_round < kKills && std::chrono::steady_clock::now() < deadline; ++kill_round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int first = generation + 1;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      for (int g = first;; ++g) {
        for (const SaveKind& kind : kinds) {
          if (!kind.save(folder, g)) _exit(3);
        }
        if (!lumi::RegWriteString(HKEY_CURRENT_USER, "Software\\Killed", "Generation", std::to_string(g))) _exit(4);
        if (write(report[1], &g, sizeof g) != sizeof g) _exit(5);
      }
    }
    close(report[1]);
    // Mostly inside the first rounds of saves, now and then later.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
    int done = generation;
    for (int g; read(report[0], &g, sizeof g) == sizeof g;) done = g;
    close(report[0]);

    // Every generation up to `done` finished, so each file holds `done` or
    // the one the child was writing when it died.
    SCOPED_TRACE("kill " + std::to_string(kill_round));
    for (const SaveKind& kind : kinds) {
      const int found = kind.read(folder);
      EXPECT_TRUE(found == done || found == done + 1) << kind.name << " holds " << found << ", finished " << done;
    }
    std::string value(32, '\0');
    DWORD type = 0, size = static_cast<DWORD>(value.size());
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Killed", 0, KEY_READ, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueExA(key, "Generation", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const int committed = std::atoi(value.c_str());
    EXPECT_TRUE(committed == done || committed == done + 1) << committed << " against " << done;
    if (::testing::Test::HasFailure()) break;
    // The next child starts again at the generation this one may have left
    // half done.
    generation = done;
  }
  ExpectRegistryJournal();
}

}  // namespace
