// The volume view of a disc image: ISO 9660 with Joliet and Rock Ridge
// names, looked up and read the way disc detection does.
#include <cstdint>
#include <string>

#include "drives/drives.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = lumi::fuzz::PutFile("disc.iso", data, size);
  std::unique_ptr<lumi::VolumeView> view = lumi::VolumeView::OfImage(path);
  if (!view) return 0;
  view->Label();
  uint64_t total = 0, free_bytes = 0;
  view->Space(&total, &free_bytes);
  std::string bytes;
  for (const char* name : {"\\VIDEO_TS\\VIDEO_TS.IFO", "/BDMV/index.bdmv", "\\AUDIO_TS", "/a/b/c/deep.txt",
                           "\\readme.txt;1", "/long name with spaces.txt"}) {
    if (view->Exists(name)) view->Read(name, 1 << 16, &bytes);
  }
  return 0;
}
