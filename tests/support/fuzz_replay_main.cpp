// Runs a fuzz harness once over every file in the folders given: the seeds
// and the crashing inputs kept so far. A crash or a sanitizer report fails
// the run; files named *.md are notes, not inputs.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  // A root of our own, as every test process has.
  char root[] = "/tmp/lumifuzz.XXXXXX";
  if (!getenv("LUMIDISC_ROOT")) {
    if (!mkdtemp(root)) return 2;
    setenv("LUMIDISC_ROOT", root, 1);
  }
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i], error)) {
      if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    }
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::printf("%s\n", file.c_str());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++inputs;
    }
  }
  std::printf("%d inputs\n", inputs);
  // The root goes with the process; a harness whose stand-in peer still
  // finishes its last file there must not turn clean-up into a failure.
  if (root[sizeof root - 2] != 'X') {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  return inputs > 0 ? 0 : 1;
}
