// Disc and drive detection on fixture discs (folders and ISO images), the
// probe order, the VCD and SVCD signatures, the door probe's waiting, and
// the drive tables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "disc_probes.h"
#include "drive_access.h"
#include "drive_tables.h"
#include "drives/drives.h"
#include "paths/paths.h"
#include "support/disc_fixtures.h"
#include "sync/clock.h"
#include "window/window.h"

namespace {

using lumi::test::WriteDiscFile;

std::string Bytes(const std::string& head, size_t size, std::map<size_t, char> at = {}) {
  std::string bytes = head;
  bytes.resize(size, '\0');
  for (const auto& [offset, value] : at) bytes[offset] = value;
  return bytes;
}

// ENTRIES file: id, version, byte 9.
std::string Entries(const char* id, char version, char byte9 = 0) {
  return Bytes(id, 2048, {{8, version}, {9, byte9}, {10, 0}, {11, 1}});
}
// INFO file: id, version, byte 9, and the 32-bit value at 44.
std::string Info(const char* id, char version, char byte9 = 0, char psd = 0) {
  return Bytes(id, 2048, {{8, version}, {9, byte9}, {47, psd}});
}

// A transport for the door and the table of contents of drive E.
struct DriveScript {
  bool door_open = false;
  int audio_tracks = 0;
  // When set, MECHANISM STATUS waits until released.
  bool hold_door = false;
  std::mutex lock;
  std::condition_variable changed;
  bool released = false;
  int door_queries = 0;
};

class ScriptTransport : public CDriveTransport {
 public:
  ScriptTransport(DriveSlot* slots, DriveScript* script) : slots_(slots), script_(script) {}
  HRESULT SetUp() override {
    slots_[4].adapter = 0;
    slots_[4].target = 0;
    slots_[4].device_type = 5;
    return 0;
  }
  HRESULT Execute(int, ScsiRequestBlock* request, DWORD) override {
    if (request->cdb[0] == kOpMechanismStatus) {
      std::unique_lock<std::mutex> hold(script_->lock);
      ++script_->door_queries;
      // Held until the test releases it, or the bound of a test that failed before.
      if (script_->hold_door) {
        script_->changed.wait_for(hold, std::chrono::seconds(60), [this] { return script_->released; });
      }
      request->data[1] = script_->door_open ? 0x10 : 0;
      return 0;
    }
    if (request->cdb[0] == kOpReadToc) {
      request->data[2] = 1;
      request->data[3] = static_cast<BYTE>(script_->audio_tracks);
      return script_->audio_tracks > 0 ? 0 : kDriveErrNoMedium;
    }
    return 0;
  }

 private:
  DriveSlot* slots_;
  DriveScript* script_;
};

class DiscDetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::remove((lumi::Root() + "/drives.map").c_str());
    SetDriveTransportFactoryForTesting(
        [this](DriveSlot* slots) { return std::make_unique<ScriptTransport>(slots, &script_); });
  }
  void TearDown() override { SetDriveTransportFactoryForTesting(nullptr); }

  // A fresh fixture folder for one disc.
  std::string Disc(const std::string& name) { return lumi::Root() + "/discs/" + name; }

  // The disc type of drive E mapped to the folder, and to images of it.
  void ExpectDiscType(const std::string& folder, int32_t expected, const std::string& what, bool images) {
    lumi::EnsureFolder(folder);
    lumi::DriveMapEntry entry;
    entry.path = folder;
    entry.type = "cdrom";
    ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
    EXPECT_EQ(GetDiscType(4), expected) << what << " (folder)";
    if (!images) return;
    // The folder forms still run; the test shows as skipped, not passed.
    if (!lumi::test::HaveXorriso()) GTEST_SKIP() << "xorriso is missing: " << what << " is not checked as an image";
    // Rock Ridge keeps the names' case; plain ISO 9660 names carry ";1".
    for (const char* names : {"rockridge", "plain"}) {
      entry.path = folder + "." + names + ".iso";
      ASSERT_TRUE(lumi::test::MakeIsoImage(folder, entry.path, names)) << what;
      ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
      EXPECT_EQ(GetDiscType(4), expected) << what << " (" << names << " image)";
    }
  }

  DriveScript script_;
};

