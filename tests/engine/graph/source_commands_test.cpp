// The source, navigator and decoder option commands on a built graph: what
// each hands the disc source players, navigators and decoders.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/filter_catalogue.h"
#include "core/registry_helpers.h"
#include "private_filter.h"
#include "routine_fixture.h"

namespace {

using graphtest::MakeFilter;
using graphtest::MakePrivateFilter;
using graphtest::PrivateFilter;
using lumi::ComPtr;
using lumi::test::PrivateCall;
namespace priv = lumi::priv;

// Runs the utility commands against a graph of scripted fake filters and checks which private
// interface call each command ends in, and with which values. A test sets engine.mediaType to pick
// the branch, adds a PrivateFilter offering the interfaces that branch looks for, scripts its
// answers with On, runs the command and reads the recorded calls back. The graph, the engine and
// the fake's call list last for the whole test, so the loops that change filters empty the graph
// first and some counts are taken relative to an earlier one. ChapterTable extends the fixture for
// the table RunGraphCommand keeps between calls.
class SourceCommands : public graphtest::BuilderOnGraph {
 protected:
  graphtest::ScopedSettings settings;
  // Names run "private a", "private b" and so on, so several fakes in one test stay distinct. The
  // returned pointer holds no reference; use it only while the filter is in the graph.
  PrivateFilter* AddPrivate(std::vector<GUID> ids, const CLSID& clsid = GUID_NULL) {
    PrivateFilter* raw = nullptr;
    const std::u16string name = u"private " + std::u16string(1, static_cast<char16_t>(u'a' + count_++));
    Add(MakePrivateFilter(name, {}, std::move(ids), {}, clsid, &raw), name.c_str());
    return raw;
  }
  // Picks the calls whose name matches, such as "DecoderCall.54", in the order they were made. The
  // result is a copy, so later calls do not change it.
  static std::vector<PrivateCall> CallsOf(PrivateFilter* f, const std::string& method) {
    std::vector<PrivateCall> v;
    for (const auto& c : f->fake().Calls())
      if (c.method == method) v.push_back(c);
    return v;
  }

