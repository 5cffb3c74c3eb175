/*
 * Gives a table of engine commands its default functions. The functions sit in namespaces ending
 * in Ops and are thin: they turn loosely typed arguments, often integers or untyped pointers, into
 * the types a method expects, call it on the object passed in and hand its result back. A few
 * first check that the object is of the right class or has its routines, and answer E_NOTIMPL when
 * not. The code at the end builds one shared table from these functions; callers get it by
 * reference, so entries can be swapped and later reset as a whole.
 */
#include "core/command_targets.h"

#include "core/engine_parts.h"
#include "graph/audio_capture_graph.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_routines.h"
#include "graph/graph_utility.h"
#include "types/hresult.h"

namespace GlobalOps {
// The leading :: reaches the global function; without it the name would resolve to this same
// function and call itself without end.
int64_t GetMediaFileDuration(BSTR path) { return ::GetMediaFileDuration(path); }
}  // namespace GlobalOps

// Operations 47 and 44 of the adapters live beyond their interfaces, in the
// classes every adapter derives from.
namespace MediaInfoOps {
HRESULT GetScanSpeedLimits(IMediaInfoEx* info, ULONG* forward, ULONG* backward) {
  // The cast gives null both for a null `info` and for an object not derived from CNullMediaInfo.
  // Either way the answer is E_NOTIMPL and `forward` and `backward` are left unwritten.
  auto* adapter = dynamic_cast<CNullMediaInfo*>(info);
  return adapter ? adapter->GetScanSpeedLimits(forward, backward) : E_NOTIMPL;
}
}  // namespace MediaInfoOps

namespace MediaControlOps {
HRESULT SeekToPosition64(IMediaControlEx* control, uint64_t position, DWORD flags, IDvdCmd** cmd) {
  // Same pattern as GetScanSpeedLimits: when the cast fails, `cmd` is not touched, so the caller
  // should look at the result before using it.
  auto* adapter = dynamic_cast<CNullMediaControl*>(control);
  return adapter ? adapter->SeekToPosition64(position, flags, cmd) : E_NOTIMPL;
}
}  // namespace MediaControlOps

namespace TGraphUtilityOps {
HRESULT ConfigurePrivateFilter(TGraphUtility* utility, int32_t type, int32_t data) {
  return utility->ConfigurePrivateFilter(type, data);
}
// Tests the full width before narrowing, so 2, -1 and 0x100000000 all arrive as 1. A plain cast to
// 32 bits would turn the last one into 0.
HRESULT SetMixerOutputRect(TGraphUtility* utility, intptr_t on) { return utility->SetMixerOutputRect(on != 0 ? 1 : 0); }
HRESULT ApplyDisplayMode(TGraphUtility* utility, intptr_t mode) { return utility->ApplyDisplayMode(static_cast<int32_t>(mode)); }
}  // namespace TGraphUtilityOps

// The builder's probes; each consumes its path, also when the builder has
// no routines yet.
namespace TGraphOps {
HRESULT ProbeSourceFormat(TGraph* builder, BSTR path, uint64_t* kinds) {
  auto* own = dynamic_cast<TQVGraphBuilder*>(builder);
  // `own` has to be tested first, since `routines` exists only on TQVGraphBuilder and is read
  // through it. A null builder or one of another class ends here too, with `kinds` unwritten.
  if (!own || !own->routines) {
    SysFreeString(path);
    return E_NOTIMPL;
  }
  // Ownership of `path` passes to the routines with this call, so it must not be freed or read
  // here afterwards; the early return above frees it because nobody else will.
  return own->routines->ProbeSourceFormat(path, kinds);
}
// Follows the ownership rule of ProbeSourceFormat: exactly one side frees `path`, this function on
// the early return and the routines otherwise.
HRESULT GetDiscInfoForKind(TGraph* builder, BSTR path, uint64_t* id, uint64_t kind) {
  auto* own = dynamic_cast<TQVGraphBuilder*>(builder);
  if (!own || !own->routines) {
    SysFreeString(path);
    return E_NOTIMPL;
  }
  return own->routines->GetDiscInfoForKind(path, id, kind);
}
}  // namespace TGraphOps

