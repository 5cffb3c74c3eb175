// The photo service's upload session answer.
#include <cstdint>
#include <string>

#include "upload_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParsePhotoSessionAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
