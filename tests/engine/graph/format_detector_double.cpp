// A double of the outside format detector. What it does is read from the
// environment at each call: LUMI_TEST_DETECTOR ("code N", "null",
// "fail attach", "fail detect"); each call is appended to the file named
// by LUMI_TEST_DETECTOR_LOG ("attach 1" when given an extension,
// "detect <path>", "release").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "graph/format_detector.h"

namespace {

std::string Mode() {
  const char* mode = std::getenv("LUMI_TEST_DETECTOR");
  return mode ? mode : "code 0";
}

void Log(const std::string& line) {
  const char* path = std::getenv("LUMI_TEST_DETECTOR_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

class Detector final : public FormatDetector {
 public:
  void Reserved0() override {}
  void Reserved1() override {}
  void Release() override {
    Log("release");
    delete this;
  }
  HRESULT Attach(IUnknown* extension) override {
    Log(extension ? "attach 1" : "attach 0");
    return Mode() == "fail attach" ? E_FAIL : S_OK;
  }
  HRESULT Detect(BSTR path, int32_t* code) override {
    std::string text;
    for (const char16_t* p = path; p && *p; ++p) text += static_cast<char>(*p);
    Log("detect " + text);
    if (Mode() == "fail detect") return E_FAIL;
    *code = std::atoi(Mode().c_str() + 5);
    return S_OK;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void CreateDetector(FormatDetector** detector) {
  *detector = Mode() == "null" ? nullptr : new Detector();
}
