// Small real media files made by ffmpeg for the tests (two seconds each).
#pragma once

#include <string>

namespace lumi::test {
// The path of a fixture of the kind ("mpeg1", "mpeg2", "avi", "asf",
// "m1v", "mp2", "mpeg2-video", "mpeg2-audio", "text"), made once per test process in the test root.
std::string MediaFixture(const std::string& kind);
}  // namespace lumi::test
