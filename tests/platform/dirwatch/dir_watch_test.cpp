// The port and the two filters, driven by the scripted source.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dirwatch/dir_watch.h"
#include "sync/clock.h"
#include "sync/sync.h"
#include "support/test_support.h"
#include "types/hresult.h"

namespace {

using lumi::DirChange;
using lumi::DirCompletion;
using lumi::DirNotice;
using lumi::DirNoticeRecord;
using lumi::DirWatchFilter;

// A record without its tick, so that expected lists can be written as plain literals; ticks are
// checked separately where they matter.
struct Expected {
  DWORD action;
  std::string name;
};

std::vector<Expected> Plain(const std::vector<DirChange>& changes) {
  std::vector<Expected> out;
  for (const DirChange& change : changes) out.push_back({change.action, change.name});
  return out;
}

bool operator==(const Expected& a, const Expected& b) { return a.action == b.action && a.name == b.name; }
// Lets gtest print the action and name when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Expected& e) { return os << "{" << e.action << ", " << e.name << "}"; }

class DirWatchScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lumi::test::MakeTempDir("watched");
    port_ = lumi::DirWatchPort::Create();
    ASSERT_TRUE(port_);
    // The lambda reads tick_ at the time of the call, so a test sets the time of later notices by
    // assigning the member. It holds a pointer to the fixture, which is why TearDown has to take
    // it out again.
    lumi::SetDirWatchTickForTesting([this] { return tick_; });
  }
  void TearDown() override { lumi::SetDirWatchTickForTesting(nullptr); }

  // Everything ready now, without waiting.
  std::vector<DirChange> Drain(uintptr_t expected_key) {
    // Reads with a timeout of 0 until the port has nothing more. The final error must be
    // WAIT_TIMEOUT, which shows that the loop ended because the queue was empty. A completion
    // under another key is a test failure, though its records are still gathered.
    std::vector<DirChange> all;
    DirCompletion completion;
    while (port_->Get(&completion, 0)) {
      EXPECT_EQ(completion.key, expected_key);
      all.insert(all.end(), completion.changes.begin(), completion.changes.end());
    }
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WAIT_TIMEOUT));
    return all;
  }

  // Declared before port_, so it exists when SetUp creates the port and is destroyed after the
  // port is gone.
  lumi::DirWatchScript script_;
  std::string folder_;
  std::unique_ptr<lumi::DirWatchPort> port_;
  DWORD tick_ = 0;
};

// One batch of notices and what each filter must make of it. An empty list means that the filter
// stays silent.
struct FilterCase {
  const char* label;
  std::vector<DirNoticeRecord> batch;
  std::vector<Expected> last_write;
  std::vector<Expected> names_and_writes;
};