// Commands 93 and 94 on the engine's audio capture graph.
namespace TAudCaptureGraphOps {
// Only records the two numbers on the graph, exactly as given, and reports S_OK; nothing is
// rebuilt or restarted here. The graph must not be null.
HRESULT SetBufferPair(TAudCaptureGraph* graph, int32_t count, int32_t size) {
  graph->bufferCount = count;
  graph->bufferSize = size;
  return S_OK;
}
}  // namespace TAudCaptureGraphOps
namespace TGraphOps {
// Lives in TGraphOps although it takes an audio capture graph. The table macro forms the
// function's name from the owner plus Ops, so the namespace has to match the owner in the command
// list, not the argument type.
HRESULT SetBasicAudio(TAudCaptureGraph* graph, int32_t mute) { return graph->SetBasicAudio(mute); }
}  // namespace TGraphOps

namespace {
// One null answer covers four cases: no utility, no builder, no routines on the builder, or
// routines that are not a GraphRoutines. Callers therefore need a single test before they answer
// E_NOTIMPL.
GraphRoutines* RoutinesOf(TGraphUtility* utility) {
  return utility && utility->builder ? dynamic_cast<GraphRoutines*>(utility->builder->routines) : nullptr;
}
}  // namespace

// Command 85: the builder's routines rebuild a lost audio chain.
namespace TQVGraphBuilderOps {
// Goes straight to the utility without RoutinesOf, so `utility` must not be null. `record` is an
// address carried in an integer, which is why it stays pointer-wide while `type` is cut to 32
// bits.
HRESULT RunGraphCommand(TGraphUtility* utility, intptr_t type, intptr_t record) {
  return utility->RunGraphCommand(static_cast<int32_t>(type), reinterpret_cast<void*>(record));
}
HRESULT RenderOverlay(TGraphUtility* utility, intptr_t enable) {
  GraphRoutines* routines = RoutinesOf(utility);
  return routines ? routines->RenderOverlay(enable) : E_NOTIMPL;
}
HRESULT ConfigureDvdRenderer(TGraphUtility* utility, BSTR text, int32_t rebuild) {
  GraphRoutines* routines = RoutinesOf(utility);
  return routines ? routines->ConfigureDvdRenderer(text, rebuild) : E_NOTIMPL;
}
HRESULT OpenDlnaMp4Source(TGraphUtility* utility, intptr_t operation, intptr_t data) {
  GraphRoutines* routines = RoutinesOf(utility);
  return routines ? routines->OpenDlnaMp4Source(operation, data) : E_NOTIMPL;
}
HRESULT RebuildAudioChain(TGraphUtility* utility) {
  // The same chain of checks as RoutinesOf, written out in place; a change to how routines are
  // found has to be made in both.
  auto* routines = utility && utility->builder ? dynamic_cast<GraphRoutines*>(utility->builder->routines) : nullptr;
  return routines ? routines->RebuildAudioChain() : E_NOTIMPL;
}
}  // namespace TQVGraphBuilderOps

