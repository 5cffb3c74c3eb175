// The video service's category document, read with the hardened XML set-up.
#include <cstdint>
#include <string>

#include "upload_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CategoryDocument parsed;
  ParseCategoryDocument(std::string_view(reinterpret_cast<const char*>(data), size), &parsed);
  return 0;
}
