// The playback-state record, the per-disc state file and the callback
// lookups, with the test navigator.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "com/com_runtime.h"
#include "core/mmapi_command.h"
#include "core/playback_state.h"
#include "dispatch_fixture.h"
#include "fake_navigator.h"
#include "media/media_errors.h"
#include "media/storage.h"
#include "support/test_support.h"
#include "types/hresult.h"
#include "types/text.h"

namespace dispatchtest {
namespace {

using lumi::ComPtr;

// Gives each test its own state file path, which names no file until a save creates one, and a
// fake navigator the engine does not know until Attach. The record is the caller's 144-byte block:
// the navigator's position text at its start, a flag byte, and an 8-byte disc identifier. A high
// half of 5 in the flag byte marks a record saved for closing, and that mark decides whether the
// disc stream is used.
class PlaybackStateTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this test the
    // code below could use an engine that was not made.
    if (HasFatalFailure()) return;
    folder = lumi::test::MakeTempDir("state");
    file = folder + "/DVDTitles.bmk";
    UseFile(file);
    navigator = new navtest::FakeNavigator;  // one reference, ours
  }
  void TearDown() override {
    // Drops the test's own reference only; those taken by Attach belong to the engine. The pointer
    // is null when SetUp stopped early.
    if (navigator) navigator->Release();
    EngineFixture::TearDown();
  }
  void UseFile(const std::string& path) {
    const std::u16string wide = lumi::Utf8ToUtf16(path);
    // The new string is stored before the old one is freed, so stateFile does not point at freed
    // text in between. A null old value is fine for SysFreeString.
    SysFreeString(std::exchange(engine->stateFile, SysAllocString(wide.c_str())));
  }
  // Gives the engine the navigator's two interfaces (one reference each).
  void Attach() {
    // Closing the engine gives these references up and clears the pointers, so a test that goes on
    // after a close has to attach again.
    navigator->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(&engine->dvdControl));
    navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&engine->dvdInfo));
  }
  // Lists the stream names in the state file. A file that is missing or cannot be opened gives the
  // same empty set as one without streams. The storage is released on return, so the exclusive
  // open does not block the engine's next save.
  std::set<std::u16string> Streams() {
    std::set<std::u16string> names;
    ComPtr<IStorage> storage;
    const std::u16string wide = lumi::Utf8ToUtf16(file);
    if (FAILED(StgOpenStorage(wide.c_str(), nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, storage.ReleaseAndGetAddressOf()))) return names;
    ComPtr<IEnumSTATSTG> items;
    if (FAILED(storage->EnumElements(0, nullptr, 0, items.ReleaseAndGetAddressOf()))) return names;
    STATSTG stat{};
    while (items->Next(1, &stat, nullptr) == S_OK) {
      names.insert(stat.pwcsName);
      // Next allocates each name for the caller; the set has taken its own copy by now.
      CoTaskMemFree(stat.pwcsName);
    }
    return names;
  }

  std::string folder, file;
  navtest::FakeNavigator* navigator = nullptr;
  uint8_t record[144] = {};
};

TEST_F(PlaybackStateTest, StreamNamesAreLowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(DiscStreamName(0x1A2B3C4D5ull, 1), u"1a2b3c4d5");
  EXPECT_EQ(DiscStreamName(0x1A2B3C4D5ull, 2), u"1a2b3c4d5_AUDIO");
  EXPECT_EQ(DiscStreamName(0x10, 1), u"10");
  // The full 64-bit range gives 16 digits, and media type 3 gets no suffix, unlike type 2.
  EXPECT_EQ(DiscStreamName(0xFFFFFFFFFFFFFFFFull, 3), u"ffffffffffffffff");
}

