// TGraphUtility: the command helper the builder owns. Its operations work
// on the builder's current graph.
#pragma once

#include <cstdint>
#include <vector>

#include "media/media.h"

class TQVGraphBuilder;

class TGraphUtility {
 public:
  // Throws std::invalid_argument for a null builder.
  explicit TGraphUtility(TQVGraphBuilder* builder);
  ~TGraphUtility();
  TGraphUtility(const TGraphUtility&) = delete;
  TGraphUtility& operator=(const TGraphUtility&) = delete;

  TQVGraphBuilder* builder;
  char classTag[32] = {};
  std::vector<IPin*> pinsToReconnect;  // one reference each
  int32_t subtitleFilterRemoved = 0;
  std::vector<uint8_t> commandBuffer;

  void ReleaseKeptPins();
  // Command 137: types 2 to 7 set an option word of the engine; others
  // E_NOTIMPL.
  HRESULT ConfigurePrivateFilter(int32_t type, int32_t data);
};
