// The template host stand-in's script reader: a script that reads is
// written back and must read again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "standins/support/font_cache_leaks.h"
#include "template_script.h"
#include "types/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string script = lumi::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<zur::HostItem> items;
  if (!zur::ReadTemplateScript(script, &items)) return 0;
  const std::u16string written = zur::WriteTemplateScript(items);
  std::vector<zur::HostItem> again;
  if (!zur::ReadTemplateScript(written, &again) || zur::WriteTemplateScript(again) != written) std::abort();
  return 0;
}