TEST_F(PlaybackStateTest, CloseMarkSavesTheDiscStreamAndCloses) {
  Attach();
  navigator->discId = 0x1A2B3C4D5ull;
  engine->mediaType = 1;
  record[kStateRecordFlag] = 0x03;
  EXPECT_EQ(engine->SavePlaybackStateAndClose(record), S_OK);
  // The close mark 0x50 replaces the high half while the low bits 0x03 survive, giving 0x53.
  EXPECT_EQ(record[kStateRecordFlag], 0x53);
  uint64_t id = 0;
  // Copied out because a byte array promises no alignment for a 64-bit read.
  std::memcpy(&id, record + kStateRecordDiscId, 8);
  EXPECT_EQ(id, 0x1A2B3C4D5ull);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record)), "title1-ch1");
  EXPECT_EQ(engine->mediaType, 0);  // closed
  EXPECT_EQ(engine->dvdInfo, nullptr);
  EXPECT_EQ(Streams(), (std::set<std::u16string>{u"1a2b3c4d5"}));

  // A second disc joins the first; media type 2 gets its own name.
  Attach();
  navigator->discId = 0x10;
  // The mark is cleared, yet a stream is still written, because the closing save sets it again.
  // The media type is 0 here after the first close, which also gives the plain name.
  record[kStateRecordFlag] = 0x00;
  EXPECT_EQ(engine->SavePlaybackStateAndClose(record), S_OK);
  Attach();
  engine->mediaType = 2;
  EXPECT_EQ(engine->SavePlaybackStateAndClose(record), S_OK);
  EXPECT_EQ(Streams(), (std::set<std::u16string>{u"1a2b3c4d5", u"10", u"10_AUDIO"}));
}

// The closing variant does not pass on the save's error: the plain save answers E_NOTIMPL, while
// this one marks the record, closes the engine and answers S_OK.
TEST_F(PlaybackStateTest, CloseHappensWhenTheSaveFails) {
  engine->mediaType = 1;  // no navigator: the save answers E_NOTIMPL
  record[kStateRecordFlag] = 0x03;
  EXPECT_EQ(engine->SavePlaybackState(record), E_NOTIMPL);
  EXPECT_EQ(engine->SavePlaybackStateAndClose(record), S_OK);
  EXPECT_EQ(record[kStateRecordFlag], 0x53);
  EXPECT_EQ(engine->mediaType, 0);
  EXPECT_TRUE(Streams().empty());
}

TEST_F(PlaybackStateTest, NoRecordClosesWithoutSaving) {
  Attach();
  navigator->discId = 0x77;
  engine->mediaType = 1;
  // A null record skips the save but still closes; the plain save and restore below refuse null
  // instead.
  EXPECT_EQ(engine->SavePlaybackStateAndClose(nullptr), S_OK);
  EXPECT_EQ(engine->mediaType, 0);
  EXPECT_TRUE(Streams().empty());
  EXPECT_EQ(engine->SavePlaybackState(nullptr), E_INVALIDARG);
  EXPECT_EQ(engine->RestorePlaybackState(nullptr), E_INVALIDARG);
}

TEST_F(PlaybackStateTest, PlainSaveWritesTheRecordOnly) {
  Attach();
  navigator->discId = 0;
  std::memcpy(record + kStateRecordDiscId, "\x22\0\0\0\0\0\0\0", 8);  // the record's own identifier
  // 0x07 carries no close mark, so the save fills the record and leaves the state file alone.
  record[kStateRecordFlag] = 0x07;
  EXPECT_EQ(engine->SavePlaybackState(record), S_OK);
  EXPECT_EQ(record[kStateRecordFlag], 0x07);
  // The navigator reports 0, so the identifier already in the record is kept; with both at 0 the
  // save below fails.
  EXPECT_EQ(record[kStateRecordDiscId], 0x22);
  EXPECT_TRUE(Streams().empty());

  std::memset(record + kStateRecordDiscId, 0, 8);  // no identifier anywhere
  EXPECT_EQ(engine->SavePlaybackState(record), E_FAIL);
}

