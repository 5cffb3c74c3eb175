// Interface and class ids of the maker's filters that graph lookups and
// searches compare against. Filled from text when the engine loads.
#pragma once

#include "types/guid.h"

struct GraphIds {
  GUID navigatorRequest;      // {0B865B8A-...}: navigator request channel
  GUID navigatorControl;      // {E972830F-...}: video decoder / navigator control
  GUID audioDecoderControl;   // {66AA0EC6-...}
  GUID audioRendererControl;  // {A1EB433F-...}
  GUID sourcePlayer;          // {BEE8197C-...}
  GUID audioDecoderV4;        // {0FD3847A-...}
  GUID audioDecoderRate;      // {F3E73A93-...}
  GUID hdDvdNavigator;        // {CF171977-...}
  GUID digestSource;          // {204D5E75-...}
  GUID keepFilter;            // {7ECD0F00-...}: never pruned
  GUID rendererHelper;        // {2C7A5266-...}
  GUID evrCompanion;          // {CF1B6162-...}: pruned with an unconnected EVR
  GUID overlayMixerAlt;       // {A0025E90-...}
  GUID audioCdSeekingKey;     // {36B73880-0000-...}
};

const GraphIds& GetGraphIds();
GUID GraphIdFromText(const char* text);
