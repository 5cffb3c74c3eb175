// PyQuillon: the programme-guide module's object. It holds the
// programme-guide server and reads the programme record of a media file.
#pragma once

#include <memory>

#include "com/unknown.h"
#include "PyQuillon/program_guide_data.h"

// A programme read for the scripts; no record when nothing could be read.
struct ProgramGuideQuery {
  std::shared_ptr<const ProgramGuideRecord> record;
};

class PyQuillon {
 public:
  // Creates the server (in-process, handler or local); failure is logged and
  // leaves the object without it.
  PyQuillon();
  ~PyQuillon() = default;
  PyQuillon(const PyQuillon&) = delete;
  PyQuillon& operator=(const PyQuillon&) = delete;

  ProgramGuideQuery QueryEPGData(const char16_t* file_path);

  bool HasServer() const { return static_cast<bool>(server_); }

 private:
  lumi::ComPtr<IProgramGuideData> server_;
};