// Operations of the graph utility and the builder.
namespace TGraphUtilityOps {
HRESULT PlayerRequest2(TGraphUtility* utility, uint8_t value) { return utility->PlayerRequest2(value); }
// `data` is an address and keeps its full width, but only the low 32 bits of `size` go through:
// 0x100000010 would arrive as 0x10.
HRESULT PlayerRequest5(TGraphUtility* utility, intptr_t data, intptr_t size) { return utility->PlayerRequest5(reinterpret_cast<void*>(data), static_cast<uint32_t>(size)); }
HRESULT PlayerRequest6(TGraphUtility* utility, intptr_t first, intptr_t second) { return utility->PlayerRequest6(reinterpret_cast<uint32_t*>(first), reinterpret_cast<uint32_t*>(second)); }
HRESULT PlayerRequest7(TGraphUtility* utility) { return utility->PlayerRequest7(); }
HRESULT PlayerRequest8(TGraphUtility* utility, void* block) { return utility->PlayerRequest8(static_cast<uint32_t*>(block)); }
// The cast keeps the bits, so -1 arrives as 0xFFFFFFFF.
HRESULT PlayerRequest9(TGraphUtility* utility, int32_t value) { return utility->PlayerRequest9(static_cast<uint32_t>(value)); }
HRESULT PlayerRequest10(TGraphUtility* utility) { return utility->PlayerRequest10(); }
HRESULT PlayerRequest15(TGraphUtility* utility, void* block) { return utility->PlayerRequest15(static_cast<uint32_t*>(block)); }
HRESULT PlayerRequest16(TGraphUtility* utility, int32_t value) { return utility->PlayerRequest16(static_cast<uint32_t>(value)); }
HRESULT PlayerRequest17(TGraphUtility* utility, int32_t value) { return utility->PlayerRequest17(static_cast<uint32_t>(value)); }
// The step through uint32_t stops sign extension. On a 64-bit build -1 becomes 0x00000000FFFFFFFF;
// casting straight to uintptr_t would give 0xFFFFFFFFFFFFFFFF.
HRESULT PlayerRequest18(TGraphUtility* utility, int32_t value) { return utility->PlayerRequest18(static_cast<uintptr_t>(static_cast<uint32_t>(value))); }
HRESULT PlayerRequest21(TGraphUtility* utility, intptr_t first, intptr_t second) { return utility->PlayerRequest21(reinterpret_cast<uint32_t*>(first), reinterpret_cast<uint32_t*>(second)); }
// The block is taken as UTF-16 text. Nothing is converted, so a narrow string passed here would be
// misread.
HRESULT PlayerRequest25(TGraphUtility* utility, void* block) { return utility->PlayerRequest25(static_cast<const char16_t*>(block)); }
HRESULT PlayerRequest26(TGraphUtility* utility, int32_t value) { return utility->PlayerRequest26(static_cast<uint32_t>(value)); }
HRESULT PlayerRequest13B(TGraphUtility* utility, void* data, void* answer, int32_t flag) { return utility->PlayerRequest13B(data, answer, flag); }
HRESULT PlayerRequestSet(TGraphUtility* utility, intptr_t code, intptr_t data) { return utility->PlayerRequestSet(static_cast<int32_t>(code), reinterpret_cast<void*>(data)); }
HRESULT HdNavRequest4100(TGraphUtility* utility, void* block) { return utility->HdNavRequest4100(static_cast<uint32_t*>(block)); }
HRESULT HdNavRequest(TGraphUtility* utility, int32_t value) { return utility->HdNavRequest(static_cast<uint32_t>(value)); }
HRESULT HdNavCall(TGraphUtility* utility, intptr_t type, intptr_t data) { return utility->HdNavCall(static_cast<int32_t>(type), reinterpret_cast<void*>(data)); }
// A cast from void* is unchecked: the block has to be a SurfaceAllocatorSet, as for
// SetVmr9Allocator, while SetCustomPresenter expects a PresenterPair.
HRESULT SetVmr7Allocator(TGraphUtility* utility, void* block) { return utility->SetVmr7Allocator(static_cast<const SurfaceAllocatorSet*>(block)); }
HRESULT SetVmr9Allocator(TGraphUtility* utility, void* block) { return utility->SetVmr9Allocator(static_cast<const SurfaceAllocatorSet*>(block)); }
HRESULT SetCustomPresenter(TGraphUtility* utility, void* block) { return utility->SetCustomPresenter(static_cast<const PresenterPair*>(block)); }
HRESULT SetAudioEffectInsertMode(TGraphUtility* utility, intptr_t mode) { return utility->SetAudioEffectInsertMode(static_cast<int32_t>(mode)); }
HRESULT SetUserObject(TGraphUtility* utility, intptr_t object) { return utility->SetUserObject(reinterpret_cast<void*>(object)); }
HRESULT SetLanguageMode(TGraphUtility* utility, intptr_t mode) { return utility->SetLanguageMode(static_cast<int32_t>(mode)); }
HRESULT SetFeatureSetting(TGraphUtility* utility, intptr_t a, intptr_t b) { return utility->SetFeatureSetting(static_cast<int32_t>(a), static_cast<uint32_t>(b)); }
// No QueryInterface and no pointer adjustment take place, so the void* must have been made from an
// IUnknown pointer. One made from a class whose IUnknown base lies at another offset would point
// to the wrong place.
HRESULT SetEngineExtension(TGraphUtility* utility, void* block) { return utility->SetEngineExtension(static_cast<IUnknown*>(block)); }
}  // namespace TGraphUtilityOps

