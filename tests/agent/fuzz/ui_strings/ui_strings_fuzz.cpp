// The agent's XML string files of the UI language.
#include <sys/stat.h>

#include <cstdint>

#include "support/fuzz_input.h"
#include "types/text.h"
#include "ui_strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The initializer of a static local runs once, so the folder is made on the first input only. A
  // folder left by an earlier run serves as well, since mkdir's result is not looked at.
  static const std::string folder = [] {
    const std::string f = lumi::fuzz::ScratchFolder() + "/lang";
    mkdir(f.c_str(), 0700);
    return f;
  }();
  lumi::fuzz::PutFile("lang/strings.xml", data, size);
  CUiStrings strings(lumi::Utf8ToUtf16(folder));
  if (strings.LoadFile(u"strings.xml")) {
    std::u16string text;
    strings.GetString(u"tv.recording.prepare", text);
  }
  return 0;
}
