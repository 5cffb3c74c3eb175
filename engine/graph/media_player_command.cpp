// Command 259: the graph utility's sub-commands for the media-player host.
// The host is reached through the engine the builder belongs to.
#include <cstdint>

#include "core/forwarded_operations.h"
#include "core/media_player_host.h"
#include "graph/graph_builder.h"
#include "graph/graph_utility.h"
#include "types/bstr.h"
#include "types/hresult.h"
#include "types/text.h"

namespace TGraphUtilityOps {

// argument: sub-command 1 a UTF-8 text, 3 a playlist index, 4 and 5 a
// flags word, 6 where the rate-available flag goes (may be null), 7 the
// address of two words, 8 a flag, 9 where the video-window flag goes.
HRESULT MediaPlayerHostCommand(TGraphUtility* utility, intptr_t subCommand, intptr_t argument) {
  TQVGraphBuilder* builder = utility ? utility->builder : nullptr;
  CWmpHost* host = builder && builder->engine ? builder->engine->GetMediaPlayerHost() : nullptr;
  if (!host) return E_FAIL;
  const auto word = static_cast<int32_t>(argument);
  void* pointer = reinterpret_cast<void*>(argument);
  switch (subCommand) {
    case 1: {
      if (!pointer) return E_POINTER;
      BSTR mode = SysAllocString(lumi::Utf8ToUtf16(static_cast<const char*>(pointer)).c_str());
      if (!mode) return E_OUTOFMEMORY;
      return host->SetUiMode(mode);
    }
    case 3:
      return host->Play(word);
    case 4:
      return host->AttachWindows(static_cast<uint32_t>(word));
    case 5:
      return host->DetachWindows(static_cast<uint32_t>(word));
    case 6:
      return host->GetRateCaps(nullptr, nullptr, static_cast<int32_t*>(pointer));
    case 7: {
      if (!pointer) return E_POINTER;
      const auto* words = static_cast<const uint32_t*>(pointer);
      return host->SetPlayerFilterOption(words[0], words[1]);
    }
    case 8:
      return host->SetStretchToFit(word);
    case 9:
      if (!pointer) return E_POINTER;
      return host->HasVideoWindow(static_cast<int32_t*>(pointer));
    default:  // 2 and anything outside 1..9
      return E_NOTIMPL;
  }
}

}  // namespace TGraphUtilityOps
