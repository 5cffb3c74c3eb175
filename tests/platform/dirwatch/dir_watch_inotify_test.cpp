// The port on real inotify: what file operations become.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "dirwatch/dir_watch.h"
#include "support/test_support.h"
#include "types/hresult.h"

namespace {

using lumi::DirChange;
using lumi::DirCompletion;
using lumi::DirWatchFilter;

using Pair = std::pair<DWORD, std::string>;

// Each test gets two fresh folders and its own port. Only folder_ is given to the port; other_ is
// a place outside the watch from which files are moved in and to which they are moved out.
class DirWatchInotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lumi::test::MakeTempDir("watched");
    other_ = lumi::test::MakeTempDir("elsewhere");
    port_ = lumi::DirWatchPort::Create();
    ASSERT_TRUE(port_);
  }

  // Collects records of `key` until one names `last` (the marker file the
  // test touches after the operations it checks; inotify keeps order). The
  // notices come from the kernel, so this waits for them (at most 10 s).
  std::vector<Pair> CollectUntil(uintptr_t key, const std::string& last, std::vector<DirChange>* raw = nullptr) {
    std::vector<Pair> seen;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      DirCompletion completion;
      // Waits in slices of 100 ms so that the overall limit is looked at again even when nothing
      // arrives.
      if (!port_->Get(&completion, 100)) continue;
      // Completions of other keys are taken from the port and dropped, so a test cannot collect
      // one key first and a second key afterwards.
      if (completion.key != key) continue;
      bool done = false;
      for (const DirChange& change : completion.changes) {
        if (change.name == last) {
          // One write of the marker can give several records, for example ADDED and MODIFIED. All
          // of them are left out, and the rest of the batch is still gathered before returning.
          done = true;
          continue;
        }
        seen.emplace_back(change.action, change.name);
        if (raw) raw->push_back(change);
      }
      if (done) return seen;
    }
    // A failure that does not stop the test: the records gathered so far are returned, and the
    // caller's comparison then shows what was missing.
    ADD_FAILURE() << "no notice for " << last;
    return seen;
  }

  void WriteClose(const std::string& path, const std::string& text) { lumi::test::WriteFile(path, text); }

  std::string folder_;
  std::string other_;
  std::unique_ptr<lumi::DirWatchPort> port_;
};

TEST_F(DirWatchInotifyTest, NamesAndWritesReportsCreateDeleteRenameAndWrite) {
  ASSERT_TRUE(port_->Add(1, folder_, DirWatchFilter::kNamesAndWrites));
  // Gives two records under this filter, ADDED when the file is created and MODIFIED when it is
  // closed after writing.
  WriteClose(folder_ + "/a.txt", "one");
  ASSERT_EQ(rename((folder_ + "/a.txt").c_str(), (folder_ + "/b.txt").c_str()), 0);
  ASSERT_EQ(mkdir((folder_ + "/sub").c_str(), 0755), 0);
  WriteClose(folder_ + "/sub/deeper.txt", "not reported: subfolders are not watched");
  // Written outside the watch, so the folder sees only the move. With no old name to pair with, it
  // is reported as ADDED "in.txt" and without a MODIFIED.
  WriteClose(other_ + "/in.txt", "x");
  ASSERT_EQ(rename((other_ + "/in.txt").c_str(), (folder_ + "/in.txt").c_str()), 0);
  // The opposite case: the new name lies outside the watch, so the lone old name becomes REMOVED.
  ASSERT_EQ(rename((folder_ + "/b.txt").c_str(), (other_ + "/b.txt").c_str()), 0);
  ASSERT_EQ(unlink((folder_ + "/in.txt").c_str()), 0);
  WriteClose(folder_ + "/marker", "");
  EXPECT_EQ(CollectUntil(1, "marker"), (std::vector<Pair>{
                                           {FILE_ACTION_ADDED, "a.txt"},
                                           {FILE_ACTION_MODIFIED, "a.txt"},
                                           {FILE_ACTION_RENAMED_OLD_NAME, "a.txt"},
                                           {FILE_ACTION_RENAMED_NEW_NAME, "b.txt"},
                                           {FILE_ACTION_ADDED, "sub"},
                                           {FILE_ACTION_ADDED, "in.txt"},
                                           {FILE_ACTION_REMOVED, "b.txt"},
                                           {FILE_ACTION_REMOVED, "in.txt"},
                                       }));
}