TEST_F(DiscDetectionTest, DiscTypesOfFixtures) {
  struct Fixture {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int32_t expected;
  };
  const Fixture fixtures[] = {
      {"dvd-video", {{"VIDEO_TS/VIDEO_TS.IFO", ""}}, 6},
      {"dvd-video-title-only", {{"video_ts/vts_01_0.ifo", ""}}, 6},
      {"dvd-video-and-audio", {{"VIDEO_TS/VIDEO_TS.IFO", ""}, {"AUDIO_TS/AUDIO_TS.IFO", ""}}, 6},
      {"dvd-audio", {{"AUDIO_TS/AUDIO_TS.IFO", ""}}, 10},
      {"vcd11", {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 1)}, {"VCD/INFO.VCD", Info("VIDEO_CD", 1)}}, 4},
      {"vcd20", {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 2)}, {"VCD/INFO.VCD", Info("VIDEO_CD", 2)}}, 4},
      {"vcd20-psd",
       {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 2)},
        {"VCD/INFO.VCD", Info("VIDEO_CD", 2, 0, 8)},
        {"VCD/LOT.VCD", ""},
        {"VCD/PSD.VCD", ""}},
       4},
      {"vcd20-psd-without-lists",
       {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 2)}, {"VCD/INFO.VCD", Info("VIDEO_CD", 2, 0, 8)}, {"DATA.BIN", "x"}},
       8},
      {"vcd-mixed-versions",
       {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 1)}, {"VCD/INFO.VCD", Info("VIDEO_CD", 2)}, {"DATA.BIN", "x"}},
       8},
      {"vcd-without-entries", {{"MPEGAV/AVSEQ01.DAT", ""}}, 4},
      {"vcd-music", {{"mpegav/music01.dat", ""}}, 4},
      {"vcd-short-entries",
       {{"VCD/ENTRIES.VCD", "ENTRYVCD\x01"}, {"VCD/INFO.VCD", Info("VIDEO_CD", 1)}, {"MPEGAV/AVSEQ01.DAT", ""}},
       8},
      {"vcd-short-info",
       {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 1)}, {"VCD/INFO.VCD", Bytes("VIDEO_CD\x01", 49)}, {"x.bin", "x"}},
       8},
      // Text mode: 0x1A ends the file before the 50 bytes.
      {"vcd-info-eof-byte",
       {{"VCD/ENTRIES.VCD", Entries("ENTRYVCD", 1)}, {"VCD/INFO.VCD", Info("VIDEO_CD", 1, 0, 0x1A)}, {"x.bin", "x"}},
       8},
      {"svcd-row0", {{"SVCD/ENTRIES.SVD", Entries("ENTRYVCD", 1)}, {"SVCD/INFO.SVD", Info("HQ-VCD", 1)}}, 5},
      {"svcd-row2", {{"SVCD/ENTRIES.SVD", Entries("ENTRYVCD", 2)}, {"SVCD/INFO.SVD", Info("SUPERVCD", 1)}}, 5},
      {"svcd-hqvcd", {{"HQVCD/ENTRIES.VCD", Entries("ENTRYVCD", 2)}, {"HQVCD/INFO.VCD", Info("HQ-VCD", 1)}}, 5},
      {"svcd-entrysvd-v0", {{"SVCD/ENTRIES.SVD", Entries("ENTRYSVD", 1)}, {"SVCD/INFO.SVD", Info("SUPERVCD", 0)}}, 5},
      {"svcd-byte9-set",
       {{"SVCD/ENTRIES.SVD", Entries("ENTRYVCD", 1, 1)}, {"SVCD/INFO.SVD", Info("SUPERVCD", 1)}, {"x.bin", "x"}},
       8},
      {"svcd-unknown-version",
       {{"SVCD/ENTRIES.SVD", Entries("ENTRYSVD", 2)}, {"SVCD/INFO.SVD", Info("SUPERVCD", 1)}, {"x.bin", "x"}},
       8},
      {"dvd-vr", {{"DVD_RTAV/VR_MANGR.IFO", ""}}, 7},
      {"hd-wmv", {{"START.HTA", ""}}, 11},
      {"bd-rom", {{"BDMV/INDEX.BDMV", ""}, {"BDMV/BDJO/x", ""}, {"BDMV/JAR/x", ""}}, 12},
      {"bd-rom-lower", {{"bdmv/index.bdmv", ""}, {"bdmv/bdjo/x", ""}, {"bdmv/jar/x", ""}}, 12},
      {"bd-incomplete", {{"BDMV/INDEX.BDMV", ""}, {"BDMV/BDJO/x", ""}}, 8},
      {"bd-re", {{"BDAV/INFO.BDAV", ""}}, 13},
      {"data", {{"photos/a.jpg", "jpeg"}}, 8},
  };
  // A few discs as images too (images cost a run of xorriso each).
  const std::set<std::string> imaged = {"dvd-video-title-only", "vcd20", "vcd-music", "svcd-row2", "bd-rom-lower", "data"};
  for (const Fixture& fixture : fixtures) {
    const std::string folder = Disc(fixture.name);
    for (const auto& [path, bytes] : fixture.files) WriteDiscFile(folder, path, bytes);
    ExpectDiscType(folder, fixture.expected, fixture.name, imaged.count(fixture.name) > 0);
  }
}