TEST_F(DirWatchScriptTest, EachFilterTurnsNoticesIntoItsRecords) {
  // The number in a move notice ties its two halves together. 7 and 7 are one rename and give an
  // old and a new name; 1 and 2 belong to different moves, so the halves become REMOVED and ADDED.
  // kLastWrite looks only at the arriving half and doubles it, whether or not it has a partner.
  const std::vector<FilterCase> cases = {
      {"closed after writing", {{DirNotice::kClosedAfterWrite, "a.xml"}},
       {{FILE_ACTION_MODIFIED, "a.xml"}, {FILE_ACTION_MODIFIED, "a.xml"}},
       {{FILE_ACTION_MODIFIED, "a.xml"}}},
      {"write in progress", {{DirNotice::kModified, "a.xml"}}, {}, {}},
      {"created", {{DirNotice::kCreated, "new"}}, {}, {{FILE_ACTION_ADDED, "new"}}},
      {"deleted", {{DirNotice::kDeleted, "old"}}, {}, {{FILE_ACTION_REMOVED, "old"}}},
      {"renamed inside", {{DirNotice::kMovedFrom, "t.tmp", 7}, {DirNotice::kMovedTo, "a.xml", 7}},
       {{FILE_ACTION_MODIFIED, "a.xml"}, {FILE_ACTION_MODIFIED, "a.xml"}},
       {{FILE_ACTION_RENAMED_OLD_NAME, "t.tmp"}, {FILE_ACTION_RENAMED_NEW_NAME, "a.xml"}}},
      {"moved out", {{DirNotice::kMovedFrom, "gone", 8}}, {}, {{FILE_ACTION_REMOVED, "gone"}}},
      {"moved in", {{DirNotice::kMovedTo, "came", 9}},
       {{FILE_ACTION_MODIFIED, "came"}, {FILE_ACTION_MODIFIED, "came"}},
       {{FILE_ACTION_ADDED, "came"}}},
      {"halves of two moves", {{DirNotice::kMovedFrom, "x", 1}, {DirNotice::kMovedTo, "y", 2}},
       {{FILE_ACTION_MODIFIED, "y"}, {FILE_ACTION_MODIFIED, "y"}},
       {{FILE_ACTION_REMOVED, "x"}, {FILE_ACTION_ADDED, "y"}}},
      {"source lost notices", {{DirNotice::kOverflow, ""}}, {{lumi::kDirActionOverflow, ""}},
       {{lumi::kDirActionOverflow, ""}}},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.label);
    // A new port for each case, so keys 1 and 2 are free again and no unread record carries over.
    // The previous port's watches went with it, which is why Notify reaches exactly 2 entries
    // every time.
    auto port = lumi::DirWatchPort::Create();
    ASSERT_TRUE(port->Add(1, folder_, DirWatchFilter::kLastWrite));
    ASSERT_TRUE(port->Add(2, folder_, DirWatchFilter::kNamesAndWrites));
    // A different tick for each case, so a record stamped with an earlier case's time would be
    // noticed.
    ++tick_;
    EXPECT_EQ(script_.Notify(folder_, c.batch), 2);
    std::vector<DirChange> by_key[3];
    DirCompletion completion;
    while (port->Get(&completion, 0)) {
      // Must be fatal, because the key is used next as an index into by_key; slot 0 stays unused.
      ASSERT_TRUE(completion.key == 1 || completion.key == 2);
      for (const DirChange& change : completion.changes) {
        EXPECT_EQ(change.tick, tick_);
        by_key[completion.key].push_back(change);
      }
    }
    EXPECT_EQ(Plain(by_key[1]), c.last_write);
    EXPECT_EQ(Plain(by_key[2]), c.names_and_writes);
  }
}

TEST_F(DirWatchScriptTest, RecordsCarryTheTickOfTheirNotice) {
  ASSERT_TRUE(port_->Add(5, folder_, DirWatchFilter::kLastWrite));
  tick_ = 1000;
  script_.Notify(folder_, DirNotice::kClosedAfterWrite, "a");
  tick_ = 1040;
  script_.Notify(folder_, DirNotice::kClosedAfterWrite, "b");
  // Both notices are read while tick_ is 1040. The first pair still says 1000, so the stamp is
  // taken when the notice arrives and not when it is read.
  const auto changes = Drain(5);
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].tick, 1000u);
  EXPECT_EQ(changes[1].tick, 1000u);
  EXPECT_EQ(changes[2].tick, 1040u);
  EXPECT_EQ(changes[3].name, "b");
}

