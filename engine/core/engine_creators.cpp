#include "core/engine_creators.h"

#include <new>

#include "core/cmmapi.h"
#include "graph/graph_builder.h"

namespace {

TQVGraphBuilder* MakeGraphBuilder(CMMAPI* engine) {
  try {
    return new TQVGraphBuilder(static_cast<GraphEngine*>(engine));
  } catch (...) {
    return nullptr;  // the engine goes on without a builder
  }
}
void DeleteGraphBuilder(TQVGraphBuilder* builder) { delete builder; }

}  // namespace

EngineCreators DefaultEngineCreators() {
  EngineCreators table;
  table.graphBuilder = {&MakeGraphBuilder, &DeleteGraphBuilder};
  return table;
}

EngineCreators& EngineCreatorTable() {
  static EngineCreators table = DefaultEngineCreators();
  return table;
}