TEST_F(PlaybackStateTest, MarkedRecordRestoresFromItselfAndDropsTheMark) {
  Attach();
  navigator->discId = 0x42;
  navigator->position = "chapter-7";
  ASSERT_EQ(engine->SavePlaybackState(record), S_OK);
  navigator->position = "menu";
  // The low bits are there to show that a restore removes the mark alone: 0x53 becomes 0x03.
  record[kStateRecordFlag] = 0x53;
  EXPECT_EQ(engine->RestorePlaybackState(record), S_OK);
  EXPECT_EQ(record[kStateRecordFlag], 0x03);
  EXPECT_EQ(navigator->position, "chapter-7");
  ASSERT_FALSE(navigator->log.empty());
  // The position must come from the record, since no marked save has written a disc stream, and it
  // is applied with the blocking flag.
  EXPECT_EQ(navigator->log.back(), "SetState chapter-7 " + std::to_string(DVD_CMD_FLAG_Block));
}

TEST_F(PlaybackStateTest, UnmarkedRecordReadsTheDiscStreamOrStartsAgain) {
  Attach();
  navigator->discId = 0x42;
  // No state file: playback starts again and the answer is 1.
  EXPECT_EQ(engine->RestorePlaybackState(record), 1);
  // Starting again is done by switching the reset-on-stop option on and then off; leaving it on
  // would lose the position at later stops.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"SetOption " + std::to_string(DVD_ResetOnStop) + " 1",
                                                       "SetOption " + std::to_string(DVD_ResetOnStop) + " 0"}));
  navigator->position = "chapter-3";
  // The mark makes the save write the disc stream; clearing it below forces the restore to read
  // that stream instead of the record.
  record[kStateRecordFlag] = 0x50;
  ASSERT_EQ(engine->SavePlaybackState(record), S_OK);
  navigator->position = "menu";
  record[kStateRecordFlag] = 0x00;
  EXPECT_EQ(engine->RestorePlaybackState(record), 0);
  EXPECT_EQ(navigator->position, "chapter-3");
  // The stream is still in the file, but a failed earlier result is enough to make the restore
  // start again.
  engine->discStreamResult = E_FAIL;  // the first Run found nothing
  EXPECT_EQ(engine->RestorePlaybackState(record), 1);
}

TEST_F(PlaybackStateTest, ReopenAppliesTheSavedStateAtTheFirstRun) {
  Attach();
  navigator->discId = 0x1A2B3C4D5ull;
  navigator->position = "title2-ch4";
  record[kStateRecordFlag] = 0x50;
  ASSERT_EQ(engine->SavePlaybackState(record), S_OK);
  navigator->position = "start";
  navigator->log.clear();

  // With reopenFlag at 0 the call answers 0 without touching the navigator, although a stream for
  // this disc exists.
  EXPECT_EQ(engine->ApplyDiscStreamSettings(), 0);  // plain open: nothing read
  EXPECT_TRUE(navigator->log.empty());

  StateGraph graph;
  graph.state = State_Stopped;
  engine->graphMediaControl = &graph;
  engine->reopenFlag = 1;  // as OpenEx leaves it
  EXPECT_EQ(engine->Run(), S_OK);
  EXPECT_EQ(graph.runs, 1);
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_DISC_STREAM_SETTINGS_RESULT, nullptr), 0);
  EXPECT_EQ(navigator->position, "title2-ch4");
  // The flag serves one run: it is cleared once the saved state has been applied.
  EXPECT_EQ(engine->reopenFlag, 0);
  // This path passes flag 0 to SetState, where RestorePlaybackState passes the blocking flag.
  EXPECT_EQ(navigator->log, (std::vector<std::string>{"SetState title2-ch4 0"}));
  // The graph lives on this function's stack, so the engine must let go of it before TearDown
  // runs.
  engine->graphMediaControl = nullptr;
}

