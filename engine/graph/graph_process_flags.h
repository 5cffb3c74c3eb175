// Flags that graph construction keeps for the whole process: the
// player-request flag (request set code 3), the digest-graph flag, and the
// two audio-reconfiguration flags and the timeline-graph flag that
// TQVGraphBuilder::ResetState clears.
// One object so tests can put them back between cases.
#pragma once

#include <atomic>
#include <cstdint>

struct GraphProcessFlags {
  std::atomic<int32_t> playerRequest{0};
  std::atomic<int32_t> digestGraph{0};
  std::atomic<int32_t> audioReconfigA{0};
  std::atomic<int32_t> audioReconfigB{0};
  // Set by the timeline player just before it opens a project's disc.
  std::atomic<int32_t> timelineGraph{0};

  void Reset() {
    playerRequest = 0;
    digestGraph = 0;
    audioReconfigA = 0;
    audioReconfigB = 0;
    timelineGraph = 0;
  }
};

GraphProcessFlags& ProcessGraphFlags();
