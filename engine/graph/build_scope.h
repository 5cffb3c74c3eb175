// The scope every build routine runs in: it releases the builder's extra
// state on entry and, unless the routine finished, again on exit, so a
// failing build never leaves a half-made graph behind.
#pragma once

#include "graph/graph_builder.h"

class GraphBuildGuard {
 public:
  // Throws std::invalid_argument for a null builder.
  explicit GraphBuildGuard(TQVGraphBuilder* builder);
  ~GraphBuildGuard();
  GraphBuildGuard(const GraphBuildGuard&) = delete;
  GraphBuildGuard& operator=(const GraphBuildGuard&) = delete;

  // Makes the graph (the steps every routine starts with): on failure the
  // extra state is released and the error returned. With `withSite` the
  // builder's callback becomes the graph's site.
  HRESULT Start(bool withSite);
  // The routine finished: keep what it built.
  void Keep() { armed_ = 0; }
  // The routine built its graph: the builder records the source filter's
  // kind as its state word and keeps what it built; 0.
  HRESULT Finish();

 private:
  int32_t armed_ = 1;
  TQVGraphBuilder* builder_;
};
