// The module in an embedded interpreter, with the clock fixed, the zone
// UTC+9 and LC_TIME C.UTF-8: events from the library double's own thread,
// the same events fed by the script, the date rules on the stand-in, and
// the calls the module makes of the library (as the double writes them
// down).
#include <Python.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "embedded_python.h"
#include "library_double.h"
#include "localtime/local_time.h"
#include "media_library.h"
#include "support/test_support.h"
#include "sync/clock.h"

namespace {

namespace fs = std::filesystem;

// 2026-12-17 20:00 UTC: 2026-12-18 05:00 in UTC+9.
constexpr int64_t kNowUtc = 134420112000000000;
// A wall-clock value in the FILETIME scale, not the UTC moment of that midnight. It is kNowUtc + 9
// hours for the zone - 5 hours back to midnight, so kNowUtc + 4 hours. The UTC moment itself would
// be kNowUtc - 5 hours.
constexpr int64_t kLocalMidnight = 134420256000000000;  // 2026-12-18 00:00 local
// FILETIME counts units of 100 ns, so an hour is 3600 * 10,000,000 of them.
constexpr int64_t kHour = 36000000000;
// The virtual clock starts here, which is why the first context number in the tests is 5000.
constexpr uint64_t kTick = 5000;

// One module folder per process: the module, the stand-in, the double; which
// library Init loads is the DllPath.ini entry written before it.
const std::string& ModuleFolder() {
  // The static makes the copying happen once, on first use; later calls get the same folder. The
  // double is copied under the name the tests write into DllPath.ini.
  static const std::string folder = [] {
    const std::string dir = lumi::test::MakeTempDir("Lib");
    const std::string stage = lumi::test::StageDir() + "/Lib/";
    for (const char* name : {"_PyCatalyx.so", "PyCatalyx.py", "QVMediaLibrary.so"})
      fs::copy_file(stage + name, dir + "/" + name);
    fs::copy_file(lumi::test::TestLibDir() + "/catalyx_library_double.so", dir + "/LibraryDouble.so");
    return dir;
  }();
  return folder;
}

// Takes effect at the next Init, so it has to be called before it. The file is replaced whole,
// which leaves one entry.
void UseLibrary(const char* file) {
  lumi::test::WriteFile(ModuleFolder() + "/DllPath.ini", std::string("[Path]\nQVMediaLibrary.dll=") + file + "\n");
}

// Gives each test a fixed clock, an imported module and an empty event list. The callback stores
// its arguments as a tuple, so a test compares complete events through Repr.
class EmbeddedTest : public lumi::test::EmbeddedPythonTest {
 protected:
  static void SetUpTestSuite() {
    // The sign in this notation is reversed: -9 means nine hours ahead of UTC.
    lumi::SetTimeZoneForTesting("<+09>-9");
    // LC_ALL overrides LC_TIME and the other categories, so the environment of the machine does
    // not matter.
    setenv("LC_ALL", "C.UTF-8", 1);
    ModuleFolder();
  }

  void SetUp() override {
    EmbeddedPythonTest::SetUp();
    // The clock has to be in place before a script runs, since context numbers are taken from it.
    clock_ = std::make_unique<lumi::ScopedVirtualClock>(kTick);
    lumi::SetWallTimeForTesting(kNowUtc);
    // The folder is added to the search path only if it is not there yet. Both events and cb are
    // made anew, so a test starts with an empty list.
    Py("import sys\n"
       "if " + Quote(ModuleFolder()) + " not in sys.path: sys.path.insert(0, " + Quote(ModuleFolder()) + ")\n"
       "import _PyCatalyx as c\n"
       "events = []\n"
       "def cb(*a): events.append(a)\n");
  }

  // Undoes SetUp in reverse. Collecting first lets leftover objects be destroyed while the
  // interpreter and the fixed clock are still there.
  void TearDown() override {
    Py("import gc\ngc.collect()");
    lumi::SetWallTimeForTesting(-1);
    clock_.reset();
    EmbeddedPythonTest::TearDown();
  }

