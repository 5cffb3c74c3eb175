// The command dispatcher: refused numbers, every forwarded row against
// recording targets, and the rows that decide something themselves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "com/com_runtime.h"
#include "core/source_kind_priority.h"
#include "core/dx_settings.h"
#include "core/engine_module.h"
#include "core/exec_command.h"
#include "core/filter_catalogue.h"
#include "core/mass_store.h"
#include "core/mmapi_command.h"
#include "graph/private_interfaces.h"
#include "media/control_interfaces.h"
#include "core/registry_helpers.h"
#include "dispatch_fixture.h"
#include "media_files.h"
#include "private_fake.h"
#include "registry/registry.h"
#include "support/test_support.h"
#include "types/hresult.h"
#include "types/text.h"

namespace dispatchtest {
namespace {

using mmapi_block::Word;

// A block whose slots differ in both halves; every low half is negative so
// a 32-bit word is told apart from its whole slot.
struct Block {
  // Worked out, slot 1 is 0x00005A0180000011. Its low half read as a signed 32-bit word is
  // -2147483631, while the whole slot is a positive number, so a row that passes the wrong width
  // cannot match by chance.
  int64_t slots[8];
  Block() {
    for (int i = 0; i < 8; ++i)
      slots[i] = static_cast<int64_t>((0x5A00ull + i) << 32 | (0x80000010u + i));
  }
  // Not const, because commands may also write their results back into the slots.
  void* data() { return slots; }
  // S is the whole 64-bit slot. W narrows to int32_t first and so sign-extends on the way back:
  // W(0) is 0xFFFFFFFF80000010, not 0x80000010.
  intptr_t S(int i) const { return static_cast<intptr_t>(slots[i]); }
  intptr_t W(int i) const { return static_cast<int32_t>(slots[i]); }
};

using DispatchTest = EngineFixture;

// The numbers sit at the edges of the table: 36 is a gap inside the used range, 355 follows the
// highest forwarded number below 1280, and 1279 and 1281 surround 1280. The byte comparison shows
// that a refusal leaves the caller's block as it was.
TEST_F(DispatchTest, RefusedNumbersTouchNothing) {
  for (uint32_t number : {0u, 36u, 355u, 1279u, 1281u, 0xFFFFFFFFu}) {
    Block block;
    const Block before = block;
    EXPECT_EQ(engine->ExecCommand(number, block.data()), E_INVALIDARG) << number;
    EXPECT_EQ(std::memcmp(block.slots, before.slots, sizeof block.slots), 0) << number;
  }
  EXPECT_TRUE(Calls().empty());
  // The lookup itself must find nothing for 36, so the refusal above does not depend on what a row
  // does.
  EXPECT_EQ(FindCommandRow(36), nullptr);
  EXPECT_NE(FindCommandRow(1280), nullptr);
}

// Row 0 holds 1280 out of order, so the ascending check starts at row 1. Strictly rising numbers
// rule out duplicates there, and the last loop compares addresses, which would also expose a
// second row for 1280. Adding a command means updating the count and keeping the order.
TEST_F(DispatchTest, EveryCommandNumberHasOneRow) {
  int count = 0;
  const CommandRow* rows = CommandRows(&count);
  EXPECT_EQ(count, 132);
  EXPECT_EQ(rows[0].number, 1280u);
  for (int i = 1; i + 1 < count; ++i) EXPECT_LT(rows[i].number, rows[i + 1].number);
  for (int i = 0; i < count; ++i) EXPECT_EQ(FindCommandRow(rows[i].number), &rows[i]);
}

// What the throwing operations below throw: a failed allocation or
// anything else.
bool g_throwBadAlloc = false;
// Being noreturn lets the lambdas below promise an HRESULT without a return statement. They
// capture nothing, so the kind of exception is chosen through the global flag.
[[noreturn]] void ThrowFailure() {
  if (g_throwBadAlloc) throw std::bad_alloc();
  throw std::runtime_error("operation failed");
}

// No exception leaves ExecCommand: a failed allocation below a row comes back
// as E_OUTOFMEMORY and anything else as E_FAIL, for the rows of the number
// index and for 1280 alike.
TEST_F(DispatchTest, ThrownFailuresComeBackAsResults) {
  // Replaces the recorders of two operations. PlayerRequest9 belongs to row 39 in the indexed part
  // of the table and PlayerRequest13B to row 1280, so both ways of finding a row are covered.
  CommandTargetTable().TGraphUtility_PlayerRequest9 = [](TGraphUtility*, int32_t) -> HRESULT { ThrowFailure(); };
  CommandTargetTable().TGraphUtility_PlayerRequest13B = [](TGraphUtility*, void*, void*, int32_t) -> HRESULT {
    ThrowFailure();
  };
  for (uint32_t number : {MMCMD_PLAYER_REQUEST_9, MMCMD_PLAYER_REQUEST_13B}) {
    for (bool bad_alloc : {true, false}) {
      // Has to be set before the call, since the target reads it at the moment it throws.
      g_throwBadAlloc = bad_alloc;
      Block block;
      EXPECT_EQ(engine->ExecCommand(number, block.data()), bad_alloc ? E_OUTOFMEMORY : E_FAIL) << number;
    }
  }
}

// Expected arguments: tokens resolved against the engine and the block.
enum Arg : intptr_t { U = -1001, BLD = -1002, CAP = -1003, VF = -1004, EF = -1005, AC = -1006, BL = -1007,
                      // The object tokens stand for addresses known only at run time. BLK is the
                      // block's own address, B0 the lowest byte of slot 0, ANY a value that must
                      // not be zero, and NUL a zero.
                      CPF = -1008, MI = -1009, MC = -1010, BLK = -1011, B0 = -1012, ANY = -1013, NUL = -1014,
                      // S and W tokens count upwards from their base, so S1 is -1999 and W1 is
                      // -2999, and subtracting the base gives the slot index. The bases lie far
                      // from the plain numbers used in rows, such as 1 and 5, which are compared
                      // as they stand.
                      S0 = -2000, S1, S2, S3, S4, W0 = -3000, W1, W2 };

// One expected call: the command number sent to ExecCommand, the operation name the recorder must
// log, and its arguments in order, the object first where there is one.
struct ForwardRow {
  uint32_t number;
  const char* op;
  std::vector<intptr_t> args;
  bool zero;  // the row answers 0 whatever the target said
};

// Built once and shared by the two tests below. Row 93, for example, expects the capture graph
// followed by slots 0 and 1 as 32-bit words, and an answer of 0 even though the target returned
// something else. Rows 7 and 8 reach the same operation but swap which of its two pointers is
// null.
const std::vector<ForwardRow>& ForwardRows() {
  static const std::vector<ForwardRow> rows = {
      {16, "TGraph::SetDataQueueMode", {BLD, W0}, false},
      {27, "TGraphUtility::PlayerRequest2", {U, B0}, false},
      {28, "TGraphUtility::SetDecoderOption54", {U, B0}, false},
      {30, "TGraphUtility::GetDecoderStatus", {U, BLK}, false},
      {31, "TGraphUtility::PlayerRequest6", {U, S0, S1}, false},
      {32, "TGraphUtility::SetVmr7Allocator", {U, BLK}, false},
      {33, "TGraphUtility::SetVmr9Allocator", {U, BLK}, false},
      {34, "TGraphUtility::ConfigureVmrStreams", {U, BLK}, false},
      {38, "TGraphUtility::PlayerRequest8", {U, BLK}, false},
      {39, "TGraphUtility::PlayerRequest9", {U, W0}, false},
      {40, "TGraphUtility::PlayerRequest10", {U}, false},
      {41, "TGraphUtility::PlayerRequest7", {U}, false},
      {43, "TGraphUtility::RemoveVideoRenderer", {U, 1}, false},
      {44, "TGraphUtility::SwitchToVmr7", {U, BLK}, false},
      {46, "TGraphUtility::SetAudioEffectInsertMode", {U, S0}, false},
      {47, "TGraphUtility::SetUserObject", {U, S0}, false},
      {50, "TGraphUtility::GetCaptureSeeking", {U, BLK}, false},
      {51, "TGraphUtility::FindFilterClsids", {U, BLK}, false},
      {56, "TGraphUtility::SetDecoderOption44", {U, BLK}, false},
      {57, "TGraphUtility::SwitchToVmr9", {U, BLK}, false},
      {61, "TGraphUtility::PlayerRequest15", {U, BLK}, false},
      {62, "TGraphUtility::GetPreferredAspectRatio", {U, ANY, ANY}, false},
      {63, "TGraphUtility::PlayerRequest16", {U, W0}, false},
      {65, "TGraphUtility::PlayerRequest17", {U, W0}, false},
      {68, "TGraphUtility::GetVideoCodingKind", {U, BLK}, false},
      {74, "TGraphUtility::PlayerRequest5", {U, S0, S1}, false},
      {76, "TGraphUtility::PlayerRequest18", {U, W0}, false},
      {78, "TGraphUtility::SetLanguageMode", {U, S0}, false},
      {84, "TGraph::RemoveAudioOutputChain", {U}, false},
      {85, "TQVGraphBuilder::RebuildAudioChain", {U}, false},
      {86, "TGraphUtility::PlayerRequest21", {U, S0, S1}, false},
      {87, "TGraph::ApplyAlternativeClsids", {BLD, ANY}, true},
      {89, "TGraphUtility::ApplyAspectRatioMode", {U}, true},
      {90, "TGraphUtility::SetRendererOption", {U, S0, S1, S2}, false},
      {93, "TAudCaptureGraph::SetBufferPair", {CAP, W0, W1}, true},
      {94, "TGraph::SetBasicAudio", {CAP, W0}, false},
      {97, "TGraphUtility::GetVideoFormat", {U, S0, S1}, false},
      {98, "TGraphUtility::NavigatorCall18", {U, S0, S1}, false},
      {99, "TGraphUtility::GetVideoRendererInfo", {U, BLK}, false},
      {101, "TGraphUtility::GetFilterPresenceFlags", {U, BLK}, false},
      {103, "TGraphUtility::PlayerRequest25", {U, BLK}, false},
      {112, "TGraphUtility::NavigatorCall8194", {U, S0, S1}, false},
      {113, "TGraphUtility::PlayerRequest26", {U, W0}, false},
      {128, "TGraphUtility::GetVideoMixerState", {U, BLK}, false},
      {129, "TGraphUtility::ApplyDisplayMode", {U, S0}, false},
      {130, "TQVGraphBuilder::RenderOverlay", {U, S0}, false},
      {131, "TGraphUtility::SendRendererEvent", {U, S0, S1}, false},
      {132, "TGraphUtility::SetFeatureSetting", {U, S0, S1}, false},
      {133, "TGraphUtility::SetMixerOutputRect", {U, S0}, false},
      {134, "TGraphUtility::PlayerRequestSet", {U, S0, S1}, false},
      {135, "TGraphUtility::SetSourceOption", {U, S0, S1}, false},
      {136, "TGraphUtility::NotifyGlintor", {U, S0, S1}, false},
      {137, "TGraphUtility::ConfigurePrivateFilter", {U, W0, W1}, false},
      {144, "TGraphUtility::SetAudioOutputOption", {U, S0, S1}, false},
      {145, "TGraphUtility::ApplyDisplayResolution", {U, S0, S1}, false},
      {148, "TGraphUtility::HdNavRequest4100", {U, BLK}, false},
      {149, "TGraphUtility::HdNavRequest", {U, W0}, false},
      {150, "TGraphUtility::RouteAudioDevices", {U, S0, S1}, false},
      {151, "TGraphUtility::ConfigureSourceStreams", {U, S0, S1}, false},
      {152, "TQVGraphBuilder::RunGraphCommand", {U, S0, S1}, false},
      {153, "TGraphUtility::HdNavCall", {U, S0, S1}, false},
      {256, "TGraphUtility::ExecBDCommand", {U, S0, S1}, false},
      {257, "TGraphUtility::SetClockAndAudio", {U, S0, S1}, false},
      {258, "TGraphUtility::SetAudioOption258", {U, S0, S1}, false},
      {259, "TGraphUtility::MediaPlayerHostCommand", {U, S0, S1}, false},
      {260, "TQVGraphBuilder::OpenDlnaMp4Source", {U, S0, S1}, false},
      {336, "TGraphUtility::SetDeinterlaceOption", {U, S0, S1}, false},
      {337, "TGraphUtility::SetFilterMode", {U, W0}, false},
      {339, "TGraphUtility::RendererCall339", {U, S0}, false},
      {340, "TGraphUtility::RendererCall340", {U, S0, S1, S2, S3, S4}, false},
      {352, "TGraphUtility::SetCustomPresenter", {U, BLK}, false},
      {353, "TGraphUtility::SwitchToEvr", {U, BLK}, false},
      {354, "TGraphUtility::SetEngineExtension", {U, BLK}, false},
      {1280, "TGraphUtility::PlayerRequest13B", {U, S0, S1, 1}, false},
      {2, "VideoFacet::GetCurrentImage", {VF, S0, S1}, false},
      {4, "EventFacet::SetNotifyFlags", {EF, W0}, false},
      {7, "MediaInfo::GetScanSpeedLimits", {MI, ANY, NUL}, false},
      {8, "MediaInfo::GetScanSpeedLimits", {MI, NUL, ANY}, false},
      {18, "MediaControl::SeekToPosition64", {MC, ANY, 5, NUL}, false},
      {22, "CAudioControl::ShowDecoderPropertyPages", {AC, S0}, false},
      {23, "CAudioControl::ApplySpeakerPreset", {AC, W0}, false},
      {48, "CAudioControl::IsOptionEnabled", {AC, BLK}, false},
      {49, "CAudioControl::GetFormatPair", {AC, BLK}, false},
      {52, "CAudioControl::GetStreamFormat", {AC, ANY}, true},
      {69, "VideoFacet::SetDeinterlace", {VF, BLK}, false},
      {70, "VideoFacet::GetDeinterlace", {VF, BLK}, false},
      {71, "VideoFacet::SetDecoderFrameOption", {VF, BLK}, false},
      {54, "BookmarkList::Load", {BL}, false},
      {55, "BookmarkList::Save", {BL}, false},
      {119, "ClearPlayFilter::SetFilterFilePath", {BLK}, true},
  };
  return rows;
}

// Sends each row a fresh block and expects exactly one recorded call with the right name, object
// and words. A new forwarded command gets this check by adding a line to ForwardRows.
TEST_F(DispatchTest, ForwardedRowsReachTheirOperationWithTheBlocksWords) {
  // Maps object tokens to the addresses held by the live engine. It is filled inside the test
  // because these objects exist only once the fixture has built its engine.
  const std::map<intptr_t, intptr_t> objects = {
      {U, reinterpret_cast<intptr_t>(utility())},
      {BLD, reinterpret_cast<intptr_t>(builder())},
      {CAP, reinterpret_cast<intptr_t>(engine->audioCaptureGraph.get())},
      {VF, reinterpret_cast<intptr_t>(engine->videoFacet.get())},
      {EF, reinterpret_cast<intptr_t>(engine->eventFacet.get())},
      {AC, reinterpret_cast<intptr_t>(engine->audioControl.get())},
      {BL, reinterpret_cast<intptr_t>(engine->bookmarkList.get())},
      {CPF, reinterpret_cast<intptr_t>(engine->contentFilter.get())},
      {MI, reinterpret_cast<intptr_t>(engine->mediaInfo.get())},
      {MC, reinterpret_cast<intptr_t>(engine->mediaControl.get())},
  };
  g_answer = 0x123;  // a success code that is not 0
  for (const ForwardRow& row : ForwardRows()) {
    SCOPED_TRACE(row.number);
    Calls().clear();
    Block block;
    const HRESULT hr = engine->ExecCommand(row.number, block.data());
    // The distinct answer separates two kinds of row: most must hand the target's 0x123 through
    // unchanged, and those marked zero must drop it and answer S_OK.
    EXPECT_EQ(hr, row.zero ? S_OK : 0x123);
    // A fatal check, because the next line indexes the first call and would read past the end of
    // an empty list.
    ASSERT_EQ(Calls().size(), 1u);
    const TargetCall& call = Calls()[0];
    EXPECT_EQ(call.op, row.op);
    ASSERT_EQ(call.args.size(), row.args.size());
    for (size_t i = 0; i < row.args.size(); ++i) {
      SCOPED_TRACE(i);
      const intptr_t want = row.args[i];
      const intptr_t got = call.args[i];
      // Object tokens are looked up first. The extra test for non-zero matters because a missing
      // object would otherwise compare equal to a null argument.
      if (objects.count(want)) {
        EXPECT_EQ(got, objects.at(want));
        EXPECT_NE(got, 0);
      } else if (want == BLK) {
        EXPECT_EQ(got, reinterpret_cast<intptr_t>(block.data()));
      } else if (want == B0) {
        // Slot 0 has the low half 0x80000010, whose lowest byte is 0x10. A row that passed the
        // whole word would deliver a different value.
        EXPECT_EQ(got, 0x10);
      } else if (want == ANY) {
        // Used where the row passes an address the test cannot predict, so it requires just that
        // something non-null arrived.
        EXPECT_NE(got, 0);
      } else if (want == NUL) {
        EXPECT_EQ(got, 0);
      } else if (want >= S0 && want < S0 + 8) {
        // For S1 the difference is -1999 - -2000 = 1, so the argument must be all 64 bits of slot
        // 1. A row that cut it to 32 bits would lose the 0x5A01 in the upper half and fail.
        EXPECT_EQ(got, block.S(static_cast<int>(want - S0)));
      } else if (want >= W0 && want < W0 + 8) {
        // The expected value is the sign-extended low half. Passing the whole slot or
        // zero-extending the word would give a positive number and fail.
        EXPECT_EQ(got, block.W(static_cast<int>(want - W0)));
      } else {
        // What is left are literal arguments fixed by the row itself, such as the 1 in row 43 and
        // the 5 in row 18.
        EXPECT_EQ(got, want);
      }
    }
  }
}

// Rebuilds the engine from an empty creator table. The table has to be cleared before Create for
// the new engine to come up without its parts. From here on utility() must not be used, as it
// would go through a null builder.
TEST_F(DispatchTest, ForwardedRowsWithoutTheirObjectAnswerNotImplemented) {
  delete engine;
  EngineCreatorTable() = EngineCreators{};  // no builder, no parts
  engine = CMMAPI::Create();
  ASSERT_NE(engine, nullptr);
  for (const ForwardRow& row : ForwardRows()) {
    // Leaves out rows 7, 8 and 18. The names are compared through std::string because == on two
    // char pointers would compare addresses rather than text.
    if (row.op == std::string("MediaInfo::GetScanSpeedLimits") || row.op == std::string("MediaControl::SeekToPosition64"))
      continue;  // the null adapters are always there
    // Rows 52 and 93 also answer 0 when their object exists, but they are not skipped here:
    // without the object they must answer E_NOTIMPL like the rest.
    if (row.number == 87 || row.number == 89 || row.number == 119) continue;  // → 0 rows
    Block block;
    EXPECT_EQ(engine->ExecCommand(row.number, block.data()), E_NOTIMPL) << row.number;
  }
  // Shows that the missing object was noticed before the target table was reached, so no operation
  // ran with a null object.
  EXPECT_TRUE(Calls().empty());
}

// The operation writes two 32-bit values, but the caller reads 64-bit slots. Storing just the low
// half would leave 0x00005A00FFFFFFFF in slot 0, whereas a sign-extended store gives -1.
TEST_F(DispatchTest, SixtyTwoWritesBothOutWordsSignExtended) {
  CommandTargetTable().TGraphUtility_GetPreferredAspectRatio = [](TGraphUtility*, int32_t* x, int32_t* y) {
    *x = -1;
    *y = -1;
    return S_OK;
  };
  Block block;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_PREFERRED_ASPECT_RATIO, block.data()), S_OK);
  EXPECT_EQ(block.slots[0], -1);
  EXPECT_EQ(block.slots[1], -1);
}