// The video renderer and display commands.
namespace TGraphUtilityOps {
HRESULT ApplyAspectRatioMode(TGraphUtility* utility) { return utility->ApplyAspectRatioMode(); }
HRESULT RemoveVideoRenderer(TGraphUtility* utility, int32_t keepPins) { return utility->RemoveVideoRenderer(keepPins); }
HRESULT SwitchToVmr7(TGraphUtility* utility, void* block) { return utility->SwitchToVmr7(static_cast<const SurfaceAllocatorSet*>(block)); }
HRESULT SwitchToVmr9(TGraphUtility* utility, void* block) { return utility->SwitchToVmr9(static_cast<const SurfaceAllocatorSet*>(block)); }
// Expects a PresenterPair, unlike the two VMR switches above, which read their block as a
// SurfaceAllocatorSet.
HRESULT SwitchToEvr(TGraphUtility* utility, void* block) { return utility->SwitchToEvr(static_cast<const PresenterPair*>(block)); }
HRESULT GetFilterPresenceFlags(TGraphUtility* utility, void* out) { return utility->GetFilterPresenceFlags(static_cast<uint32_t*>(out)); }
HRESULT ConfigureVmrStreams(TGraphUtility* utility, void* out) { return utility->ConfigureVmrStreams(static_cast<int32_t*>(out)); }
HRESULT GetPreferredAspectRatio(TGraphUtility* utility, int32_t* x, int32_t* y) { return utility->GetPreferredAspectRatio(x, y); }
HRESULT SetRendererOption(TGraphUtility* utility, intptr_t a, intptr_t b, intptr_t c) {
  return utility->SetRendererOption(static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c));
}
// Both integers are addresses of int32_t values, not values themselves; 0 becomes a null pointer.
HRESULT GetVideoFormat(TGraphUtility* utility, intptr_t a, intptr_t b) {
  return utility->GetVideoFormat(reinterpret_cast<int32_t*>(a), reinterpret_cast<int32_t*>(b));
}
HRESULT GetVideoRendererInfo(TGraphUtility* utility, void* out) { return utility->GetVideoRendererInfo(static_cast<int32_t*>(out)); }
HRESULT GetVideoMixerState(TGraphUtility* utility, void* out) { return utility->GetVideoMixerState(static_cast<uint32_t*>(out)); }
HRESULT ApplyDisplayResolution(TGraphUtility* utility, intptr_t type, intptr_t data) {
  return utility->ApplyDisplayResolution(static_cast<int32_t>(type), reinterpret_cast<uint32_t*>(data));
}
// Both types have the same width, so no bits are lost: on a 64-bit build -1 arrives with all 64
// bits set, unlike in PlayerRequest18.
HRESULT RendererCall339(TGraphUtility* utility, intptr_t value) { return utility->RendererCall339(static_cast<uintptr_t>(value)); }
HRESULT RendererCall340(TGraphUtility* utility, intptr_t flag, intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
  return utility->RendererCall340(static_cast<uintptr_t>(flag), static_cast<uintptr_t>(a), static_cast<uintptr_t>(b),
                                  static_cast<uintptr_t>(c), static_cast<uintptr_t>(d));
}
}  // namespace TGraphUtilityOps

// The source, navigator and decoder option commands.
namespace TGraphUtilityOps {
HRESULT ConfigureSourceStreams(TGraphUtility* utility, intptr_t type, intptr_t data) {
  return utility->ConfigureSourceStreams(static_cast<int32_t>(type), reinterpret_cast<int32_t*>(data));
}
HRESULT ExecBDCommand(TGraphUtility* utility, intptr_t code, intptr_t data) {
  return utility->ExecBDCommand(static_cast<int32_t>(code), reinterpret_cast<void*>(data));
}
HRESULT SetDecoderOption54(TGraphUtility* utility, uint32_t value) { return utility->SetDecoderOption54(value); }
HRESULT GetDecoderStatus(TGraphUtility* utility, void* out) { return utility->GetDecoderStatus(static_cast<int32_t*>(out)); }
HRESULT GetCaptureSeeking(TGraphUtility* utility, void* out) { return utility->GetCaptureSeeking(static_cast<int32_t*>(out)); }
HRESULT FindFilterClsids(TGraphUtility* utility, void* out) { return utility->FindFilterClsids(static_cast<int32_t*>(out)); }
// Takes the address of an int32_t, whereas SetDecoderOption54 takes its value directly.
HRESULT SetDecoderOption44(TGraphUtility* utility, void* out) { return utility->SetDecoderOption44(static_cast<int32_t*>(out)); }
HRESULT GetVideoCodingKind(TGraphUtility* utility, void* out) { return utility->GetVideoCodingKind(static_cast<int32_t*>(out)); }
// `text` is the address of narrow characters, not of UTF-16 text as in PlayerRequest25.
HRESULT NavigatorCall18(TGraphUtility* utility, intptr_t text, intptr_t out) {
  return utility->NavigatorCall18(reinterpret_cast<const char*>(text), reinterpret_cast<uint32_t*>(out));
}
HRESULT NavigatorCall8194(TGraphUtility* utility, intptr_t data, intptr_t size) {
  return utility->NavigatorCall8194(reinterpret_cast<void*>(data), static_cast<uint32_t>(size));
}
HRESULT SetSourceOption(TGraphUtility* utility, intptr_t code, intptr_t data) {
  return utility->SetSourceOption(static_cast<int32_t>(code), reinterpret_cast<void*>(data));
}
HRESULT SetSubtitleOption(TGraphUtility* utility) { return utility->SetSubtitleOption(); }
}  // namespace TGraphUtilityOps