TEST_F(DiscDetectionTest, OpenDoorAndAudioTracksThroughTheDrive) {
  const std::string folder = Disc("dvd");
  WriteDiscFile(folder, "VIDEO_TS/VIDEO_TS.IFO");
  lumi::DriveMapEntry entry;
  entry.path = folder;
  entry.type = "cdrom";
  ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
  script_.door_open = true;
  EXPECT_EQ(GetDiscType(4), 0);  // no file probe decides
  script_.door_open = false;
  EXPECT_EQ(GetDiscType(4), 6);

  // An audio CD has no files; a VCD marker still comes first.
  const std::string audio = Disc("audio");
  lumi::EnsureFolder(audio);
  entry.path = audio;
  ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
  script_.audio_tracks = 12;
  EXPECT_EQ(GetDiscType(4), 1);
  WriteDiscFile(audio, "START.HTA");
  EXPECT_EQ(GetDiscType(4), 11);
  script_.audio_tracks = 0;
  WriteDiscFile(audio, "BDAV/INFO.BDAV");
  std::remove((audio + "/START.HTA").c_str());
  EXPECT_EQ(GetDiscType(4), 13);
}

TEST_F(DiscDetectionTest, NoReadableMedium) {
  lumi::DriveMapEntry entry;
  entry.type = "cdrom";
  const std::string not_iso = lumi::Root() + "/garbage.iso";
  WriteDiscFile(lumi::Root(), "garbage.iso", std::string(100000, 'g'));
  const std::string truncated = lumi::Root() + "/truncated.iso";
  WriteDiscFile(lumi::Root(), "truncated.iso", std::string(32768, '\0') + "\x01" "CD001");
  for (const std::string& path : {lumi::Root() + "/missing", not_iso, truncated}) {
    entry.path = path;
    ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
    EXPECT_EQ(GetDiscType(4), 9) << path;
  }
  EXPECT_EQ(GetDiscType(26), 0);
}