// 29, 35, 77, 79 and 109: the callee gets a copy (77, 79 and 109 consume
// it), the caller's string stays.
TEST_F(DispatchTest, BstrWordsAreCopiedAndTheCallersStringKept) {
  // One string serves all five commands, so a row that freed or changed the caller's copy would
  // spoil the following rounds.
  BSTR path = SysAllocString(u"D:\\VIDEO_TS");
  uint64_t out = 0;
  for (uint32_t number : {29u, 35u, 77u, 79u, 109u}) {
    SCOPED_TRACE(number);
    Calls().clear();
    // Slot 1 needs a real address: 77 and 109 pass it on to their operation, and 79 stores its
    // result through it.
    int64_t block[2] = {reinterpret_cast<int64_t>(path), reinterpret_cast<int64_t>(&out)};
    engine->ExecCommand(number, block);
    ASSERT_EQ(Calls().size(), 1u);
    const TargetCall& call = Calls()[0];
    ASSERT_EQ(call.texts.size(), 1u);
    EXPECT_EQ(call.texts[0], u"D:\\VIDEO_TS");
    // A copy reaches the callee; the caller's string stays its own.
    const intptr_t passed = number == 79 ? call.args[0] : call.args[1];
    // Comparing addresses proves the copy, because equal text alone would not. Row 79 passes the
    // string as the first argument and the others as the second, which is why the index was chosen
    // above.
    EXPECT_NE(passed, reinterpret_cast<intptr_t>(path));
    EXPECT_EQ(block[0], reinterpret_cast<int64_t>(path));
    if (number == 29 || number == 35) {
      // The third argument is what sets 29 and 35 apart: 29 passes 1 and 35 passes 0.
      EXPECT_EQ(call.args[2], number == 29 ? 1 : 0);
    }
    if (number == 77 || number == 109) {
      EXPECT_EQ(call.args[2], reinterpret_cast<intptr_t>(&out));
    }
    if (number == 109) {
      // With 0 as the low half and 0x80000000 as the high half, the value is 0x80000000 << 32.
      // That is the smallest signed 64-bit number, hence the cast to unsigned before comparing.
      EXPECT_EQ(static_cast<uint64_t>(call.args[3]), 0x8000000000000000ull);  // the pair (0, 0x80000000)
    }
  }
  EXPECT_EQ(std::u16string(path), u"D:\\VIDEO_TS");
  SysFreeString(path);
}