  // Makes a raw Python literal, so the text may hold backslashes but no single quote.
  static std::string Quote(const std::string& text) { return "r'" + text + "'"; }

  // Hands binary data to the script as hex digits, two for each byte: 0x5A becomes 5a. Zero bytes
  // and quotes therefore need no escaping.
  void SetBytes(const char* name, const std::vector<uint8_t>& bytes) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t byte : bytes) hex += {kHex[byte >> 4], kHex[byte & 15]};
    Py(std::string(name) + " = bytes.fromhex('" + hex + "')");
  }

  template <typename Fn>
  Fn Double(const char* name) {
    // Finds the library only if it is loaded already and never loads it, so a successful Init has
    // to come first. A second copy would have its own state and tell nothing about the one the
    // module uses.
    void* handle = dlopen((ModuleFolder() + "/LibraryDouble.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr) << "the double is not loaded";
    Fn fn = handle ? reinterpret_cast<Fn>(dlsym(handle, name)) : nullptr;
    // Gives back just the reference taken above. The function pointer stays usable for as long as
    // the module keeps the library loaded.
    if (handle) dlclose(handle);
    return fn;
  }

  // Sends from the double's thread and waits for it; this thread does not
  // hold the interpreter lock between scripts, so the event reaches the
  // script.
  void SendFromDouble(const std::vector<uint8_t>& bytes, bool service, int type, int sub_event, int value = 0) {
    auto send = Double<CatalyxDoubleSendFn>("CatalyxDoubleSend");
    auto join = Double<CatalyxDoubleVoidFn>("CatalyxDoubleJoin");
    ASSERT_TRUE(send && join);
    send(bytes.data(), bytes.size(), service ? 1 : 0, type, sub_event, value);
    // Once the thread has ended the callback has run, so the test can look at the events right
    // away.
    join();
  }

  // Builds the bytes the library would send: the header and the items directly after it. A claimed
  // count of 0 or more goes into the header in place of the real number of items; -1 keeps the
  // real one.
  static std::vector<uint8_t> Block(int32_t sub_event, const std::vector<MediaScanItem>& items, int32_t claimed = -1) {
    MediaScanBlock block{};
    block.subEvent = sub_event;
    block.itemCount = claimed >= 0 ? claimed : static_cast<int32_t>(items.size());
    std::vector<uint8_t> bytes(sizeof(block) + items.size() * sizeof(MediaScanItem));
    std::memcpy(bytes.data(), &block, sizeof(block));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!items.empty()) std::memcpy(bytes.data() + sizeof(block), items.data(), items.size() * sizeof(MediaScanItem));
    return bytes;
  }


 public:
  // Public because ThreeItems, outside the class, calls it. The art path is the file's path with
  // ".art" added, so a test can tell from the result which item it came from.
  static MediaScanItem Item(int32_t type, int32_t id, const std::u16string& path, int64_t date) {
    MediaScanItem item{};
    item.recordType = type;
    item.recordId = id;
    lumi::SetFixedText(item.fullPath, path);
    item.mediaDate = date;
    lumi::SetFixedText(item.albumArtPath, path + u".art");
    return item;
  }

 protected:
  // Copies the memory of the record as it is, so it suits plain structures without pointers or
  // strings of their own.
  template <typename Record>
  static std::vector<uint8_t> Bytes(const Record& record) {
    std::vector<uint8_t> bytes(sizeof(record));
    std::memcpy(bytes.data(), &record, sizeof(record));
    return bytes;
  }

  // Held by pointer so that TearDown can end it at a chosen point, before the base class is torn
  // down.
  std::unique_ptr<lumi::ScopedVirtualClock> clock_;
};

