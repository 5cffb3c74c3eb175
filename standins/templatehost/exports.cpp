// ZUR_Template.so's two entry points.
#include <new>

#include "template_host.h"

// Returns null when memory runs out; the argument is ignored.
extern "C" __attribute__((visibility("default"))) IPLMTemplateHost* GetTemplateHost(int32_t) {
  return new (std::nothrow) zur::TemplateHost();
}

// Takes only hosts from GetTemplateHost, as the cast is unchecked; null does nothing.
extern "C" __attribute__((visibility("default"))) void ReleaseTemplateHost(IPLMTemplateHost* host) {
  delete static_cast<zur::TemplateHost*>(host);
}
