// Every fuzz seed and every crashing input the fuzzer ever found goes
// through the generators again: each ends with a code, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_harness.h"
#include "support/test_support.h"

namespace {

TEST(ThinTocFuzzReplayTest, SeedsAndFoundCrashesEndWithACode) {
  int inputs = 0;
  for (const char* folder : {LUMI_THINTOC_FUZZ_DIR "/seeds", LUMI_THINTOC_FUZZ_DIR "/regressions"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
      SCOPED_TRACE(entry.path().string());
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto codes = lumi::thintoc::RunThinTocFuzzInput(
          reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
          lumi::test::MakeTempDir("replay"));
      EXPECT_FALSE(codes.empty());
      for (uint32_t code : codes) EXPECT_TRUE(code == 0 || (code >> 24) == 0x90) << std::hex << code;
      ++inputs;
    }
  }
  EXPECT_GE(inputs, 4);  // the seeds at least
}

}  // namespace