// For tests that compare the exact sequence of library calls. The double writes each call down as
// text, and taking the list empties it.
class LibraryCallsTest : public EmbeddedTest {
 protected:
  void SetUp() override {
    EmbeddedTest::SetUp();
    UseLibrary("LibraryDouble.so");
    TakeCalls();  // what earlier tests left
  }

  // The library's calls since the last take, one string each; none while
  // the double is not loaded.
  std::vector<std::string> TakeCalls() {
    void* handle = dlopen((ModuleFolder() + "/LibraryDouble.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return {};
    auto take = reinterpret_cast<CatalyxDoubleTakeCallsFn>(dlsym(handle, "CatalyxDoubleTakeCalls"));
    // The handle was for the lookup only; the library was loaded before this call and stays so
    // through the reference its loader holds.
    dlclose(handle);
    EXPECT_NE(take, nullptr);
    if (!take) return {};
    // Calls may come in between from the library's threads: ask again until
    // they fit.
    std::string text;
    // The first call asks for the length and takes nothing. If the text has grown in the meantime,
    // the result is larger than the length offered and the loop tries again with it: 40 asked and
    // 55 returned means another round with 56 bytes, one more for the terminator.
    for (size_t length = take(nullptr, 0);;) {
      text.assign(length + 1, '\0');
      const size_t taken = take(text.data(), text.size());
      if (taken <= length) {
        text.resize(taken);
        break;
      }
      length = taken;
    }
    std::vector<std::string> calls;
    // Relies on a line break after each call, the last included: end + 1 is then the start of the
    // next call or the end of the text.
    for (size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      calls.push_back(text.substr(start, end - start));
    }
    return calls;
  }
};

// Two pictures (today 01:00 and yesterday 23:30, local wall-clock) and a
// video (2026-11-30 16:00 UTC, which is 1 December locally).
std::vector<MediaScanItem> ThreeItems() {
  // The video's date shows whether the zone is applied. 17 days and 8 hours before the midnight of
  // the 18th is 30 November 16:00, taken as UTC; nine hours later it is 1 December 01:00, so month
  // 12 and 17 days ago. Without the shift it would be month 11 and 18 days.
  return {EmbeddedTest::Item(1, 11, u"/p/a.jpg", kLocalMidnight + kHour),
          EmbeddedTest::Item(1, 12, u"/p/b.jpg", kLocalMidnight - kHour / 2),
          EmbeddedTest::Item(4, 13, u"/v/c.mpg", kLocalMidnight - 17 * 24 * kHour - 8 * kHour)};
}

// The same block arrives by two routes, from the library's thread and from the script, and must
// give the same event apart from its context number.
TEST_F(EmbeddedTest, CommittedBlockFromTheLibraryAndFromTheScript) {
  UseLibrary("LibraryDouble.so");
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  const auto block = Block(kScanCommitted, ThreeItems());
  SendFromDouble(block, false, kScanCallbackFolder, kScanCommitted);
  // After the context come years, months and days before today, one value for each item: 0 for
  // 01:00 today, 1 for 23:30 yesterday, although that is less than a day ago, and 17 for the
  // video.
  EXPECT_EQ(Repr("events"), "[('Scan Folder', 'Committed', 3, '1,1,4', '11,12,13', 5000, '2026,2026,2026', "
                            "'12,12,12', '0,1,17')]");
  // The same block fed by the script, in the same millisecond: the kept
  // context is not handed out again.
  SetBytes("block", block);
  // The clock has not moved, so 5000 is still the current time; being taken, it is followed by
  // 5001.
  EXPECT_EQ(Repr("c.PyCatalyx_ScanFolderCallback(o, 1, block, 0, None)"), "1");
  EXPECT_EQ(Repr("events[1]"), "('Scan Folder', 'Committed', 3, '1,1,4', '11,12,13', 5001, '2026,2026,2026', "
                               "'12,12,12', '0,1,17')");
  // Both contexts answer after the second event, so a new one does not displace the one before.
  // The 2 in the art call picks just the video, whose record type is 4.
  for (const char* context : {"5000", "5001"}) {
    EXPECT_EQ(Repr(std::string("c.PyCatalyx_GetPathListByContext(o, ") + context + ")"),
              "['/p/a.jpg', '/p/b.jpg', '/v/c.mpg']");
    EXPECT_EQ(Repr(std::string("c.PyCatalyx_GetAlbumArtListByContext(o, ") + context + ", 2)"), "['/v/c.mpg.art']");
  }
  // "Updated LargeThumb" keeps no context.
  SendFromDouble(Block(kScanUpdatedLargeThumb, {Item(1, 11, u"/p/a.jpg", 0)}), false, 1, 0);
  EXPECT_EQ(Repr("events[2]"), "('Scan Folder', 'Updated LargeThumb', 1, '1', '11', -1, '-1', '-1', '-1')");
  Py("c.delete_PyCatalyx(o)");
}

TEST_F(EmbeddedTest, UnknownEventsCallNothingAndMonitorEventsAreExact) {
  UseLibrary("LibraryDouble.so");
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  MediaMonitorRecord monitor{};
  monitor.mediaKind = kKindPicture;
  lumi::SetFixedText(monitor.path, u"/p/new.jpg");
  monitor.value1 = 9;
  monitor.value2 = 2;
  monitor.value3 = 2026;
  monitor.value4 = 12;
  monitor.tableMask = 1;
  monitor.mediaDate = kLocalMidnight - kHour / 2;  // a picture from 23:30 yesterday
  // Four sends, each with a single unknown value and the rest valid: sub-event 10, callback type
  // 2, service type 4 and monitor sub-event 12. Each value has to be refused on its own.
  SendFromDouble(Block(10, ThreeItems()), false, kScanCallbackFolder, 0);
  SendFromDouble(Block(kScanCommitted, ThreeItems()), false, 2, 0);
  SendFromDouble(Bytes(monitor), true, 4, kMonitorAdded);
  SendFromDouble(Bytes(monitor), true, kServiceMonitor, 12);
  EXPECT_EQ(Repr("events"), "[]");
  SendFromDouble(Bytes(monitor), true, kServiceMonitor, kMonitorAdded);
  monitor.mediaDate = 0;
  SendFromDouble(Bytes(monitor), true, kServiceMonitor, kMonitorFolderAdded);
  // The record's values are reordered on the way: value1 stands before the path, then value3,
  // value4 and value2 follow it. For a folder the kind, year and month in the record are ignored,
  // giving 'Folder', -1 and -1 although it still holds a picture of 2026 and 12.
  EXPECT_EQ(Repr("events"), "[('Monitor', 'Added', 'Picture', 9, '/p/new.jpg', 2026, 12, 2, 1, ''), "
                            "('Monitor', 'Folder Added', 'Folder', 9, '/p/new.jpg', -1, -1, 2, -1, '')]");
  Py("c.delete_PyCatalyx(o)");
}

// Guards against a deadlock: deletion waits for the library's threads while one of them waits for
// the interpreter lock held by the deleting thread.
TEST_F(EmbeddedTest, DeletingWhileAnEventWaitsForTheInterpreterReturns) {
  UseLibrary("LibraryDouble.so");
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  auto send = Double<CatalyxDoubleSendFn>("CatalyxDoubleSend");
  ASSERT_TRUE(send);
  const auto block = Block(kScanFileListReady, {});
  // This thread holds the interpreter lock: the event waits for it until
  // the destruction's wait for the library's threads lets it go.
  const PyGILState_STATE gil = PyGILState_Ensure();
  // Sent without a join, because this thread holds the lock the event needs and would wait
  // forever.
  send(block.data(), block.size(), 0, kScanCallbackFolder, kScanFileListReady, 0);
  Py("c.delete_PyCatalyx(o)");
  PyGILState_Release(gil);
  // The waiting event is delivered during the deletion and not lost. This kind carries no item
  // lists, so the tuple has two parts.
  EXPECT_EQ(Repr("events"), "[('Scan Folder', 'FileListReady')]");
}

TEST_F(EmbeddedTest, SecondInitReleasesTheFirstLibraryAndRefusalsGiveZero) {
  UseLibrary("LibraryDouble.so");
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  auto live = Double<CatalyxDoubleCountFn>("CatalyxDoubleLive");
  auto stops = Double<CatalyxDoubleCountFn>("CatalyxDoubleStops");
  auto fail = Double<CatalyxDoubleFailFn>("CatalyxDoubleFail");
  ASSERT_TRUE(live && stops && fail);
  // The counter runs on across tests in the same process, so the check below looks at the
  // difference.
  const int stopped = stops();
  Py("assert c.PyCatalyx_Init(o, cb, 0) == 1");
  // One live library after two Inits, with one more stop, shows that the second Init let go of the
  // first.
  EXPECT_EQ(live(), 1);
  EXPECT_EQ(stops(), stopped + 1);

  EXPECT_EQ(Repr("c.PyCatalyx_SetMediaRating(o, '7', 1, 3), c.PyCatalyx_DeleteMediaFiles(o, '7', 1)"), "(1, 1)");
  // From here the double refuses edits until fail(0), and the refusal must reach the script as 0,
  // not as an exception.
  fail(kDoubleFailEdits);
  EXPECT_EQ(Repr("c.PyCatalyx_SetMediaRating(o, '7', 1, 3), c.PyCatalyx_DeleteMediaFiles(o, '7', 1)"), "(0, 0)");
  fail(0);
  // 1024 names is the largest list accepted; one more is refused.
  EXPECT_EQ(Repr("c.PyCatalyx_CreateiTunesPlaylist(o, 'l', ['n'] * 1024)"), "1");
  EXPECT_EQ(Repr("c.PyCatalyx_CreateiTunesPlaylist(o, 'l', ['n'] * 1025)"), "0");
  EXPECT_EQ(Repr("c.PyCatalyx_GetMusicInfoByCount(o, 0, 0, 3)"), "[]");  // more than the playlist holds
  fail(kDoubleFailService);
  // Init on an object already in use can fail too. The count of 0 after the deletion shows that
  // this leaves no library behind.
  EXPECT_EQ(Repr("c.PyCatalyx_Init(o, cb, 0)"), "0");
  fail(0);
  Py("c.delete_PyCatalyx(o)");
  EXPECT_EQ(live(), 0);
}

TEST_F(EmbeddedTest, TodayOfVideosIsLocalMidnightInUtc) {
  UseLibrary("QVMediaLibrary.so");
  // Init comes before the inserts, which rely on the VideoInfo table being there. The two dates
  // are 23:00 and 11:00 UTC on 17 December, the same day in UTC but either side of local midnight,
  // which is 15:00 UTC. Comparing UTC days would not separate them.
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1\n"
     "import os, sqlite3\n"
     "db = sqlite3.connect(os.path.join(os.environ['LUMIDISC_ROOT'], 'AppData', 'Local', 'Mirelon', "
     "'MediaLibrary', 'MediaDatabase.db'))\n"
     // 08:00 today and 20:00 yesterday, local; videos are stored in UTC.
     "db.execute(\"INSERT INTO VideoInfo (mediaFullPath, mediaDate) VALUES ('/v/morning.mpg', " +
     std::to_string(kNowUtc + 3 * kHour) + ")\")\n"
     "db.execute(\"INSERT INTO VideoInfo (mediaFullPath, mediaDate) VALUES ('/v/evening.mpg', " +
     std::to_string(kNowUtc - 9 * kHour) + ")\")\n"
     "db.commit()\ndb.close()\n");
  EXPECT_EQ(Repr("c.PyCatalyx_GetCountByQueryCmd(o, -1, c.PyVideoToday, 0, 0)"), "1");
  // One day before today is the local yesterday, so only the evening video counts.
  EXPECT_EQ(Repr("c.PyCatalyx_GetCountByQueryCmd(o, -1, c.PyVideoNDaysBefore, 1, 0)"), "1");
  EXPECT_EQ(Repr("[d['mediaFullPath'] for d in c.PyCatalyx_GetIDListByQueryCmd(o, -1, c.PyBrowseSpecificVideoToday)]"),
            "['/v/morning.mpg']");
  EXPECT_EQ(Repr("[d['mediaFullPath'] for d in c.PyCatalyx_GetIDListByQueryCmd(o, -1, 25, 0, -1, 1)]"),
            "['/v/evening.mpg']");
  Py("c.delete_PyCatalyx(o)");
}

using Calls = std::vector<std::string>;

// Compares whole lists, so an added, missing or reordered call fails. The callback is set before
// the event threads begin, and Start follows them; deletion stops the library before it ends the
// threads.
TEST_F(LibraryCallsTest, InitThreadsAndDeletionCallTheLibraryInOrder) {
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  EXPECT_EQ(TakeCalls(), (Calls{"Open(0, 50)", "SetCallback(callback)", "BeginEventThread(-1, 0)",
                                "BeginEventThread(-1, 1)", "BeginEventThread(-1, 2)", "BeginEventThread(-1, 4)",
                                "BeginEventThread(-1, 6)", "BeginEventThread(-1, 3)", "Start(0)",
                                "Service.SetCallback(callback)"}));
  // Kind 0 is begun only by Init.
  EXPECT_EQ(Repr("c.PyCatalyx_EndThread(o), c.PyCatalyx_BeginThread(o)"), "(1, 1)");
  // Ending and beginning go through the same five kinds in the same order. Kind 0 keeps running
  // and is ended only by the deletion below.
  EXPECT_EQ(TakeCalls(), (Calls{"EndEventThread(-1, 1)", "EndEventThread(-1, 2)", "EndEventThread(-1, 4)",
                                "EndEventThread(-1, 6)", "EndEventThread(-1, 3)", "BeginEventThread(-1, 1)",
                                "BeginEventThread(-1, 2)", "BeginEventThread(-1, 4)", "BeginEventThread(-1, 6)",
                                "BeginEventThread(-1, 3)"}));
  Py("c.delete_PyCatalyx(o)");
  EXPECT_EQ(TakeCalls(), (Calls{"Stop()", "EndEventThread(-1, 4)", "EndEventThread(-1, 2)", "EndEventThread(-1, 1)",
                                "EndEventThread(-1, 0)", "EndEventThread(-1, 6)", "EndEventThread(-1, 3)"}));
}

// Options 1 to 8 of ScanInterestItems and the flags and mode each request
// carries: flags 0x2408 (0x2488 with option 1), plus 0x10, 0x4020, 0x8040,
// 0x400, 0x2202 for options 2 to 6; mode 0x10000000, 0x10100000 with
// option 7, plus 0x200000 with option 8.
struct ScanCase {
  const char* options;  // the script's arguments after the value
  const char* flags;
  const char* mode;
};

// The option values are added, not combined with OR. Option 6 gives 0x2408 + 0x2202 = 0x460A,
// where OR would give 0x260A. With options 1 to 6 set the sum carries up to 0x10AFA.
TEST_F(LibraryCallsTest, ScanRequestsCarryTheOptionsAsFlagsAndMode) {
  const ScanCase cases[] = {
      {"0, 0, 0, 0, 0, 0, 0, 0", "0x2408", "0x10000000"}, {"1, 0, 0, 0, 0, 0, 0, 0", "0x2488", "0x10000000"},
      {"0, 1, 0, 0, 0, 0, 0, 0", "0x2418", "0x10000000"}, {"0, 0, 1, 0, 0, 0, 0, 0", "0x6428", "0x10000000"},
      {"0, 0, 0, 1, 0, 0, 0, 0", "0xA448", "0x10000000"}, {"0, 0, 0, 0, 1, 0, 0, 0", "0x2808", "0x10000000"},
      {"0, 0, 0, 0, 0, 1, 0, 0", "0x460A", "0x10000000"}, {"0, 0, 0, 0, 0, 0, 1, 0", "0x2408", "0x10100000"},
      {"0, 0, 0, 0, 0, 0, 0, 1", "0x2408", "0x10200000"}, {"1, 1, 1, 1, 1, 1, 1, 1", "0x10AFA", "0x10300000"},
  };
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  // Drops the calls made by Init, so the comparisons below start from an empty list.
  TakeCalls();
  for (const ScanCase& scan : cases) {
    SCOPED_TRACE(scan.options);
    // Three paths are passed with a count of 2, so '/c' must not show up in the request.
    EXPECT_EQ(Repr(std::string("c.PyCatalyx_ScanInterestItems(o, ['/a', '/b', '/c'], 2, 7, ") + scan.options + ")"),
              "1");
    const std::string item = std::string("[") + scan.flags + " 7 ";
    EXPECT_EQ(TakeCalls(), Calls{"ScanItems(" + item + "'/a'] " + item + "'/b'] 2, " + scan.mode + ", 0)"});
  }
  // The script's defaults: value -1, options 3, 6 and 7.
  EXPECT_EQ(Repr("c.PyCatalyx_ScanInterestItems(o, ['/d'], 1)"), "1");
  // The sum for options 3 and 6 is 0x2408 + 0x4020 + 0x2202 = 0x862A; option 7 shows in the mode.
  EXPECT_EQ(TakeCalls(), Calls{"ScanItems([0x862A -1 '/d'] 1, 0x10100000, 0)"});
  EXPECT_EQ(Repr("c.PyCatalyx_CancelInterestItems(o)"), "1");
  // Cancelling goes through the same library call as scanning: one item with an empty path, no
  // flags and the value -1.
  EXPECT_EQ(TakeCalls(), Calls{"ScanItems([0x0 -1 ''] 1, 0x10000000, 0)"});
  // Refused before the library is called.
  EXPECT_EQ(Repr("c.PyCatalyx_ScanInterestItems(o, ['/a'] * 1025, 1025)"), "0");
  EXPECT_EQ(TakeCalls(), Calls{});
  Py("c.delete_PyCatalyx(o)");
}

// Runs the calls in one script expression, so their order in the list is the order in the library.
// Left out, the last two arguments of ScanFolderEx become 10 and -1; given, they pass through
// unchanged.
TEST_F(LibraryCallsTest, FolderAndPauseCallsPassTheirArguments) {
  Py("o = c.new_PyCatalyx()\nassert c.PyCatalyx_Init(o, cb, 0) == 1");
  TakeCalls();
  EXPECT_EQ(Repr("[c.PyCatalyx_PauseScanInterestItems(o), c.PyCatalyx_ResumeScanInterestItems(o), "
                 "c.PyCatalyx_ScanFolderEx(o, '/f', 3), c.PyCatalyx_ScanFolderEx(o, '/g', 4, 5, 6), "
                 "c.PyCatalyx_AbortThreadScanFolderEx(o, 8, 9), c.PyCatalyx_MonitorFolder(o, '/m', 2, 1), "
                 "c.PyCatalyx_DiscardFolder(o, '/m')]"),
            "[1, 1, 1, 1, 1, 1, 1]");
  EXPECT_EQ(TakeCalls(), (Calls{"PauseScan(0)", "ResumeScan(0)", "ScanFolder('/f', 3, 10, -1)",
                                "ScanFolder('/g', 4, 5, 6)", "AbortScanFolder(8, 9)", "MonitorFolder('/m', 2, 1)",
                                "DiscardFolder('/m')"}));
  Py("c.delete_PyCatalyx(o)");
}

}  // namespace