 private:
  int count_ = 0;
};

// ---- Video coding ----

TEST_F(SourceCommands, CodingKindFromTheDiscSourcesOwnAnswer) {
  struct Case {
    const char* name;
    int32_t mediaType;
    uint32_t answer;
    int32_t kind;
  };
  // The same answer means different things per disc: 3 is kind 2 on HD DVD but 0 on BD-RE. AVCHD
  // gives 2 although the scripted answer is 0.
  const Case cases[] = {
      {"Blu-ray MPEG-2", 50, 2, 5}, {"Blu-ray H.264", 50, 27, 2},    {"Blu-ray VC-1", 50, 234, 3},
      {"Blu-ray other", 50, 99, 0}, {"HD DVD MPEG-2", 51, 2, 5},     {"HD DVD H.264", 51, 3, 2},
      {"HD DVD VC-1", 51, 4, 3},    {"BD-RE own code 1", 49, 1, 4}, {"BD-RE code 2", 49, 2, 5},
      {"BD-RE code 3", 49, 3, 0},   {"AVCHD", 52, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's source offers the same interfaces, so it has to go before the next one
    // is added.
    RemoveAllFilters(gb.Get());
    engine.mediaType = c.mediaType;
    // One filter offers all three interfaces, so the media type alone decides which of them is
    // asked.
    PrivateFilter* source =
        AddPrivate({priv::PlayerInfo::kIid, priv::HdDvdNavigatorInfo::kIid, priv::BdReNavigatorInfo::kIid});
    const uint32_t answer = c.answer;
    source->fake().On<priv::PlayerInfo::GetVideoCoding>([answer](uint32_t* t) {
      *t = answer;
      return S_OK;
    });
    source->fake().On<priv::HdDvdNavigatorInfo::GetLayout>([answer](HdDvdLayoutRecord* record) {
      // The coding sits in the four bytes at offset 32 of the layout record.
      std::memcpy(reinterpret_cast<uint8_t*>(record) + 32, &answer, 4);
      return S_OK;
    });
    source->fake().On<priv::BdReNavigatorInfo::GetVideoCode>([answer](uint32_t* code) {
      *code = answer;
      return S_OK;
    });
    // Starting at -1 shows that the command writes the kind even when it is 0.
    int32_t kind = -1;
    EXPECT_EQ(builder.utility->GetVideoCodingKind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
  }
  // The disc source missing: its look-up's failure.
  RemoveAllFilters(gb.Get());
  engine.mediaType = 50;
  int32_t kind = -1;
  EXPECT_TRUE(FAILED(builder.utility->GetVideoCodingKind(&kind)));
  // The failure also clears the output: it held -1 before the call.
  EXPECT_EQ(kind, 0);
}

TEST_F(SourceCommands, CodingKindOfAFileGraphByItsDecoders) {
  struct Case {
    const char* name;
    GUID decoder;
    int32_t kind;
  };
  const Case cases[] = {
      {"own MPEG-4", CLSID_QVM4VD, 1},
      {"other DivX", graphtest::Id("{7B1E7FDD-DC21-4BB0-BAF4-4B1ED2357DF8}"), 1},
      {"other H.264", graphtest::Id("{04B31EE9-EC66-4CED-8FF4-A9E7E22D1D8B}"), 2},
      {"own VC-1", CLSID_QVVC1DEC, 3},
      {"unknown", graphtest::Id("{11111111-2222-3333-4444-555555555555}"), 0},
  };
  engine.mediaType = 33;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RemoveAllFilters(gb.Get());
    // The decoder has no pins and is not connected; its class id is all the look-up has to go by.
    Add(MakeFilter(u"decoder", {}, {}, c.decoder), u"decoder");
    int32_t kind = -1;
    // An unknown decoder is still a success, with kind 0.
    EXPECT_EQ(builder.utility->GetVideoCodingKind(&kind), S_OK);
    EXPECT_EQ(kind, c.kind);
  }
  // A navigator control answering property 6 names the coding itself.
  RemoveAllFilters(gb.Get());
  PrivateFilter* nav = AddPrivate({priv::DecoderRequest::kIid});
  nav->fake().On<priv::DecoderRequest::Call19>([](uintptr_t id, uintptr_t data, uintptr_t size, uintptr_t) {
    // The value arrives as an integer holding an address. Other ids or sizes get S_OK with nothing
    // written.
    if (id == 6 && size == 4) *reinterpret_cast<uint32_t*>(data) = 5;
    return S_OK;
  });
  int32_t kind = -1;
  EXPECT_EQ(builder.utility->GetVideoCodingKind(&kind), S_OK);
  // The navigator was added with GUID_NULL as its class, so 5 can only come from its property
  // answer.
  EXPECT_EQ(kind, 5);
  EXPECT_EQ(builder.utility->GetVideoCodingKind(nullptr), E_POINTER);
}

// ---- Source options ----

TEST_F(SourceCommands, SourceOptionsReachThePlayerOrItsStreamInterface) {
  PrivateFilter* player = AddPrivate({priv::SourcePlayer::kIid, priv::PlayerInfo::kIid});
  // An address above 4 GiB is handed on whole.
  const uintptr_t high = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0x123456789A0ull) : 0x12345670u;
  // The address is only compared as a number, and nothing in the test reads through it. Cut to 32
  // bits, 0x123456789A0 would become 0x456789A0 and fail the comparison.
  void* const address = reinterpret_cast<void*>(high);
  // The first slot has bits above the low 16 set, which tells a whole value from a cut one: code 2
  // sends 0x10007, code 37 sends only 7.
  int64_t record[2] = {0x10007, 9};  // 8-byte slots
  struct Case {
    int32_t code;
    void* data;
    const char* method;
    std::vector<uint64_t> args;
  };
  // Codes differ in what they pass on. Code 4 sends both slots, code 8 only the first and code 5
  // only the second, while 1, 16, 20, 32 and 36 send the data pointer itself. Code 22 needs no
  // data.
  const Case cases[] = {
      {1, address, "SourcePlayer.56", {10, high, 0}},
      {4, record, "SourcePlayer.56", {14, 0x10007, 9}},
      {22, nullptr, "SourcePlayer.56", {37, 0, 0}},
      {2, record, "SourcePlayer.21", {0x10007}},
      {20, address, "SourcePlayer.4", {high}},
      {37, record, "SourcePlayer.9", {7, 9, 0}},
      {3, record, "PlayerInfo.41", {13, 0x10007, 9}},
      {5, record, "PlayerInfo.41", {15, 9, 0}},
      {8, record, "PlayerInfo.41", {18, 0x10007, 0}},
      {16, address, "PlayerInfo.41", {24, high, 0}},
      {32, address, "PlayerInfo.41", {40, high, 0}},
      {36, address, "PlayerInfo.41", {45, high, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The fake's list keeps growing over the cases, so each one is measured from here and must add
    // exactly one call.
    const size_t before = player->fake().Calls().size();
    EXPECT_EQ(builder.utility->SetSourceOption(c.code, c.data), S_OK);
    const auto calls = player->fake().Calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().method, c.method);
    EXPECT_EQ(calls.back().args, c.args);
  }
  const size_t before = player->fake().Calls().size();
  EXPECT_EQ(builder.utility->SetSourceOption(10, record), E_NOTIMPL);
  EXPECT_EQ(builder.utility->SetSourceOption(3, nullptr), E_POINTER);  // a record read needs one
  // Both refusals happen before the player is reached.
  EXPECT_EQ(player->fake().Calls().size(), before);
}

TEST_F(SourceCommands, SourceStreamsTakeTheOppositeSenseOfTheWord) {
  int32_t on = 1, off = 0;
  EXPECT_EQ(builder.utility->ConfigureSourceStreams(2, &on), E_NOTIMPL);
  EXPECT_EQ(builder.utility->ConfigureSourceStreams(1, nullptr), E_POINTER);

  engine.mediaType = 50;
  PrivateFilter* player = AddPrivate({priv::SourcePlayer::kIid});
  // 99 is neither value the command sends, so the first check also proves that something was sent.
  uint32_t sent = 99;
  player->fake().On<priv::SourcePlayer::Set>([&sent](uint32_t id, uintptr_t value, uintptr_t) {
    // The option's value is the address of a 32-bit word, so it is read here, during the call.
    if (id == 20) sent = *reinterpret_cast<uint32_t*>(value);
    return S_OK;
  });
  EXPECT_EQ(builder.utility->ConfigureSourceStreams(1, &off), S_OK);
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(builder.utility->ConfigureSourceStreams(1, &on), S_OK);
  EXPECT_EQ(sent, 0u);

  // DVD: the engine keeps the word and the navigator gets request 48.
  engine.mediaType = 1;
  PrivateFilter* nav = AddPrivate({priv::NavigatorRequest::kIid});
  uint32_t request = 0, value = 99;
  nav->fake().On<priv::NavigatorRequest::Request>([&](uint32_t id, void* data, uint32_t size, void*, uint32_t, uint32_t*) {
    request = id;
    if (size == 4) value = *static_cast<uint32_t*>(data);
    return S_OK;
  });
  // With 7 the engine's copy and the sent value can be told apart: the engine keeps 7, the
  // navigator gets 0. The reversal is logical; flipping the bits of 7 would not give 0.
  int32_t word = 7;
  EXPECT_EQ(builder.utility->ConfigureSourceStreams(1, &word), S_OK);
  EXPECT_EQ(engine.sourceStreamWord, 7);
  EXPECT_EQ(request, 48u);
  EXPECT_EQ(value, 0u);

  // Other media types: nothing to tell.
  engine.mediaType = 33;
  EXPECT_EQ(builder.utility->ConfigureSourceStreams(1, &word), S_OK);
}

// ---- Disc commands ----

TEST_F(SourceCommands, BonusViewAndAngleCommandsPerDiscKind) {
  int64_t word = 0;  // one 8-byte slot
  EXPECT_TRUE(FAILED(builder.utility->ExecBDCommand(5, &word)));  // no navigator control
  // A single filter serves both disc kinds: Blu-ray shows up as option 22 in modes, HD DVD as
  // "hdreq" lines in the log.
  PrivateFilter* source = AddPrivate({priv::DecoderRequest::kIid, priv::SourcePlayer::kIid, priv::HdDvdNavigator::kIid});
  std::vector<uint32_t> modes;
  source->fake().On<priv::SourcePlayer::Set>([&modes](uint32_t id, uintptr_t value, uintptr_t) {
    if (id == 22) modes.push_back(*reinterpret_cast<uint32_t*>(value));
    return S_OK;
  });
  // Each word goes to both kinds. Word 1 gives 1 on Blu-ray and 0 on HD DVD, word 2 gives 0 and 1,
  // and 3 and 7 both give 2 on either.
  for (int64_t w : {1, 2, 3, 7}) {
    engine.mediaType = 50;
    EXPECT_EQ(builder.utility->ExecBDCommand(5, &w), S_OK);
    engine.mediaType = 51;
    EXPECT_EQ(builder.utility->ExecBDCommand(5, &w), S_OK);
  }
  EXPECT_EQ(modes, (std::vector<uint32_t>{1, 0, 2, 2}));
  EXPECT_EQ(source->log, (std::vector<std::string>{"hdreq 4106 0", "hdreq 4106 1", "hdreq 4106 2", "hdreq 4106 2"}));

  // Code 4: Blu-ray writes the machine setting, HD DVD asks its navigator.
  source->log.clear();
  engine.mediaType = 50;
  // The word 5 ends up stored as 1, so the setting does not hold the word as given.
  word = 5;
  EXPECT_EQ(builder.utility->ExecBDCommand(4, &word), S_OK);
  DWORD stored = 0, size = sizeof stored;
  EXPECT_EQ(RegReadValue(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "BDDefBonusView", &stored, &size), 0);
  EXPECT_EQ(stored, 1u);
  // The command wrote this value itself, so the settings member does not know of it and cannot
  // remove it. The checks above are EXPECTs, so a failed one still gets here.
  RegDeleteNamedValue(HKEY_LOCAL_MACHINE, GetSettingsRegistryRoot().c_str(), "BDDefBonusView");
  engine.mediaType = 51;
  word = 1;
  EXPECT_EQ(builder.utility->ExecBDCommand(4, &word), S_OK);
  EXPECT_EQ(source->log, (std::vector<std::string>{"hdreq 4106 0"}));
  engine.mediaType = 1;
  EXPECT_EQ(builder.utility->ExecBDCommand(4, &word), E_NOTIMPL);
  // Code 2 is refused here as well, with the same valid word.
  EXPECT_EQ(builder.utility->ExecBDCommand(2, &word), E_NOTIMPL);
  EXPECT_EQ(builder.utility->ExecBDCommand(5, nullptr), E_POINTER);
}

// ---- Decoder and navigator calls ----

TEST_F(SourceCommands, DecoderAndNavigatorCallsCarryTheirValues) {
  // The stream look-ups want a decoder fed through its first input.
  PrivateFilter* decoder = nullptr;
  auto filter = Add(MakePrivateFilter(u"decoder", {graphtest::Pin(u"In", PINDIR_INPUT)},
                                      {priv::DecoderCall::kIid, priv::AudioDecoderControl::kIid, priv::DecoderRequest::kIid,
                                       priv::Type2NavigatorInfo::kIid},
                                      {}, GUID_NULL, &decoder),
                    u"decoder");
  auto source = Add(MakeFilter(u"source", {graphtest::Pin(u"Out", PINDIR_OUTPUT)}), u"source");
  // The calls below need this link to find the decoder, so the test stops if it fails.
  ASSERT_EQ(graphtest::Link(gb.Get(), source.Get(), u"Out", filter.Get()), S_OK);
  EXPECT_EQ(builder.utility->SetDecoderOption54(0x00010002), S_OK);  // the whole word
  // at(0) throws when no call was recorded, which fails the test instead of reading past an empty
  // list.
  EXPECT_EQ(CallsOf(decoder, "DecoderCall.54").at(0).args, (std::vector<uint64_t>{0x00010002, 5, 0}));

  decoder->fake().On<priv::AudioDecoderControl::GetStreamFormat>([](void* format) {
    const uint32_t state = 2;
    // The state is read from byte 28 of the format block; a state of 2 comes out as flag 1.
    std::memcpy(static_cast<uint8_t*>(format) + 28, &state, 4);
    return S_OK;
  });
  int32_t flag = 0;
  EXPECT_EQ(builder.utility->GetDecoderStatus(&flag), S_OK);
  EXPECT_EQ(flag, 1);

  // The word goes both ways: it arrives holding 2, and the 41 written over it is what the caller
  // gets.
  decoder->fake().On<priv::Type2NavigatorInfo::GetWord>([](int32_t* word) {
    EXPECT_EQ(*word, 2);
    *word = 41;
    return S_OK;
  });
  int32_t value = 0;
  EXPECT_EQ(builder.utility->SetDecoderOption44(&value), S_OK);
  EXPECT_EQ(value, 41);

  uint32_t answer = 0;
  EXPECT_EQ(builder.utility->NavigatorCall18(nullptr, &answer), E_POINTER);
  EXPECT_EQ(builder.utility->NavigatorCall18("abc", &answer), S_OK);
  const auto sent = CallsOf(decoder, "DecoderRequest.18");
  // Exactly one call: the null text before it was refused without reaching the decoder.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args[0], 14u);
  // "abc" is three bytes plus its ending zero, so 4. The last two values are the address and size
  // of the answer.
  EXPECT_EQ(sent[0].args[2], 4u);  // the text's bytes with its zero
  EXPECT_EQ(sent[0].args[3], reinterpret_cast<uintptr_t>(&answer));
  EXPECT_EQ(sent[0].args[4], 4u);
}

TEST_F(SourceCommands, MpegFourDecodersAndTheSubtitleNavigator) {
  // Starts at 7 so that the 0 below must have been written by the command.
  int32_t flag = 7;
  EXPECT_EQ(builder.utility->FindFilterClsids(&flag), S_OK);
  EXPECT_EQ(flag, 0);
  Add(MakeFilter(u"divx", {}, {}, CLSID_DIVXDECODER), u"divx");
  EXPECT_EQ(builder.utility->FindFilterClsids(&flag), S_OK);
  EXPECT_EQ(flag, 1);

  // Fails until a filter with the AltNavigatorControl interface is in the graph; the DivX decoder
  // does not count.
  EXPECT_TRUE(FAILED(builder.utility->SetSubtitleOption()));
  AddPrivate({priv::AltNavigatorControl::kIid});
  EXPECT_EQ(builder.utility->SetSubtitleOption(), S_OK);
}

}  // namespace

namespace {

// ---- Command 152 ----

class ChapterTable : public SourceCommands {
 protected:
  PrivateFilter* nav = nullptr;
  // Frames per second, written at the start of the reply.
  uint32_t rate = 25;
  // One entry per chapter as hours, minutes, seconds and frames.
  std::vector<std::array<uint8_t, 4>> durations;
  uint32_t claimedCount = 0xFFFFFFFF;  // the entry count the reply claims; the list's size when unset
  // One entry per request 50 that was answered, so its size tells how often the table was asked
  // for.
  std::vector<std::vector<uint8_t>> inputs;
  void SetUp() override {
    SourceCommands::SetUp();
    engine.mediaType = 1;
    // PlayerInfo is there for the Blu-ray record, which the same filter answers.
    nav = AddPrivate({priv::NavigatorRequest::kIid, priv::PlayerInfo::kIid});
    nav->fake().On<priv::NavigatorRequest::Request>(
        [this](uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize, uint32_t*) {
          // Other requests are refused here, but the fake still records them.
          if (id != 50 || outSize != 1580) return E_INVALIDARG;
          // The bytes are copied, so the checks do not depend on the caller's buffer after the
          // call.
          inputs.emplace_back(static_cast<uint8_t*>(in), static_cast<uint8_t*>(in) + inSize);
          auto* reply = static_cast<uint8_t*>(out);
          const uint16_t count = static_cast<uint16_t>(claimedCount == 0xFFFFFFFF ? durations.size() : claimedCount);
          std::memcpy(reply, &rate, 4);
          std::memcpy(reply + 4, &count, 2);
          // Entries start at byte 8, four bytes each, so 393 fit in 1580. The bound keeps the fake
          // inside the buffer however long the list is.
          for (size_t i = 0; i < durations.size() && 8 + i * 4 + 4 <= 1580; ++i) std::memcpy(reply + 8 + i * 4, durations[i].data(), 4);
          return S_OK;
        });
  }
  // The DVD record: {rebuild, title, value, index, output}.
  HRESULT Entry(int64_t rebuild, uint32_t index, std::array<uint8_t, 4>* out) {
    // The fifth slot is the output itself, not a pointer to one. Its 0x7F filling makes an
    // unwritten output visible.
    int64_t record[5] = {rebuild, 3, 0x1234, index, 0x7F7F7F7F};
    const HRESULT hr = builder.utility->RunGraphCommand(1, record);
    std::memcpy(out->data(), &record[4], 4);
    return hr;
  }
};

using Time = std::array<uint8_t, 4>;

TEST_F(ChapterTable, RunningTimesCarryFramesIntoSecondsAndMinutes) {
  durations = {{0, 0, 59, 20}, {0, 0, 0, 10}};
  Time t{};
  EXPECT_EQ(Entry(1, 3, &t), S_OK);
  // 59 s 20 frames plus 10 frames is 59 s 30 frames. At 25 frames a second that is 60 s 5 frames,
  // so one minute and 5 frames.
  EXPECT_EQ(t, (Time{0, 1, 0, 5}));
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0], (std::vector<uint8_t>{3, 0, 0, 0, 0x34, 0x12, 0, 0}));  // title, value, two zero bytes
  // Without the rebuild flag the table stands.
  EXPECT_EQ(Entry(0, 2, &t), S_OK);
  // Two durations make three start times: zero, the first duration, and the sum of both. Index 2
  // is the first duration alone.
  EXPECT_EQ(t, (Time{0, 0, 59, 20}));
  EXPECT_EQ(Entry(0, 1, &t), S_OK);
  EXPECT_EQ(t, (Time{0, 0, 0, 0}));
  // Still one request, so the look-ups without the flag were served from the kept table.
  EXPECT_EQ(inputs.size(), 1u);
  EXPECT_EQ(Entry(0, 4, &t), E_FAIL);  // beyond the table
  EXPECT_EQ(Entry(0, 0, &t), E_FAIL);  // the index is 1-based
}