TEST_F(DirWatchInotifyTest, LastWriteGivesTwoNoticesAtOneTickPerFinishedWriteOrRenameIn) {
  ASSERT_TRUE(port_->Add(2, folder_, DirWatchFilter::kLastWrite));
  // Several writes on one open file: nothing until it is closed.
  const std::string path = folder_ + "/Orbisto.xml";
  // Creating the file and the two writes that follow give no record under kLastWrite; the close
  // gives the first pair of MODIFIED.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "<a>", 3), 3);
  ASSERT_EQ(write(fd, "</a>", 4), 4);
  ASSERT_EQ(close(fd), 0);
  WriteClose(other_ + "/staged.xml", "<b/>");
  // Replacing the file by a rename counts as a finished write and gives the second pair. The
  // unlink after it gives nothing, so four records remain.
  ASSERT_EQ(rename((other_ + "/staged.xml").c_str(), path.c_str()), 0);
  ASSERT_EQ(unlink(path.c_str()), 0);
  WriteClose(folder_ + "/marker", "");
  std::vector<DirChange> raw;
  EXPECT_EQ(CollectUntil(2, "marker", &raw), (std::vector<Pair>{
                                                 {FILE_ACTION_MODIFIED, "Orbisto.xml"},
                                                 {FILE_ACTION_MODIFIED, "Orbisto.xml"},
                                                 {FILE_ACTION_MODIFIED, "Orbisto.xml"},
                                                 {FILE_ACTION_MODIFIED, "Orbisto.xml"},
                                             }));
  ASSERT_EQ(raw.size(), 4u);
  // Ticks are compared only within a pair. The two pairs may fall on the same tick or on different
  // ones, depending on how fast the test runs.
  EXPECT_EQ(raw[0].tick, raw[1].tick);
  EXPECT_EQ(raw[2].tick, raw[3].tick);
}

TEST_F(DirWatchInotifyTest, TwoEntriesOnOneFolderAreIndependent) {
  ASSERT_TRUE(port_->Add(1, folder_, DirWatchFilter::kLastWrite));
  ASSERT_TRUE(port_->Add(2, folder_, DirWatchFilter::kNamesAndWrites));
  // An inotify instance has a single watch descriptor per folder, so dropping key 1 must not end
  // what key 2 hears. Key 2 must also keep its own filter: one ADDED and one MODIFIED, not the
  // pair of MODIFIED that kLastWrite gives.
  ASSERT_TRUE(port_->Remove(1));
  WriteClose(folder_ + "/a", "x");
  WriteClose(folder_ + "/marker", "");
  EXPECT_EQ(CollectUntil(2, "marker"),
            (std::vector<Pair>{{FILE_ACTION_ADDED, "a"}, {FILE_ACTION_MODIFIED, "a"}}));
}

TEST_F(DirWatchInotifyTest, AFolderThatGoesAwayEndsItsWatchQuietly) {
  const std::string doomed = lumi::test::MakeTempDir("doomed");
  ASSERT_TRUE(port_->Add(1, doomed, DirWatchFilter::kNamesAndWrites));
  ASSERT_TRUE(port_->Add(2, folder_, DirWatchFilter::kNamesAndWrites));
  ASSERT_EQ(rmdir(doomed.c_str()), 0);
  WriteClose(folder_ + "/marker", "");
  // Waiting for a marker made after the rmdir gives the port time to meet the notices about the
  // doomed folder. Records of key 1 are passed over here, not checked.
  CollectUntil(2, "marker");
  // The entry outlives its folder: it still counts until it is removed, and removing it succeeds.
  // Only key 2 is then left.
  EXPECT_TRUE(port_->Remove(1));
  EXPECT_EQ(port_->Count(), 1u);
}

}  // namespace
