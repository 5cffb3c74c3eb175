// The video service's login answer: a token it accepts is never empty and
// holds no control character (it becomes a header value).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "upload_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string token;
  if (ParseLoginAnswer(std::string_view(reinterpret_cast<const char*>(data), size), &token)) {
    if (token.empty()) abort();
    for (unsigned char c : token)
      if (c < 0x20 || c == 0x7f) abort();
  }
  return 0;
}