TEST_F(ChapterTable, RepliesThatCannotBeReadLeaveTheTable) {
  durations = {{0, 0, 59, 20}, {0, 0, 0, 10}};
  Time t{};
  ASSERT_EQ(Entry(1, 3, &t), S_OK);
  rate = 0;  // durations without a frame rate
  EXPECT_EQ(Entry(1, 3, &t), E_FAIL);
  // The entries have (1580 - 8) / 4 = 393 places, so 394 is the first count that cannot be true.
  claimedCount = 394;  // more than 1580 bytes hold
  rate = 25;
  EXPECT_EQ(Entry(1, 3, &t), E_FAIL);
  EXPECT_EQ(Entry(0, 3, &t), S_OK);  // the first table still stands
  EXPECT_EQ(t, (Time{0, 1, 0, 5}));
  // No durations and no rate: only the start, all zero.
  claimedCount = 0xFFFFFFFF;
  durations.clear();
  rate = 0;
  EXPECT_EQ(Entry(1, 1, &t), S_OK);
  EXPECT_EQ(t, (Time{0, 0, 0, 0}));
  // Index 2 was valid in the earlier table. Its failure shows that the empty reply replaced that
  // table with a single start time.
  EXPECT_EQ(Entry(0, 2, &t), E_FAIL);
}

