/*
 * Puts an engine under test whose dispatcher can be watched without doing real work. SetUp swaps
 * the part creators for quiet fakes, makes the engine, and points the entries of the command
 * target table at recorders. A recorder adds its name and arguments to the shared list from
 * Calls() and answers with g_answer, which a test may set beforehand. List, answer and both tables
 * are global, so only one fixture can be active at a time, and TearDown restores the tables.
 */
#include "quiet_parts.h"
#include "dispatch_fixture.h"

#include <string_view>
#include <type_traits>

#include "core/dx_settings.h"
#include "core/engine_parts.h"
#include "core/source_kind_priority.h"
#include "types/bstr.h"

namespace dispatchtest {

int64_t g_answer = 0;

std::vector<TargetCall>& Calls() {
  static std::vector<TargetCall> calls;
  return calls;
}

namespace {

// MakeBuilder is a plain function that receives only the engine, so it finds the fixture's
// graphEngine through this pointer. It must be set before CMMAPI::Create runs.
EngineFixture* g_fixture = nullptr;

// Brings pointers and integers into one word type, so that calls with different signatures fit the
// same list.
template <typename T>
intptr_t ToWord(T value) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<intptr_t>(value);
  else
    return static_cast<intptr_t>(value);
}

// Keeps the text of a BSTR argument and ignores other types. A null string is recorded as an empty
// text.
template <typename T>
void AddText(TargetCall& call, T value) {
  if constexpr (std::is_same_v<T, BSTR>) call.texts.emplace_back(value ? value : u"");
}

// Splits a target's signature into result and arguments, so each recorder has exactly the type of
// its table entry. The name is a template argument, which gives every operation a function of its
// own.
template <typename Signature>
struct Recorder;
template <typename R, typename... A>
struct Recorder<R(A...)> {
  // BSTR arguments are the rows' own copies (29, 35, 77, 79, 109).
  template <const char* Name, bool Consumes, bool Copy>
  static R Call(A... args) {
    TargetCall call{Name, {ToWord(args)...}, {}};
    // The text is copied before the string may be freed in the next step. After that, the recorded
    // word is only good for comparing addresses.
    if constexpr (Copy) (AddText(call, args), ...);
    // Operations that consume their BSTR free it, as the real ones do.
    if constexpr (Consumes) ((std::is_same_v<A, BSTR> ? SysFreeString(reinterpret_cast<BSTR>(ToWord(args))) : void()), ...);
    Calls().push_back(std::move(call));
    return static_cast<R>(g_answer);
  }
};

// Stand-ins whose operations answer S_OK and do nothing; the recorders
// stand for the operations the dispatcher forwards to.
struct FakeVideo final : lumi::test::QuietVideo {
  HRESULT GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return S_OK; }
};
struct FakeAudioControl final : lumi::test::QuietAudio {
  HRESULT GetDecoderCaps(uint8_t*) override { return S_OK; }
};
struct FakeEvent final : lumi::test::QuietEvent {};
struct FakeBookmarks final : lumi::test::QuietBookmarks {};
struct FakeClearPlay final : ClearPlayFilter {
  HRESULT Init() override { return S_OK; }
};
struct FakeCapture {};

template <typename T, typename Fake>
struct FakePart {
  static T* Create(CMMAPI*) { return reinterpret_cast<T*>(new Fake); }
  // Casts back before deleting, because the object was made as a Fake and its destructor is the
  // one that has to run.
  static void Destroy(T* part) { delete reinterpret_cast<Fake*>(part); }
  static PartCreator<T> Entry() { return {&Create, &Destroy}; }
};

TQVGraphBuilder* MakeBuilder(CMMAPI*) { return new TQVGraphBuilder(&g_fixture->graphEngine); }

}  // namespace

// The names are arrays at namespace scope because a string literal cannot be a template argument.
// An entry with owner A and operation B is recorded as "A::B".
#define LUMI_RECORDER_NAME(owner, op, ...) constexpr char kName_##owner##_##op[] = #owner "::" #op;
LUMI_COMMAND_TARGETS(LUMI_RECORDER_NAME)
#undef LUMI_RECORDER_NAME

void RecordAllTargets() {
  CommandTargets& t = CommandTargetTable();
// The name is compared while compiling: the three operations listed take over their string, so
// their recorders free it, and the others leave it to the caller.
#define LUMI_RECORDER_SET(owner, op, ...)                                                         \
  t.owner##_##op = &Recorder<__VA_ARGS__>::template Call<kName_##owner##_##op,                  \
                                                         std::string_view(#op) == "ProbeSourceFormat" || \
                                                             std::string_view(#op) == "GetMediaFileDuration" || \
                                                             std::string_view(#op) == "GetDiscInfoForKind", \
                                                         true>;
  LUMI_COMMAND_TARGETS(LUMI_RECORDER_SET)
#undef LUMI_RECORDER_SET
}

void EngineFixture::SetUp() {
  g_fixture = this;
  Calls().clear();
  g_answer = 0;
  // Saved before the first entry is overwritten, for TearDown to put back.
  savedCreators = EngineCreatorTable();
  EngineCreators& table = EngineCreatorTable();
  table.graphBuilder = {&MakeBuilder, [](TQVGraphBuilder* b) { delete b; }};
  table.videoFacet = FakePart<VideoFacet, FakeVideo>::Entry();
  table.eventFacet = FakePart<EventFacet, FakeEvent>::Entry();
  table.audioControl = FakePart<IAudioControl, FakeAudioControl>::Entry();
  table.bookmarkList = FakePart<BookmarkList, FakeBookmarks>::Entry();
  table.audioCaptureGraph = FakePart<TAudCaptureGraph, FakeCapture>::Entry();
  engine = CMMAPI::Create();
  ASSERT_NE(engine, nullptr);
  using ClearPlayPart = FakePart<ClearPlayFilter, FakeClearPlay>;
  engine->contentFilter = OwnedPart<ClearPlayFilter>(ClearPlayPart::Create(engine), &ClearPlayPart::Destroy);
  // Done last, so calls made while the engine was being built are not in the list.
  RecordAllTargets();
}

void EngineFixture::TearDown() {
  // The engine goes first, while the recorders are still in the table, so its own teardown cannot
  // reach the real operations.
  delete engine;
  engine = nullptr;
  EngineCreatorTable() = savedCreators;
  ResetCommandTargets();
  SetSourceKindPriorityEntry0(0);  // its value at load
  GetDXSettingsStore().ForgetClientFile();
  g_fixture = nullptr;
}

}  // namespace dispatchtest