// The saved state has level 3 and the player level 8. Run still succeeds, but the stored result is
// 1 and SetState is not called, so playback starts without the saved position.
TEST_F(PlaybackStateTest, ParentalLevelMismatchKeepsTheSavedStateAway) {
  Attach();
  navigator->discId = 0x99;
  navigator->position = "title9";
  record[kStateRecordFlag] = 0x50;
  ASSERT_EQ(engine->SavePlaybackState(record), S_OK);
  navigator->log.clear();
  navigator->stateParentalLevel = 3;  // the saved state's
  navigator->parentalLevel = 8;       // the player's
  StateGraph graph;
  graph.state = State_Stopped;
  engine->graphMediaControl = &graph;
  engine->reopenFlag = 1;
  EXPECT_EQ(engine->Run(), S_OK);
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_DISC_STREAM_SETTINGS_RESULT, nullptr), 1);
  EXPECT_TRUE(navigator->log.empty());
  engine->graphMediaControl = nullptr;
}

TEST_F(PlaybackStateTest, AStateFileThatIsNotACompoundFileStaysAsItIs) {
  Attach();
  navigator->discId = 0x10;
  const std::string text = "not a compound file\n";
  lumi::test::WriteFile(file, text);
  record[kStateRecordFlag] = 0x50;
  EXPECT_TRUE(FAILED(engine->SavePlaybackState(record)));
  // The bytes must match exactly: a save that cannot open the file as storage may not replace it
  // with a new one.
  EXPECT_EQ(lumi::test::ReadFile(file), text);
}

TEST_F(PlaybackStateTest, AStateFileHeldExclusivelyIsNotRewritten) {
  Attach();
  navigator->discId = 0x10;
  record[kStateRecordFlag] = 0x50;
  ASSERT_EQ(engine->SavePlaybackState(record), S_OK);
  const std::string before = lumi::test::ReadFile(file);
  {
    ComPtr<IStorage> holder;
    const std::u16string wide = lumi::Utf8ToUtf16(file);
    ASSERT_EQ(StgOpenStorage(wide.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, nullptr, 0, holder.ReleaseAndGetAddressOf()),
              S_OK);
    // A different disc would need a new stream, so an unchanged file proves that nothing was
    // added. The holder is released at the end of this block, before the file is read back.
    navigator->discId = 0x11;
    EXPECT_EQ(engine->SavePlaybackState(record), STG_E_SHAREVIOLATION);
  }
  EXPECT_EQ(lumi::test::ReadFile(file), before);
}

// Answers S_OK for every name but fills the pointer for just one, so the engine has to judge by
// the pointer and not by the result. The names are kept in order to show what was asked.
struct Container final : IMMAPICallbackContainer {
  void* graph = nullptr;
  std::vector<std::u16string> asked;
  HRESULT GetCallback(BSTR name, void** callback) override {
    asked.emplace_back(name);
    if (std::u16string(name) == u"IQVGraphCallback2") *callback = graph;
    return S_OK;
  }
};

TEST_F(PlaybackStateTest, CallbacksComeFromTheContainerByName) {
  // An invalid non-null start value shows that the lookup clears the output even when there is no
  // container to ask.
  IQVGraphCallback2* callback = reinterpret_cast<IQVGraphCallback2*>(0x1);
  EXPECT_EQ(engine->GetGraphCallback2(&callback), E_NOINTERFACE);
  EXPECT_EQ(callback, nullptr);

  Container container;
  int marker = 0;
  container.graph = &marker;
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_CALLBACK_CONTAINER, &container), S_OK);
  EXPECT_EQ(engine->GetGraphCallback2(&callback), S_OK);
  EXPECT_EQ(static_cast<void*>(callback), &marker);
  void* clearplay = &marker;
  // The container leaves the output alone and answers S_OK, so both the null and the E_NOINTERFACE
  // come from the engine.
  EXPECT_EQ(engine->GetClearPlayCallback(&clearplay), E_NOINTERFACE);
  EXPECT_EQ(clearplay, nullptr);
  EXPECT_EQ(container.asked, (std::vector<std::u16string>{u"IQVGraphCallback2", u"IClearPlayCallback"}));
  // Detached because the container is a local object that ends before the engine does.
  engine->ExecCommand(MMCMD_SET_CALLBACK_CONTAINER, nullptr);
}

}  // namespace
}  // namespace dispatchtest
