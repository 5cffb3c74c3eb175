/*
 * Creates and tears down the helper: construction refuses a null builder, and destruction releases
 * the one reference held on each kept pin.
 */
#include "graph/graph_utility.h"

#include <cstring>
#include <stdexcept>

TGraphUtility::TGraphUtility(TQVGraphBuilder* owner) : builder(owner) {
  if (!owner) throw std::invalid_argument("TGraphUtility needs its builder");
  std::strcpy(classTag, "TGraphUtility");
}

TGraphUtility::~TGraphUtility() { ReleaseKeptPins(); }

void TGraphUtility::ReleaseKeptPins() {
  for (IPin* p : pinsToReconnect)
    if (p) p->Release();
  pinsToReconnect.clear();
}
