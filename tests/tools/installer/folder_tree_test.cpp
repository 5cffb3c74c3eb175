/*
 * Checks the install tool's folder removal and creation on real files. Each test builds its own
 * tree under a fresh temporary folder, makes the call, then looks at both its result and what is
 * left on disk. The removal tests keep files outside the tree and read them back, since a wrongly
 * followed link would show there and not in the return value.
 */
#include "folder_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"

namespace lumi::instavo {
namespace {

namespace fs = std::filesystem;
using lumi::test::MakeTempDir;
using lumi::test::ReadFile;
using lumi::test::WriteFile;

// Names such as "..." and "..x" are ordinary entries; just "." and ".." may be skipped in a
// listing.
TEST(DeleteFolderTree, RemovesEveryEntryWhateverItsName) {
  const std::string base = MakeTempDir("tree");
  const std::string tree = base + "/DVD";
  // Names that sort or list before anything else must go too.
  for (const char* name : {"...", ".a", "-", "a b", "..x", "z"}) WriteFile(tree + "/" + name, "x");
  WriteFile(tree + "/sub/deeper/file.ini", "x");
  WriteFile(tree + "/sub/.hidden", "x");
  fs::create_directories(tree + "/empty");
  EXPECT_EQ(DeleteFolderTree(tree, true), 1);
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(base));
}

TEST(DeleteFolderTree, NeverFollowsLinksOutOfTheTree) {
  const std::string base = MakeTempDir("links");
  const std::string outside = base + "/outside";
  WriteFile(outside + "/keep.txt", "keep");
  WriteFile(base + "/lone.txt", "lone");
  const std::string tree = base + "/tree";
  WriteFile(tree + "/own.txt", "x");
  fs::create_directory_symlink(outside, tree + "/to_dir");
  fs::create_symlink(base + "/lone.txt", tree + "/to_file");
  fs::create_directories(tree + "/sub");
  // The target is resolved from the link's own folder, tree/sub, so two steps up lead to base and
  // on to "outside".
  fs::create_directory_symlink("../../outside", tree + "/sub/relative");

  EXPECT_EQ(DeleteFolderTree(tree, true), 1);
  // symlink_status looks at the name itself, where exists on the path would follow a link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
  EXPECT_EQ(ReadFile(base + "/lone.txt"), "lone");
}

TEST(DeleteFolderTree, ALinkAsTheFolderItselfIsNotEntered) {
  const std::string base = MakeTempDir("toplink");
  WriteFile(base + "/target/keep.txt", "keep");
  fs::create_directory_symlink(base + "/target", base + "/link");
  // A link to a folder is refused with 0, and the target keeps its content.
  EXPECT_EQ(DeleteFolderTree(base + "/link", true), 0);
  EXPECT_EQ(ReadFile(base + "/target/keep.txt"), "keep");
}

TEST(DeleteFolderTree, UnlistableFolderRemovesNothing) {
  const std::string base = MakeTempDir("unlistable");
  EXPECT_EQ(DeleteFolderTree(base + "/missing", true), 0);
  WriteFile(base + "/file", "data");
  EXPECT_EQ(DeleteFolderTree(base + "/file", true), 0);
  EXPECT_EQ(ReadFile(base + "/file"), "data");
}

TEST(DeleteFolderTree, WithoutRecursionOnlyAnEmptyFolderGoes) {
  const std::string base = MakeTempDir("flat");
  WriteFile(base + "/full/file", "x");
  fs::create_directories(base + "/empty");
  // The result is 1 although the folder stays, so without recursion it does not tell whether the
  // folder went.
  EXPECT_EQ(DeleteFolderTree(base + "/full", false), 1);
  EXPECT_TRUE(fs::exists(base + "/full/file"));
  EXPECT_EQ(DeleteFolderTree(base + "/empty", false), 1);
  EXPECT_FALSE(fs::exists(base + "/empty"));
}

TEST(CreateDirectoryTree, CreatesEachMissingLevel) {
  const std::string base = MakeTempDir("create");
  EXPECT_TRUE(CreateDirectoryTree(base + "/Ardentis/Media/DVD"));
  EXPECT_TRUE(fs::is_directory(base + "/Ardentis/Media/DVD"));
  EXPECT_TRUE(CreateDirectoryTree(base + "/Ardentis/Media/DVD"));  // already there
  // A plain file in the way fails the call, both as a parent level and as the last one.
  WriteFile(base + "/blocked", "x");
  EXPECT_FALSE(CreateDirectoryTree(base + "/blocked/DVD"));
  EXPECT_FALSE(CreateDirectoryTree(base + "/blocked"));
}

}  // namespace
}  // namespace lumi::instavo
