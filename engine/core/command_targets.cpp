#include "core/command_targets.h"

#include "core/engine_parts.h"
#include "graph/dshow_helpers.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "types/hresult.h"

namespace GlobalOps {
int64_t GetMediaFileDuration(BSTR path) { return ::GetMediaFileDuration(path); }
}  // namespace GlobalOps

// Operations 47 and 44 of the adapters live beyond their interfaces, in the
// classes every adapter derives from.
namespace MediaInfoOps {
HRESULT GetScanSpeedLimits(IMediaInfoEx* info, ULONG* forward, ULONG* backward) {
  auto* adapter = dynamic_cast<CNullMediaInfo*>(info);
  return adapter ? adapter->GetScanSpeedLimits(forward, backward) : E_NOTIMPL;
}
}  // namespace MediaInfoOps

namespace MediaControlOps {
HRESULT SeekToPosition64(IMediaControlEx* control, uint64_t position, DWORD flags, IDvdCmd** cmd) {
  auto* adapter = dynamic_cast<CNullMediaControl*>(control);
  return adapter ? adapter->SeekToPosition64(position, flags, cmd) : E_NOTIMPL;
}
}  // namespace MediaControlOps

namespace TGraphUtilityOps {
HRESULT ConfigurePrivateFilter(TGraphUtility* utility, int32_t type, int32_t data) {
  return utility->ConfigurePrivateFilter(type, data);
}
}  // namespace TGraphUtilityOps

// The builder's probes; each consumes its path, also when the builder has
// no routines yet.
namespace TGraphOps {
HRESULT ProbeSourceFormat(TGraph* builder, BSTR path, uint64_t* kinds) {
  auto* own = dynamic_cast<TQVGraphBuilder*>(builder);
  if (!own || !own->routines) {
    SysFreeString(path);
    return E_NOTIMPL;
  }
  return own->routines->ProbeSourceFormat(path, kinds);
}
HRESULT GetDiscInfoForKind(TGraph* builder, BSTR path, uint64_t* id, uint64_t kind) {
  auto* own = dynamic_cast<TQVGraphBuilder*>(builder);
  if (!own || !own->routines) {
    SysFreeString(path);
    return E_NOTIMPL;
  }
  return own->routines->GetDiscInfoForKind(path, id, kind);
}
}  // namespace TGraphOps

namespace BookmarkListOps {
HRESULT Load(BookmarkList* list) { return list->Load(); }
HRESULT Save(BookmarkList* list) { return list->Save(); }
}  // namespace BookmarkListOps

namespace {

CommandTargets Defaults() {
  CommandTargets targets;
#define LUMI_COMMAND_TARGET_DEFAULT(owner, op, ...) targets.owner##_##op = &owner##Ops::op;
  LUMI_COMMAND_TARGETS(LUMI_COMMAND_TARGET_DEFAULT)
#undef LUMI_COMMAND_TARGET_DEFAULT
  return targets;
}

CommandTargets g_targets = Defaults();

}  // namespace

CommandTargets& CommandTargetTable() { return g_targets; }

void ResetCommandTargets() { g_targets = Defaults(); }