TEST_F(DirWatchScriptTest, AReadHoldsAtMost4096BytesAndTheRestFollowsInOrder) {
  ASSERT_TRUE(port_->Add(3, folder_, DirWatchFilter::kNamesAndWrites));
  // "file-000.dat": 12 + 12 * 2 = 36 bytes per record; 200 records = 7200.
  std::vector<DirNoticeRecord> batch;
  for (int i = 0; i < 200; ++i) {
    char name[16];
    snprintf(name, sizeof name, "file-%03d.dat", i);
    batch.push_back({DirNotice::kCreated, name});
  }
  // All 200 records wait at once. Their 7200 bytes stay below the 65536 at which unread records
  // turn into an overflow.
  script_.Notify(folder_, batch);
  EXPECT_EQ(lumi::DirChangeRecordBytes("file-000.dat"), 36u);
  std::vector<size_t> sizes;
  std::vector<std::string> names;
  DirCompletion completion;
  while (port_->Get(&completion, 0)) {
    sizes.push_back(completion.changes.size());
    for (const auto& change : completion.changes) names.push_back(change.name);
  }
  // 113 records take 4068 bytes and one more would make 4104, so the first read stops there. The
  // other 87 come with the next read, and no record is split between them.
  EXPECT_EQ(sizes, (std::vector<size_t>{113, 87}));  // 4096 / 36 = 113
  ASSERT_EQ(names.size(), 200u);
  EXPECT_EQ(names.front(), "file-000.dat");
  EXPECT_EQ(names.back(), "file-199.dat");
}

// The size is 12 bytes plus 2 for each UTF-16 unit, rounded up to a multiple of 4. The names are
// UTF-8, so neither their byte length nor their number of characters may be used: three characters
// in 5 bytes count 3 units, while one character in 4 bytes counts 2.
TEST_F(DirWatchScriptTest, RecordSizeCountsUtf16UnitsRoundedToFourBytes) {
  EXPECT_EQ(lumi::DirChangeRecordBytes(""), 12u);
  EXPECT_EQ(lumi::DirChangeRecordBytes("a"), 16u);           // 14 -> 16
  EXPECT_EQ(lumi::DirChangeRecordBytes("\xC3\xA9t\xC3\xA9"), 20u);  // 3 units: 18 -> 20
  EXPECT_EQ(lumi::DirChangeRecordBytes("\xF0\x9F\x8E\xB5"), 16u);   // one pair: 2 units
}

TEST_F(DirWatchScriptTest, TooManyUnreadRecordsBecomeOneOverflowRecord) {
  ASSERT_TRUE(port_->Add(4, folder_, DirWatchFilter::kNamesAndWrites));
  std::vector<DirNoticeRecord> batch;
  // 2000 * 36 bytes = 72000, more than 65536 unread bytes.
  for (int i = 0; i < 2000; ++i) batch.push_back({DirNotice::kCreated, "file-000.dat"});
  script_.Notify(folder_, batch);
  script_.Notify(folder_, DirNotice::kCreated, "later");  // dropped too: a rescan follows
  auto changes = Drain(4);
  // The single record stands for everything, including the records that would have fitted, and has
  // no name. A reader cannot tell from it what changed.
  EXPECT_EQ(Plain(changes), (std::vector<Expected>{{lumi::kDirActionOverflow, ""}}));
  // Once read, the entry reports again.
  script_.Notify(folder_, DirNotice::kCreated, "after");
  EXPECT_EQ(Plain(Drain(4)), (std::vector<Expected>{{FILE_ACTION_ADDED, "after"}}));
}

TEST_F(DirWatchScriptTest, PostedCompletionsComeInOrderWithEntriesAndKeyZeroIsAllowed) {
  ASSERT_TRUE(port_->Add(6, folder_, DirWatchFilter::kNamesAndWrites));
  script_.Notify(folder_, DirNotice::kCreated, "a");
  // Add refuses key 0, so a completion with that key cannot come from a folder entry. It waits its
  // turn behind the record for "a" and carries no changes.
  port_->Post(0);
  DirCompletion completion;
  ASSERT_TRUE(port_->Get(&completion, 0));
  EXPECT_EQ(completion.key, 6u);
  ASSERT_TRUE(port_->Get(&completion, 0));
  EXPECT_EQ(completion.key, 0u);
  EXPECT_TRUE(completion.changes.empty());
}

