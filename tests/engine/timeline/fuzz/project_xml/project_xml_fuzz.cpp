// The project file reader: the whole load into the model, and the quick
// read of a project's information.
#include <cstdint>
#include <memory>

#include "support/fuzz_input.h"
#include "timeline/plm_engine.h"
#include "types/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = lumi::Utf8ToUtf16(lumi::fuzz::PutFile("project.xml", data, size));
  std::unique_ptr<CPLMEngine> engine;
  if (FAILED(CPLMEngine::Create(&engine))) return 0;
  PLMProjectInfo info;
  engine->ReadProjectInfo(path, &info);
  if (engine->LoadFile(path) == 1) engine->GetTrackCount();
  return 0;
}