TEST_F(DiscDetectionTest, DoorProbeWaitsInStepsAndHandlesSentMessages) {
  lumi::ScopedVirtualClock scoped;
  lumi::VirtualClock& clock = scoped.clock();
  const std::string folder = Disc("dvd");
  WriteDiscFile(folder, "VIDEO_TS/VIDEO_TS.IFO");
  lumi::DriveMapEntry entry;
  entry.path = folder;
  entry.type = "cdrom";
  ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
  script_.hold_door = true;

  // The UI thread's window gets a posted message before the probe and a
  // sent one while the probe waits.
  static std::atomic<int> sent_handled{0};
  sent_handled = 0;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
    if (message == WM_USER + 9) {
      ++sent_handled;
      return 9;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  };
  window_class.lpszClassName = u"DoorProbeTest";
  RegisterClassW(&window_class);
  HWND window = CreateWindowExW(0, u"DoorProbeTest", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));

  std::atomic<LRESULT> answer{0};
  std::thread helper([&] {
    // The probe waits on the clock; a request arrives, then 5 s pass.
    ASSERT_TRUE(clock.WaitForWaiters(1));
    std::atomic<bool> sent_done{false};
    std::thread sender([&] {
      answer = SendMessageW(window, WM_USER + 9, 0, 0);
      sent_done = true;
    });
    // The sender waits once its request is queued; each 5 s step then
    // peeks once, which handles it.
    const auto sent_by = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sent_done && std::chrono::steady_clock::now() < sent_by) {
      if (clock.WaitForWaiters(2, 50)) clock.Advance(5000);
    }
    if (!sent_done) {
      // The sender cannot be joined: the test ends here, failed.
      ADD_FAILURE() << "the sent message was not handled within 60 s";
      std::_Exit(1);
    }
    sender.join();
    EXPECT_EQ(sent_handled.load(), 1);
    {
      std::lock_guard<std::mutex> hold(script_.lock);
      script_.released = true;
    }
    script_.changed.notify_all();
  });
  EXPECT_EQ(GetDiscType(4), 6);
  helper.join();
  EXPECT_EQ(answer.load(), 9);
  // The posted message is still there.
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1u);
  DestroyWindow(window);
}

TEST_F(DiscDetectionTest, DriveTablesAnswerFromTheLastScan) {
  const std::string dvd = Disc("dvd");
  WriteDiscFile(dvd, "VIDEO_TS/VIDEO_TS.IFO");
  const std::string plain = Disc("plain");
  lumi::EnsureFolder(plain);
  auto map = [](char letter, const std::string& path, const std::string& type, const std::string& bus,
                const std::string& label) {
    lumi::DriveMapEntry entry;
    entry.path = path;
    entry.type = type;
    entry.bus = bus;
    entry.label = label;
    ASSERT_TRUE(lumi::SetDriveMapEntry(letter, entry));
  };
  map('D', plain, "", "", "");
  map('E', dvd, "cdrom", "", "FILM");
  map('F', plain, "fixed", "usb", "");
  map('G', plain, "fixed", "1394", "");
  map('H', plain, "removable", "usb", "");
  map('I', Disc("missing"), "", "", "");

  CDriveTables tables;
  int32_t type = -1;
  BSTR name = nullptr;
  EXPECT_EQ(tables.GetDriveInfo(4, &type, &name), E_FAIL);  // nothing scanned yet
  tables.ScanDrive(-1);
  const std::map<int32_t, int32_t> expected = {{3, 2}, {4, 5}, {5, 6}, {6, 7}, {7, 1}, {8, 0}, {25, 0}};
  for (const auto& [index, drive_type] : expected) {
    ASSERT_EQ(tables.GetDriveInfo(index, &type, &name), 0) << index;
    EXPECT_EQ(type, drive_type) << index;
    SysFreeString(name);
  }
  ASSERT_EQ(tables.GetDriveInfo(4, &type, &name), 0);
  EXPECT_EQ(std::u16string(name), u"FILM (E:)");
  SysFreeString(name);
  int32_t disc = -1;
  ASSERT_EQ(tables.GetDiscInfo(4, &disc), 0);
  EXPECT_EQ(disc, 6);
  ASSERT_EQ(tables.GetDiscInfo(3, &disc), 0);
  EXPECT_EQ(disc, 0);  // not optical: not probed
  EXPECT_EQ(tables.GetDriveInfo(26, &type, &name), E_FAIL);
  EXPECT_EQ(tables.GetDriveInfo(-1, &type, &name), E_FAIL);
  EXPECT_EQ(tables.GetDiscInfo(26, &disc), E_FAIL);

  // A rescan of one letter changes only its entries; the reads never wait
  // for a probe.
  std::remove((dvd + "/VIDEO_TS/VIDEO_TS.IFO").c_str());
  WriteDiscFile(dvd, "BDAV/INFO.BDAV");
  tables.ScanDrive(4);
  ASSERT_EQ(tables.GetDiscInfo(4, &disc), 0);
  EXPECT_EQ(disc, 13);
  tables.ScanDrive(30);  // ignored
  ASSERT_EQ(tables.GetDiscInfo(4, &disc), 0);
}

}  // namespace
