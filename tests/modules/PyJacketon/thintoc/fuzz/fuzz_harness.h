// Runs one fuzz input through the DVD and Blu-ray generators. The first
// byte chooses: even, the rest is a playlist file (00000.mpls); odd, the
// rest is VIDEO_TS.IFO, VTS_01_0.IFO and VTS_02_0.IFO separated by
// "\n@@\n". Shared by the libFuzzer target and the test that replays its
// seeds and the crashing inputs it found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumi::thintoc {

// Writes the disc under `work_dir` (emptied first) and returns the codes
// the generators gave.
std::vector<uint32_t> RunThinTocFuzzInput(const uint8_t* data, size_t size,
                                          const std::string& work_dir);

}  // namespace lumi::thintoc