// The audio output commands.
namespace TGraphUtilityOps {
// Writes the function and the method call from one name, so `op` must also be a TGraphUtility
// method that accepts an int32_t and a void*. Commands with other argument shapes, such as
// SetFilterMode, are written by hand.
#define LUMI_AUDIO_COMMAND(op)                                              \
  HRESULT op(TGraphUtility* utility, intptr_t first, intptr_t data) {       \
    return utility->op(static_cast<int32_t>(first), reinterpret_cast<void*>(data)); \
  }
LUMI_AUDIO_COMMAND(RouteAudioDevices)
LUMI_AUDIO_COMMAND(SetAudioOutputOption)
LUMI_AUDIO_COMMAND(SetClockAndAudio)
LUMI_AUDIO_COMMAND(SetAudioOption258)
LUMI_AUDIO_COMMAND(SendRendererEvent)
LUMI_AUDIO_COMMAND(NotifyGlintor)
#undef LUMI_AUDIO_COMMAND
HRESULT SetFilterMode(TGraphUtility* utility, int32_t mode) { return utility->SetFilterMode(mode); }
// The address comes first and the value second, the reverse of the commands made by the macro
// above; swapping them still compiles, since both are intptr_t.
HRESULT SetDeinterlaceOption(TGraphUtility* utility, intptr_t out, intptr_t value) {
  return utility->SetDeinterlaceOption(reinterpret_cast<uint32_t*>(out), static_cast<uint32_t>(value));
}
}  // namespace TGraphUtilityOps

namespace TGraphOps {
HRESULT RemoveAudioOutputChain(TGraphUtility* utility) { return utility->RemoveAudioOutputChain(); }
// Called through TGraph itself, so it works for any builder class, without the downcast the probes
// need.
HRESULT SetDataQueueMode(TGraph* builder, int32_t mode) { return builder->SetDataQueueMode(mode); }
HRESULT ApplyAlternativeClsids(TGraph* builder, uint64_t kinds) { return builder->ApplyAlternativeClsids(kinds); }
}  // namespace TGraphOps

namespace BookmarkListOps {
HRESULT Load(BookmarkList* list) { return list->Load(); }
HRESULT Save(BookmarkList* list) { return list->Save(); }
}  // namespace BookmarkListOps

namespace {

CommandTargets Defaults() {
  CommandTargets targets;
// Pastes the owner and operation into both names: an entry with owner TGraph and op
// SetDataQueueMode sets targets.TGraph_SetDataQueueMode to &TGraphOps::SetDataQueueMode. Further
// fields of an entry are swallowed by the `...`. An entry without a matching function does not
// compile, but a function without an entry is simply not in the table.
#define LUMI_COMMAND_TARGET_DEFAULT(owner, op, ...) targets.owner##_##op = &owner##Ops::op;
  LUMI_COMMAND_TARGETS(LUMI_COMMAND_TARGET_DEFAULT)
#undef LUMI_COMMAND_TARGET_DEFAULT
  return targets;
}

// The single table for the whole process. Static initialisers in other source files should not
// count on it being filled yet, as their order relative to this one is not fixed.
CommandTargets g_targets = Defaults();

}  // namespace

// Hands out the live table, so assigning to an entry changes it for all later users, while a copy
// keeps the entries of that moment. No lock is taken; replace entries only while no other thread
// uses the table.
CommandTargets& CommandTargetTable() { return g_targets; }

// Overwrites the table in place, so references obtained earlier stay valid and see the defaults
// again. Every replaced entry is dropped at once; to undo just one, save the old pointer and put
// it back.
void ResetCommandTargets() { g_targets = Defaults(); }