// The operation's 64-bit answer is the duration itself, so the row has to split it from the
// result: the number goes to the address in slot 1 and ExecCommand returns S_OK. The starting
// value of -5 shows that the store took place.
TEST_F(DispatchTest, SeventyNineStoresTheDurationAtTheAddress) {
  g_answer = 20000000;
  int64_t duration = -5;
  BSTR path = SysAllocString(u"a.mpg");
  int64_t block[2] = {reinterpret_cast<int64_t>(path), reinterpret_cast<int64_t>(&duration)};
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_MEDIA_FILE_DURATION, block), S_OK);
  EXPECT_EQ(duration, 20000000);
  // A zero address in slot 1 must be refused, since there is nowhere to store the duration.
  block[1] = 0;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_MEDIA_FILE_DURATION, block), E_POINTER);
  SysFreeString(path);
}

// Puts the real operations back so that the file is actually examined. Durations count 100 ns
// units, so 20000000 is two seconds and the allowed 400000 is 40 ms.
TEST_F(DispatchTest, SeventyNineOnRealFiles) {
  ResetCommandTargets();
  lumi::BStr mpeg(lumi::Utf8ToUtf16(lumi::test::MediaFixture("mpeg1")));
  int64_t duration = -1;
  int64_t block[2] = {reinterpret_cast<int64_t>(mpeg.Get()), reinterpret_cast<int64_t>(&duration)};
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_MEDIA_FILE_DURATION, block), S_OK);
  EXPECT_NEAR(static_cast<double>(duration), 20000000.0, 400000.0);  // one frame at 25 per second
  lumi::BStr text(lumi::Utf8ToUtf16(lumi::test::MediaFixture("text")));
  block[0] = reinterpret_cast<int64_t>(text.Get());
  // A file that is not media is no failure: the row still answers S_OK and overwrites the earlier
  // duration with 0. Callers have to look at the duration, not just the result.
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_MEDIA_FILE_DURATION, block), S_OK);
  EXPECT_EQ(duration, 0);
}