TEST_F(ChapterTable, EachRecordReachesItsCallee) {
  EXPECT_EQ(builder.utility->RunGraphCommand(1, nullptr), E_POINTER);
  int64_t record[5] = {};
  EXPECT_EQ(builder.utility->RunGraphCommand(5, record), E_NOTIMPL);
  // Blu-ray: the player's own answer for the data and its size.
  engine.mediaType = 50;
  uint8_t data[16] = {};
  // The data's address and its size, one per slot.
  int64_t blu[2] = {reinterpret_cast<int64_t>(data), sizeof data};
  EXPECT_EQ(builder.utility->RunGraphCommand(1, blu), S_OK);
  const auto queries = CallsOf(nav, "PlayerInfo.41");
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].args, (std::vector<uint64_t>{23, reinterpret_cast<uintptr_t>(data), sizeof data}));
  engine.mediaType = 33;
  EXPECT_EQ(builder.utility->RunGraphCommand(1, blu), E_NOTIMPL);
  // Type 3: request 55 with the data and the 16-byte answer.
  uint8_t answer[16] = {};
  int64_t three[2] = {reinterpret_cast<int64_t>(data), reinterpret_cast<int64_t>(answer)};
  inputs.clear();
  // The result is not checked, because the fake answers request 55 with E_INVALIDARG; only the
  // sending matters here.
  builder.utility->RunGraphCommand(3, three);
  bool request55 = false;
  for (const auto& c : nav->fake().Calls())
    if (c.method == "NavigatorRequest.13" && c.args[0] == 55) request55 = true;
  EXPECT_TRUE(request55);
}

}  // namespace
