// The creators of the media types' adapter pairs, filled into the engine's
// creator table. A pair either comes whole or not at all: a half that
// cannot be made (no engine; no navigator, player or seeking interface)
// makes the creator hand back null for both, holding nothing, and the open
// step puts the null pair in its place.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "core/engine_creators.h"
#include "core/media_adapters.h"

template <class Control, class Info>
std::pair<IMediaControlEx*, IMediaInfoEx*> MakeAdapterPair(CMMAPI* engine) {
  if (!engine) return {nullptr, nullptr};
  std::unique_ptr<Control> control(new (std::nothrow) Control(engine));
  if (!control || !control->valid()) return {nullptr, nullptr};
  std::unique_ptr<Info> info(new (std::nothrow) Info(engine));
  if (!info || !info->valid()) return {nullptr, nullptr};
  return {control.release(), info.release()};
}

// Every pair but the system media player's.
void FillAdapterPairCreators(EngineCreators& table);