// Covers rows that work on fields of the engine or its builder. One block is reused throughout, so
// the slots a step depends on are set just before it.
TEST_F(DispatchTest, FieldRows) {
  Block block;
  // The expected value covers the whole slot, so the upper half that Block put there must be
  // replaced too, not just the low word.
  builder()->stateWord = -7;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_BUILDER_STATE, block.data()), S_OK);
  EXPECT_EQ(block.slots[0], -7);

  // The option is reduced to a yes or no: 5 is stored as 1 and 0 as 0.
  block.slots[0] = 5;
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_SUBPICTURE_OPTION, block.data()), S_OK);
  EXPECT_EQ(engine->subpictureOption, 1);
  block.slots[0] = 0;
  engine->ExecCommand(MMCMD_SET_SUBPICTURE_OPTION, block.data());
  EXPECT_EQ(engine->subpictureOption, 0);

  // The answer is the reverse of the pending field: nothing pending gives 1, and 3 pending gives
  // 0. The 77 makes sure that the 1 was really written.
  block.slots[0] = 77;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_STREAM_CHANGE_IDLE, block.data()), S_OK);
  EXPECT_EQ(block.slots[0], 1);
  engine->streamChangePending = 3;
  engine->ExecCommand(MMCMD_GET_STREAM_CHANGE_IDLE, block.data());
  EXPECT_EQ(block.slots[0], 0);

  // The two slots are joined into one 64-bit mask, slot 0 as the low half and slot 1 as the high
  // half: 1 << 32 | 0x11223344 is 0x111223344. The row also marks that kinds were given.
  block.slots[0] = 0x11223344;
  block.slots[1] = 1;
  EXPECT_EQ(engine->ExecCommand(MMCMD_APPLY_ALTERNATIVE_CLSIDS, block.data()), S_OK);
  EXPECT_EQ(engine->requestedKinds, 0x111223344ull);
  EXPECT_EQ(engine->kindsGiven, 1);

  // The stored result is itself the answer of the command, failure codes included, and no block is
  // needed to read it.
  engine->discStreamResult = static_cast<HRESULT>(0x80030002);
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_DISC_STREAM_SETTINGS_RESULT, nullptr), static_cast<HRESULT>(0x80030002));

  // Unlike the subpicture option, this value is stored as given and not reduced to 0 or 1.
  block.slots[0] = 9;
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_DECODER_ROUTING, block.data()), S_OK);
  EXPECT_EQ(builder()->decoderRouting, 9);
  EXPECT_EQ(engine->ExecCommand(MMCMD_NOP, nullptr), S_OK);
}

