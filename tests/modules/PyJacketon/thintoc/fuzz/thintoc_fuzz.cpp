// libFuzzer target for the DVD information-file and Blu-ray playlist
// parsers, through the generators' whole path (files, layers, document).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_harness.h"

namespace {

const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/thintoc-fuzz.XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lumi::thintoc::RunThinTocFuzzInput(data, size, WorkDir() + "/disc");
  return 0;
}
