/*
 * Checks that a save either puts the complete new content at the target or leaves the folder as it
 * was. The first tests cover modes and symbolic links on saves that succeed. The later ones walk
 * one shared table of steps, make each step fail in turn, and then look at the result, the bytes
 * and the folder listing.
 */
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/files.h"
#include "support/test_support.h"

namespace {

using lumi::SaveStep;
using lumi::test::ReadFile;
using lumi::test::WriteFile;

// Entries come in the order readdir gives them, so a whole-list comparison suits only folders with
// one entry. Hidden names are included, which lets a left-over temporary show up. A folder that
// can't be opened gives an empty list too.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

TEST(SaveFile, NewFileGetsTheCallersModeLessTheUmaskAndOldFileKeepsItsOwn) {
  const std::string folder = lumi::test::MakeTempDir();
  const mode_t old_mask = umask(027);
  lumi::SaveOptions options;
  options.new_file_mode = 0666;
  // The umask belongs to the whole process, so the result is only stored here and the old mask put
  // back before an ASSERT can leave the test. 0666 less 027 gives 0640.
  const bool created = lumi::SaveFile(folder + "/new.bin", "one", options);
  umask(old_mask);
  ASSERT_TRUE(created);
  EXPECT_EQ(ModeOf(folder + "/new.bin"), 0640u);

  // An existing file keeps its mode exactly, whatever the umask and the
  // caller's mode say.
  WriteFile(folder + "/old.bin", "before");
  ASSERT_EQ(chmod((folder + "/old.bin").c_str(), 0604), 0);
  ASSERT_TRUE(lumi::SaveFile(folder + "/old.bin", std::string("after\0bytes", 11), options));
  EXPECT_EQ(ReadFile(folder + "/old.bin"), std::string("after\0bytes", 11));
  EXPECT_EQ(ModeOf(folder + "/old.bin"), 0604u);
  EXPECT_EQ(Names(folder).size(), 2u);
}

TEST(SaveFile, SymbolicLinkAtTheTargetStaysAndItsFileIsReplaced) {
  const std::string folder = lumi::test::MakeTempDir();
  ASSERT_EQ(mkdir((folder + "/real").c_str(), 0755), 0);
  WriteFile(folder + "/real/file.txt", "old");
  // A relative link target is resolved from the link's own folder, not from the working directory.
  ASSERT_EQ(symlink("real/file.txt", (folder + "/link.txt").c_str()), 0);
  ASSERT_TRUE(lumi::SaveFile(folder + "/link.txt", "new"));
  struct stat st {};
  ASSERT_EQ(lstat((folder + "/link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(folder + "/real/file.txt"), "new");
  EXPECT_EQ(Names(folder + "/real"), std::vector<std::string>{"file.txt"});

  // A link loop and a folder in the target's place are refused.
  ASSERT_EQ(symlink("b", (folder + "/a").c_str()), 0);
  ASSERT_EQ(symlink("a", (folder + "/b").c_str()), 0);
  EXPECT_FALSE(lumi::SaveFile(folder + "/a", "x"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(lumi::SaveFile(folder + "/real", "x"));
  EXPECT_EQ(errno, EISDIR);
}

struct FaultCase {
  SaveStep step;
  const char* name;
};

const FaultCase kFaults[] = {
    {SaveStep::kOpenFolder, "folder open"}, {SaveStep::kOpen, "open"},          {SaveStep::kShortWrite, "short write"},
    {SaveStep::kFailingWrite, "write"},     {SaveStep::kFileSync, "file sync"}, {SaveStep::kRename, "rename"},
    {SaveStep::kFolderSync, "folder sync"},
};

TEST(SaveFile, EveryFailingStepLeavesTheOldFileAndNoTemporaryAndSaysSo) {
  for (const FaultCase& fault : kFaults) {
    for (bool existed : {true, false}) {
      SCOPED_TRACE(std::string(fault.name) + (existed ? ", replacing" : ", creating"));
      const std::string folder = lumi::test::MakeTempDir();
      const std::string path = folder + "/data.bin";
      const std::string old_bytes("old\0content", 11);
      if (existed) WriteFile(path, old_bytes);
      // Cleared so that an error left by an earlier call can't pass for one set by the save.
      errno = 0;
      bool saved;
      {
        // The inner block ends the fault's life before the checks below read the folder.
        lumi::ScopedSaveFault seam(fault.step);
        saved = lumi::SaveFile(path, std::string(4096, 'n'));
      }
      EXPECT_FALSE(saved);
      EXPECT_NE(errno, 0);
      if (existed) {
        // This must hold for the folder sync as well, which follows the rename: by then the new
        // file has already taken the name.
        EXPECT_EQ(ReadFile(path), old_bytes);
        EXPECT_EQ(Names(folder), std::vector<std::string>{"data.bin"});
      } else {
        EXPECT_TRUE(Names(folder).empty());
      }
    }
  }
}

TEST(SaveFile, WithoutSyncOnlyTheSyncStepsCannotFail) {
  lumi::SaveOptions no_sync;
  no_sync.sync = false;
  for (const FaultCase& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    const std::string folder = lumi::test::MakeTempDir();
    const std::string path = folder + "/data.bin";
    WriteFile(path, "old");
    const bool sync_step = fault.step == SaveStep::kFileSync || fault.step == SaveStep::kFolderSync;
    lumi::ScopedSaveFault seam(fault.step);
    // With sync off, a fault armed on either sync step is not met and the save succeeds. Opening
    // the folder is not a sync step, so its fault still makes the save fail.
    EXPECT_EQ(lumi::SaveFile(path, "new", no_sync), sync_step);
    EXPECT_EQ(ReadFile(path), sync_step ? "new" : "old");
    EXPECT_EQ(Names(folder).size(), 1u);
  }
}

}  // namespace