// The open step's whole priority order, entry 0 as the commands switch it.
std::vector<SourceKindMask> PriorityOrder(SourceKindMask first) {
  // The order is a ranking and not numeric: 0x1000 comes before 0x800, for example. Mask 2 appears
  // nowhere in the fixed part, so with a first entry of 0 that kind is absent from the table.
  // Masks above 32 bits are written as shifts.
  return {first,         0,          0x1,        0x4,        0x1000,     0x800,       0x400,      0x200,
          0x8,           0x10,       0x20,       0x40,       0x200000,   0x400000,    0x800000,   0x80,
          0x100,         0x2000,     0x20000,    0x80000,    0x40000,    0x8000000,   0x10000000, 1ull << 32,
          0x20000000,    0x40000000, 0x80000000, 2ull << 32, 0x8000,     0x10000,     0x40ull << 32,
          0x80ull << 32};
}
std::vector<SourceKindMask> PriorityTableNow() {
  const SourceKindMask* table = SourceKindPriorityTable();
  // Copies the table, and comparing vectors compares lengths as well, so a changed entry count
  // fails along with a changed order.
  return {table, table + kSourceKindPriorityCount};
}

// The table belongs to the process and not to the engine, which is why the test ends by resetting
// it. After each switch the whole table is compared, to show that entry 0 is the one that changes.
TEST_F(DispatchTest, KindTwoEntryOfThePriorityTable) {
  EXPECT_EQ(PriorityTableNow(), PriorityOrder(0));  // as loaded
  int64_t off = 0, on = 1;
  EXPECT_EQ(engine->ExecCommand(MMCMD_ENABLE_KIND2, &on), S_OK);
  EXPECT_EQ(GetSourceKindPriorityEntry0(), 2u);
  EXPECT_EQ(PriorityTableNow(), PriorityOrder(2));
  EXPECT_EQ(engine->ExecCommand(MMCMD_ENABLE_KIND2, &off), S_OK);
  EXPECT_EQ(GetSourceKindPriorityEntry0(), 0u);
  EXPECT_EQ(PriorityTableNow(), PriorityOrder(0));
  // Has the same effect as enabling with 1, but takes no block.
  EXPECT_EQ(engine->ExecCommand(MMCMD_PREFER_KIND2, nullptr), S_OK);
  EXPECT_EQ(GetSourceKindPriorityEntry0(), 2u);
  EXPECT_EQ(PriorityTableNow(), PriorityOrder(2));
  ResetSourceKindPriorityTable();
  EXPECT_EQ(PriorityTableNow(), PriorityOrder(0));
}

// The row sets its flag depending on the subtitle option. When that fails, the caller gets
// E_NOINTERFACE instead of the target's own E_FAIL and the flag reads 0. Two recorded calls show
// that both attempts reached the operation.
TEST_F(DispatchTest, AlternativeTypeThreeFallsBackWhenTheSubtitleOptionFails) {
  int64_t on = 1;
  g_answer = E_FAIL;
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_ALT_MEDIA_TYPE3, &on), E_NOINTERFACE);
  EXPECT_EQ(engine->altType3, 0);
  g_answer = S_OK;
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_ALT_MEDIA_TYPE3, &on), S_OK);
  EXPECT_EQ(engine->altType3, 1);
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].op, "TGraphUtility::SetSubtitleOption");
}

// The block pointer is the text itself here, not an array of slots. Of 300 characters 259 are
// kept, and index 259 holds the terminator.
TEST_F(DispatchTest, EngineTextIsCutToTheField) {
  std::u16string text(300, u'x');
  // Plants a character where the terminator belongs, so a copy that fills the field without ending
  // it would be noticed.
  engine->navigatorText[259] = u'q';
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_ENGINE_TEXT, text.data()), S_OK);
  EXPECT_EQ(std::u16string(engine->navigatorText), std::u16string(259, u'x'));
  EXPECT_EQ(engine->navigatorText[259], 0);
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_ENGINE_TEXT, const_cast<char16_t*>(u"abc")), S_OK);
  EXPECT_EQ(std::u16string(engine->navigatorText), u"abc");
}

// Looks in the per-user hive alone, so a value written elsewhere does not count. A false return is
// how the test below recognises a setting that was not written.
bool ReadUserDword(const char* name, DWORD* value) {
  return ReadDXSettingFromHive(HKEY_CURRENT_USER, name, *reinterpret_cast<int32_t*>(value));
}

TEST_F(DispatchTest, PerUserSettings) {
  DWORD value = 0;
  int64_t zero = 0, seven = 7;
  // Zero is accepted but leaves no value behind, while 7 is stored. The absence has to be checked
  // first, before the second call creates the value.
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_VIDEO_RENDERER_TYPE, &zero), S_OK);
  EXPECT_FALSE(ReadUserDword("DX_VideoRendererType", &value));
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_VIDEO_RENDERER_TYPE, &seven), S_OK);
  ASSERT_TRUE(ReadUserDword("DX_VideoRendererType", &value));
  EXPECT_EQ(value, 7u);

  // A null block must be refused without writing the setting. This comes before the loop below,
  // where row 114 writes the same name.
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_NOTIFY_WM_SIZE, nullptr), E_POINTER);
  EXPECT_FALSE(ReadUserDword("DX_Notify_WM_Size", &value));

  // Each command is given its own number as the value, so rows that mixed up their names would be
  // caught, including 95 and 100, whose names differ by one trailing character.
  const std::pair<uint32_t, const char*> rows[] = {{73, "DX_EnableQVSubTitle"}, {75, "DX_EnableQVAudSPA"},
                                                   {95, "DX_VMR_SetMixingPrefs"}, {100, "DX_VMR_SetMixingPrefs9"},
                                                   {114, "DX_Notify_WM_Size"}, {118, "CLEARPLAY_ENABLE"}};
  for (const auto& [number, name] : rows) {
    int64_t word = number;
    EXPECT_EQ(engine->ExecCommand(number, &word), S_OK) << name;
    ASSERT_TRUE(ReadUserDword(name, &value)) << name;
    EXPECT_EQ(value, number) << name;
  }
}

// These rows read at least one slot, so a null block must stop them before they do anything. Rows
// that merely hand the block's address on, such as 30, are not in the list.
TEST_F(DispatchTest, RowsReadingTheBlockRefuseANullOne) {
  for (uint32_t number : {1u, 2u, 4u, 7u, 8u, 16u, 18u, 21u, 39u, 42u, 52u, 53u, 58u, 59u, 60u, 62u, 67u, 72u, 77u,
                          79u, 80u, 81u, 82u, 87u, 88u, 89u, 93u, 102u, 105u, 106u, 108u, 109u, 114u, 115u, 117u,
                          120u, 121u, 137u, 146u, 1280u}) {
    EXPECT_EQ(engine->ExecCommand(number, nullptr), E_POINTER) << number;
  }
  EXPECT_TRUE(Calls().empty());
}

// Counts creations; QVAUD is not registered at first.
int g_created = 0;