TEST_F(DirWatchScriptTest, GetWaitsOnTheCurrentClockAndWakesForAPost) {
  lumi::ScopedVirtualClock clock;
  DirCompletion completion;
  // Starts as true, so the false expected later must have been written by Get.
  bool got = true;
  DWORD error = 0;
  std::thread waiter([&] {
    got = port_->Get(&completion, 500);
    // Read inside the waiting thread, since the last error is kept per thread and the test's own
    // thread would see a different one.
    error = GetLastError();
  });
  // The clock may move only once Get is waiting on it; otherwise the time would pass before the
  // wait began.
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  clock.clock().Advance(499);
  // After 499 of the 500 ms the thread must be waiting still. The last millisecond then ends the
  // wait.
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  clock.clock().Advance(1);
  // Joining comes before the checks because got and error are plain variables written by the other
  // thread.
  waiter.join();
  EXPECT_FALSE(got);
  EXPECT_EQ(error, static_cast<DWORD>(WAIT_TIMEOUT));

  // Without a time limit only the Post can end this wait, and the clock is not moved again.
  std::thread poster_waiter([&] { got = port_->Get(&completion, INFINITE); });
  ASSERT_TRUE(clock.clock().WaitForWaiters(1));
  port_->Post(9);
  poster_waiter.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(completion.key, 9u);
}

TEST_F(DirWatchScriptTest, AddRefusesBadKeysAndFoldersThatAreNotThere) {
  const std::string file = folder_ + "/plain.txt";
  lumi::test::WriteFile(file, "x");
  struct Case {
    uintptr_t key;
    std::string folder;
    DWORD error;
  } cases[] = {
      {0, folder_, ERROR_INVALID_PARAMETER},
      {1, folder_ + "/missing", ERROR_PATH_NOT_FOUND},
      {1, file, ERROR_PATH_NOT_FOUND},
      {1, "", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Cleared for each case, so the code that is checked must come from this very call. A plain
    // file and an empty name give the same error as a missing folder.
    SetLastError(0);
    EXPECT_FALSE(port_->Add(c.key, c.folder, DirWatchFilter::kLastWrite));
    EXPECT_EQ(GetLastError(), c.error);
  }
  ASSERT_TRUE(port_->Add(1, folder_, DirWatchFilter::kLastWrite));
  // A key can be used by one entry at a time, even with another filter. The refusal leaves the
  // first entry in place, so the count stays 1.
  EXPECT_FALSE(port_->Add(1, folder_, DirWatchFilter::kNamesAndWrites));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(port_->Count(), 1u);
  EXPECT_FALSE(port_->Remove(77));
}

TEST_F(DirWatchScriptTest, ARemovedEntryLosesItsRecordsAndHearsNoMore) {
  ASSERT_TRUE(port_->Add(1, folder_, DirWatchFilter::kNamesAndWrites));
  ASSERT_TRUE(port_->Add(2, folder_, DirWatchFilter::kNamesAndWrites));
  script_.Notify(folder_, DirNotice::kCreated, "a");
  // Both entries hold an unread "a" at this point. Removing key 1 discards its copy, and Drain(2)
  // would report any completion that still carried key 1.
  ASSERT_TRUE(port_->Remove(1));
  EXPECT_EQ(script_.Watches(folder_), 1);
  EXPECT_EQ(script_.Notify(folder_, DirNotice::kCreated, "b"), 1);
  EXPECT_EQ(Plain(Drain(2)), (std::vector<Expected>{{FILE_ACTION_ADDED, "a"}, {FILE_ACTION_ADDED, "b"}}));
  // The key can be used again; the new entry does not inherit the old one's notices.
  ASSERT_TRUE(port_->Add(1, folder_, DirWatchFilter::kLastWrite));
  EXPECT_EQ(script_.Watches(folder_), 2);
  // Destroying the port ends its remaining watches without a Remove for each key.
  port_.reset();
  EXPECT_EQ(script_.Watches(folder_), 0);
}

}  // namespace
