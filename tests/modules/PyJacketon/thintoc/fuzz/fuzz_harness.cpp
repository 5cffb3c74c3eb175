/*
 * Turns a byte string into a small disc folder on disk and runs a generator over it. The folder is
 * removed first, so files of an earlier input cannot affect this one. A Blu-ray input gives one
 * code, a DVD input two, and an empty input none, as it has no byte to choose by.
 */
#include "fuzz_harness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "thintoc/bd_thin_toc.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

namespace lumi::thintoc {
namespace {

void Put(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint32_t RunAndFree(uint32_t code, char** toc) {
  gn_dvd_smart_free_thin_toc(toc);
  return code;
}

}  // namespace

std::vector<uint32_t> RunThinTocFuzzInput(const uint8_t* data, size_t size,
                                          const std::string& work_dir) {
  std::vector<uint32_t> codes;
  if (size == 0) return codes;
  const std::filesystem::path root(work_dir);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  gninit_initialize_ecddb();
  char* toc = nullptr;
  bool parse_error = false;
  if ((data[0] & 1) == 0) {
    Put(root / "BDMV" / "PLAYLIST" / "00000.mpls", rest);
    codes.push_back(RunAndFree(BuildBdThinToc(root.c_str(), &toc, 0, &parse_error), &toc));
  } else {
    static const char* const kNames[] = {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_02_0.IFO"};
    size_t start = 0;
    for (const char* name : kNames) {
      if (start > rest.size()) break;
      size_t end = rest.find("\n@@\n", start);
      if (end == std::string::npos) end = rest.size();
      Put(root / "VIDEO_TS" / name, rest.substr(start, end - start));
      // The separator is four bytes long. For "A\n@@\nB" the first file gets "A" and start becomes
      // 5; the second gets "B" and start becomes 10, past the 6 bytes, so the third file is not
      // written.
      start = end + 4;
    }
    for (bool strict : {false, true}) {
      codes.push_back(
          RunAndFree(gn_dvd_gen_thin_toc(root.c_str(), &toc, strict, &parse_error), &toc));
    }
  }
  return codes;
}

}  // namespace lumi::thintoc