// The command tries to create the decoders one by one. With two of three classes registered it
// makes two objects and fails at the third. Once that is registered, a second run makes three
// more, so the count goes from 2 to 5.
TEST_F(DispatchTest, CheckDecodersStopsAtTheFirstMissingClass) {
  const GUID navx = FindFilterClsidKey("CLSID_QVNAVX")->built_in;
  const GUID vsd = FindFilterClsidKey("CLSID_QVVSD")->built_in;
  // The new filter's QueryInterface gives the caller its own reference before the local one goes
  // away, so the object outlives this function.
  auto make = [](IUnknown*, REFIID iid, void** out) {
    ++g_created;
    auto filter = graphtest::MakeFilter(u"decoder", {});
    return filter->QueryInterface(iid, out);
  };
  lumi::RegisterClassObject(navx, make);
  lumi::RegisterClassObject(vsd, make);
  g_created = 0;
  EXPECT_EQ(engine->ExecCommand(MMCMD_CHECK_DECODERS, nullptr), E_FAIL);
  EXPECT_EQ(g_created, 2);
  lumi::RegisterClassObject(FindFilterClsidKey("CLSID_QVAUD")->built_in, make);
  EXPECT_EQ(engine->ExecCommand(MMCMD_CHECK_DECODERS, nullptr), S_OK);
  EXPECT_EQ(g_created, 5);
  // Class registrations are shared by the process, so they are removed to keep later tests from
  // finding these decoders.
  for (const char* key : {"CLSID_QVNAVX", "CLSID_QVVSD", "CLSID_QVAUD"})
    lumi::UnregisterClassObject(FindFilterClsidKey(key)->built_in);
}

// This row answers 1 for success and 0 for failure, so its failure has the same value as S_OK and
// callers must not test it like an ordinary HRESULT. The last part of the path is taken as a file
// name, and the folders before it are created.
TEST_F(DispatchTest, PrepareFolderMakesNestedFolders) {
  const std::string root = lumi::test::MakeTempDir("prepare");
  const std::string file = root + "/a/b/c/DVDTitles.bmk";
  std::u16string wide = lumi::Utf8ToUtf16(file);
  BSTR path = SysAllocString(wide.c_str());
  int64_t block = reinterpret_cast<int64_t>(path);
  EXPECT_EQ(engine->ExecCommand(MMCMD_PREPARE_FOLDER, &block), 1);
  struct stat st {};
  EXPECT_EQ(stat((root + "/a/b/c").c_str(), &st), 0);
  // The whole path is remembered as the state file, not just its folder.
  EXPECT_EQ(std::u16string(engine->stateFile), wide);
  SysFreeString(path);

  // Puts an ordinary file where a folder would be needed, so nothing can be created below it and
  // the row must answer 0.
  std::ofstream(root + "/plain") << "x";
  wide = lumi::Utf8ToUtf16(root + "/plain/sub/DVDTitles.bmk");
  path = SysAllocString(wide.c_str());
  block = reinterpret_cast<int64_t>(path);
  EXPECT_EQ(engine->ExecCommand(MMCMD_PREPARE_FOLDER, &block), 0);
  SysFreeString(path);
}

// The block pointer is the narrow text itself. The engine keeps it as UTF-16.
TEST_F(DispatchTest, StateFileFromAnsiText) {
  char text[] = "/tmp/x/DVDTitles.bmk";
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_STATE_FILE, text), S_OK);
  EXPECT_EQ(std::u16string(engine->stateFile), u"/tmp/x/DVDTitles.bmk");
}

TEST_F(DispatchTest, AudioDecoderPathReplacesTheCallersString) {
  // Builds the registry key under which COM keeps the path of a class's in-process server. Its
  // unnamed default value is set below and is what the command reads.
  const std::u16string key = u"CLSID\\" + lumi::Utf8ToUtf16(lumi::GuidToString(CLSID_QVAUD)) + u"\\InprocServer32";
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  const std::u16string module = u"C:\\Program Files\\X\\QVAud.ax";
  // The size is in bytes and includes the terminator: 27 characters plus one, two bytes each, make
  // 56.
  RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(module.c_str()),
                 static_cast<DWORD>((module.size() + 1) * 2));
  RegCloseKey(handle);
  // The slot holds a string that the row takes over: it frees the old one and puts a new one in
  // its place. The test must therefore read the slot again and free what it finds there.
  int64_t block = reinterpret_cast<int64_t>(SysAllocString(u"old"));
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_AUDIO_DECODER_PATH, &block), S_OK);
  BSTR result = reinterpret_cast<BSTR>(block);
  // The file name is cut off and the trailing backslash stays, so a caller can append a name
  // directly.
  EXPECT_EQ(std::u16string(result), u"C:\\Program Files\\X\\");
  SysFreeString(result);  // the old string was freed by the row (sanitizer build)
}

// The file name is passed as the block itself. A file of 100 X characters is no valid store and
// must fail, whereas a properly saved store without values must load.
TEST_F(DispatchTest, ReloadSettingsStoreFromTheClientsFile) {
  const std::string root = lumi::test::TestRoot();
  SetEngineModulePathForTesting(root + "/engine/Playvex.so");
  const std::string bad = root + "/bad.dat";
  std::ofstream(bad) << std::string(100, 'X');
  std::u16string name = lumi::Utf8ToUtf16(bad);
  EXPECT_EQ(engine->ExecCommand(MMCMD_RELOAD_SETTINGS_STORE, name.data()), E_FAIL);
  const std::string empty = root + "/empty.dat";
  // Writing the empty store through MassStore itself gives it the format the command expects, so
  // the success below is about content and not about a hand-made file.
  MassStore store(MassStoreKeys::Defaults(), 1);
  ASSERT_EQ(store.Save(empty), S_OK);  // a store file with no values
  name = lumi::Utf8ToUtf16(empty);
  EXPECT_EQ(engine->ExecCommand(MMCMD_RELOAD_SETTINGS_STORE, name.data()), S_OK);
  SetEngineModulePathForTesting("");
}

// The block pointer is the object itself. Null is refused, and so is an object without the
// extension interface, which must leave the engine's field empty. Notifying with no extension set
// is not an error.
TEST_F(DispatchTest, SetExtensionAndNotify) {
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_EXTENSION, nullptr), E_POINTER);
  auto filter = graphtest::MakeFilter(u"plain", {});
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_EXTENSION, filter.Get()), E_NOINTERFACE);
  EXPECT_EQ(engine->extension, nullptr);
  EXPECT_EQ(engine->ExecCommand(MMCMD_EXTENSION_NOTIFY, nullptr), S_OK);
}

// Success without a navigator means that the result alone does not tell the caller whether the
// value reached one.
TEST_F(DispatchTest, GprmWithoutNavigatorAnswersZero) {
  int64_t block[2] = {3, 0x12345};
  EXPECT_EQ(engine->ExecCommand(MMCMD_SET_GPRM, block), S_OK);
}

// A counted object answering the extension's id.
struct Counted final : IUnknown {
  // Tests read this count directly. Release only lowers it and deletes nothing, so the object can
  // live on the stack.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    // The comma expression clears the out pointer before the failure is returned, as COM requires.
    if (iid != IID_IUnknown && iid != lumi::priv::Extension::kIid) return *out = nullptr, E_NOINTERFACE;
    *out = this;
    ++refs;
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

TEST_F(DispatchTest, ExtensionIsLentWithoutAReference) {
  Counted extension;
  // The pointer is set directly and takes no reference, so the count is put to 2 by hand: one for
  // the test and one standing for the engine's.
  engine->extension = &extension;  // the engine's own reference
  extension.refs = 2;
  int64_t block = 0;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_EXTENSION, &block), S_OK);
  EXPECT_EQ(block, reinterpret_cast<int64_t>(static_cast<IUnknown*>(&extension)));
  // The count is unchanged, so the caller received a borrowed pointer and must not release it
  // unless it adds a reference first.
  EXPECT_EQ(extension.refs, 2u);

  // A running HD DVD graph lends nothing.
  StateGraph graph;
  // Both conditions are needed to hold the extension back. The call still succeeds but writes 0,
  // and once the same HD DVD graph reports stopped, the pointer is handed out again.
  engine->graphMediaControl = &graph;
  engine->mediaType = MEDIA_TYPE_HDDVD;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_EXTENSION, &block), S_OK);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(extension.refs, 2u);
  graph.state = State_Stopped;
  EXPECT_EQ(engine->ExecCommand(MMCMD_GET_EXTENSION, &block), S_OK);
  EXPECT_NE(block, 0);
  // Graph and extension are locals that are gone before TearDown runs, so the engine must let go
  // of them here or it would be left with dangling pointers.
  engine->graphMediaControl = nullptr;
  engine->mediaType = 0;
  engine->extension = nullptr;
}

// An object with the audio decoder's method 42 at its slot: methods 3 to
// 41 are placeholders.
struct RawDecoder : IUnknown {
  RawDecoder(const char* n, bool a) : name(n), answers(a) {}
  const char* name;
  bool answers;
  // One log shared by all decoders, so the order of calls across different instances can be
  // checked.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  // The control interface is answered with the object's plain IUnknown pointer. That works because
  // callers reach method 42 by its position in the virtual table, which the placeholders below
  // reproduce.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid == IID_IUnknown || (answers && iid == lumi::priv::AudioDecoderControl::kIid)) {
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, as the instances are static and are not freed by releasing them.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  // Positions 0 to 2 belong to IUnknown, so these 39 methods fill 3 to 41 and put Call42 at 42.
  // Adding, removing or moving a virtual method here, a virtual destructor included, would make
  // the engine call the wrong one.
  virtual HRESULT Slot3() { return E_NOTIMPL; }
  virtual HRESULT Slot4() { return E_NOTIMPL; }
  virtual HRESULT Slot5() { return E_NOTIMPL; }
  virtual HRESULT Slot6() { return E_NOTIMPL; }
  virtual HRESULT Slot7() { return E_NOTIMPL; }
  virtual HRESULT Slot8() { return E_NOTIMPL; }
  virtual HRESULT Slot9() { return E_NOTIMPL; }
  virtual HRESULT Slot10() { return E_NOTIMPL; }
  virtual HRESULT Slot11() { return E_NOTIMPL; }
  virtual HRESULT Slot12() { return E_NOTIMPL; }
  virtual HRESULT Slot13() { return E_NOTIMPL; }
  virtual HRESULT Slot14() { return E_NOTIMPL; }
  virtual HRESULT Slot15() { return E_NOTIMPL; }
  virtual HRESULT Slot16() { return E_NOTIMPL; }
  virtual HRESULT Slot17() { return E_NOTIMPL; }
  virtual HRESULT Slot18() { return E_NOTIMPL; }
  virtual HRESULT Slot19() { return E_NOTIMPL; }
  virtual HRESULT Slot20() { return E_NOTIMPL; }
  virtual HRESULT Slot21() { return E_NOTIMPL; }
  virtual HRESULT Slot22() { return E_NOTIMPL; }
  virtual HRESULT Slot23() { return E_NOTIMPL; }
  virtual HRESULT Slot24() { return E_NOTIMPL; }
  virtual HRESULT Slot25() { return E_NOTIMPL; }
  virtual HRESULT Slot26() { return E_NOTIMPL; }
  virtual HRESULT Slot27() { return E_NOTIMPL; }
  virtual HRESULT Slot28() { return E_NOTIMPL; }
  virtual HRESULT Slot29() { return E_NOTIMPL; }
  virtual HRESULT Slot30() { return E_NOTIMPL; }
  virtual HRESULT Slot31() { return E_NOTIMPL; }
  virtual HRESULT Slot32() { return E_NOTIMPL; }
  virtual HRESULT Slot33() { return E_NOTIMPL; }
  virtual HRESULT Slot34() { return E_NOTIMPL; }
  virtual HRESULT Slot35() { return E_NOTIMPL; }
  virtual HRESULT Slot36() { return E_NOTIMPL; }
  virtual HRESULT Slot37() { return E_NOTIMPL; }
  virtual HRESULT Slot38() { return E_NOTIMPL; }
  virtual HRESULT Slot39() { return E_NOTIMPL; }
  virtual HRESULT Slot40() { return E_NOTIMPL; }
  virtual HRESULT Slot41() { return E_NOTIMPL; }
  // Logs which decoder was called and with what. The unusual result 0x42 lets the test see that
  // the answer came from here.
  virtual HRESULT Call42(int32_t zero, void* record) {
    Log().push_back(std::string(name) + " " + std::to_string(zero) + " " + (record ? "record" : "null"));
    return 0x42;
  }
};

// With just the plain class registered that decoder is used. Once the HDTR class is there too it
// wins, so it is tried first although it was registered later.
TEST_F(DispatchTest, AudioDecoderCallTakesTheFirstSourceThatIsThere) {
  static RawDecoder hdtr("hdtr", true);
  static RawDecoder plain("plain", true);
  // Makes a class factory that hands out the given existing decoder instead of a new object, so
  // the test can change its behaviour between calls.
  auto lend = [](RawDecoder* d) { return [d](IUnknown*, REFIID iid, void** out) { return d->QueryInterface(iid, out); }; };
  int64_t record[4] = {};
  RawDecoder::Log().clear();
  EXPECT_EQ(engine->ExecCommand(MMCMD_AUDIO_DECODER_CALL, record), E_NOINTERFACE);  // no source at all

  lumi::RegisterClassObject(CLSID_QVAUD, lend(&plain));
  EXPECT_EQ(engine->ExecCommand(MMCMD_AUDIO_DECODER_CALL, record), 0x42);
  lumi::RegisterClassObject(CLSID_HDTR_QVAUD, lend(&hdtr));
  EXPECT_EQ(engine->ExecCommand(MMCMD_AUDIO_DECODER_CALL, record), 0x42);
  EXPECT_EQ(RawDecoder::Log(), (std::vector<std::string>{"plain 0 record", "hdtr 0 record"}));

  // A created instance without the interface ends the search with its answer.
  hdtr.answers = false;
  EXPECT_EQ(engine->ExecCommand(MMCMD_AUDIO_DECODER_CALL, record), E_NOINTERFACE);
  // The log has not grown, so the plain decoder was not tried as a fallback even though it was
  // still registered and would have answered.
  EXPECT_EQ(RawDecoder::Log().size(), 2u);
  lumi::UnregisterClassObject(CLSID_HDTR_QVAUD);
  lumi::UnregisterClassObject(CLSID_QVAUD);
}

// A filter carrying a recording fake of the navigator request interface.
class NavigatorFilter final : public lumi::DescribedFilter {
 public:
  explicit NavigatorFilter(IUnknown* outer)
      : DescribedFilter(outer, lumi::FilterDescription{CLSID_QVNAVX, u"nav", {}}) {
    // The fake is aggregated into the filter: it gets the filter's owner as its outer object, so
    // both share one COM identity. The filter holds it through the non-delegating count, as an
    // ordinary AddRef would go to the owner and keep the filter alive by itself.
    fake = new lumi::test::PrivateFake(GetOwner(), {lumi::priv::NavigatorRequest::kIid});
    fake->NonDelegatingAddRef();
  }
  ~NavigatorFilter() override { fake->NonDelegatingRelease(); }
  DECLARE_IUNKNOWN
  lumi::test::PrivateFake* fake;

 protected:
  HRESULT QueryExtraInterface(REFIID iid, void** out) override {
    // Asks the fake directly. The delegating version would send the question back to the owner and
    // so end up here again.
    if (iid == lumi::priv::NavigatorRequest::kIid) return fake->NonDelegatingQueryInterface(iid, out);
    return DescribedFilter::QueryExtraInterface(iid, out);
  }
};

// Runs the real operation from the command down to a navigator found in the graph, and checks the
// request number, the buffer sizes and the carried pointer.
TEST_F(DispatchTest, ThirteenBReachesTheNavigatorAsRequest33) {
  ResetCommandTargets();
  lumi::ComPtr<IGraphBuilder> graph = graphtest::NewGraph();
  // The builder stores a plain pointer, so the AddRef on the next line supplies the reference it
  // holds beside the test's own.
  builder()->graphBuilder = graph.Get();
  graph->AddRef();
  auto* filter = new NavigatorFilter(nullptr);
  lumi::ComPtr<IBaseFilter> navigator;
  filter->NonDelegatingQueryInterface(IID_IBaseFilter, navigator.OutVoid());
  ASSERT_EQ(graph->AddFilter(navigator.Get(), u"nav"), S_OK);
  static char16_t root[] = u"D:\\";
  std::vector<uint32_t> seen;
  filter->fake->On<lumi::priv::NavigatorRequest::Request>(
      [&](uint32_t id, void* first, uint32_t first_size, void* second, uint32_t second_size, uint32_t*) {
        // Saved for checking after the call, which also proves that the handler ran: otherwise the
        // list would stay empty.
        seen = {id, first_size, second_size};
        // The block carries the caller's pointer (pointer-sized here).
        uintptr_t carried = 0;
        // The first buffer holds the address of the path and not its characters. Copying the bytes
        // out avoids assuming any type or alignment for it.
        std::memcpy(&carried, first, sizeof carried);
        EXPECT_EQ(carried, reinterpret_cast<uintptr_t>(root));
        return HRESULT{7};
      });
  uint8_t answer[16] = {};
  int64_t block[2] = {reinterpret_cast<int64_t>(root), reinterpret_cast<int64_t>(answer)};
  // The navigator's 7 must come back unchanged through the operation and the command.
  EXPECT_EQ(engine->ExecCommand(MMCMD_PLAYER_REQUEST_13B, block), 7);
  // Request 33 with an 8-byte first buffer, one pointer, and a 16-byte second one, the size of the
  // answer array.
  EXPECT_EQ(seen, (std::vector<uint32_t>{33, 8, 16}));
}

// Command 137's operation stores the engine's option words; it reaches the
// engine object through the builder's graph engine.
TEST_F(DispatchTest, ConfigurePrivateFilterStoresEngineOptionWords) {
  // The fixture's builder sits on the fake graph engine, so there are no option words to store and
  // the operation must say so.
  EXPECT_EQ(utility()->ConfigurePrivateFilter(3, 9), E_UNEXPECTED);  // a graph engine that is no engine object
  // Generic so that the if constexpr below depends on a template parameter: its body is compiled
  // just when the engine class derives from GraphEngine.
  auto check = [](auto* e) {
    using Engine = std::remove_pointer_t<decltype(e)>;
    if constexpr (std::is_base_of_v<GraphEngine, Engine>) {
      // A second builder, set directly over the real engine instead of the fake. It is local, so
      // it is gone before the fixture deletes the engine.
      TQVGraphBuilder own(static_cast<GraphEngine*>(e));
      TGraphUtility& u = *own.utility;
      // The first argument selects the field and the second is the value. Selectors 2 to 7 each
      // have a field, with 3 and 4 sharing the decoder option array as entries 0 and 1.
      EXPECT_EQ(u.ConfigurePrivateFilter(2, 11), S_OK);
      EXPECT_EQ(u.ConfigurePrivateFilter(3, 12), S_OK);
      EXPECT_EQ(u.ConfigurePrivateFilter(4, 13), S_OK);
      EXPECT_EQ(u.ConfigurePrivateFilter(5, 14), S_OK);
      EXPECT_EQ(u.ConfigurePrivateFilter(6, 15), S_OK);
      EXPECT_EQ(u.ConfigurePrivateFilter(7, 16), S_OK);
      // 8 and 1 lie just outside the handled selectors and are refused.
      EXPECT_EQ(u.ConfigurePrivateFilter(8, 17), E_NOTIMPL);
      EXPECT_EQ(u.ConfigurePrivateFilter(1, 17), E_NOTIMPL);
      // Read back after all calls. Since the values 11 to 16 all differ, a selector that wrote to
      // another's field would show, as would a stray 17 from the refused calls.
      EXPECT_EQ(e->filePlayback, 11);
      EXPECT_EQ(e->videoDecoderOptions[0], 12);
      EXPECT_EQ(e->videoDecoderOptions[1], 13);
      EXPECT_EQ(e->mediaPlayerMode, 14);
      EXPECT_EQ(e->filterSuppressionMask, 15u);
      EXPECT_EQ(e->audioRendererType, 16);
    }
  };
  check(engine);
}

}  // namespace
}  // namespace dispatchtest
