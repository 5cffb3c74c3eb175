/*
 * Brings the memory layer and both file layers up and down together. Both calls may be repeated:
 * layers already in the wanted state are skipped or their codes ignored.
 */
#include "thintoc/toc_runtime.h"

#include "thintoc/toc_file.h"
#include "thintoc/toc_memory.h"

using namespace lumi::thintoc;

TocResult gninit_initialize_ecddb() {
  const TocResult memory = TocMemoryStart();
  if (memory != kTocOk && memory != kMemoryAlreadyStarted) return memory;
  for (TocFileLayer* layer : {&DvdFileLayer(), &BdFileLayer()}) {
    if (layer->Started()) continue;
    const TocResult code = layer->Start();
    // Another thread may start the layer between the Started check and Start, so
    // kFileAlreadyStarted counts as success.
    if (code != kTocOk && code != kFileAlreadyStarted) {
      DvdFileLayer().Stop();
      BdFileLayer().Stop();
      return code;
    }
  }
  return kTocOk;
}

TocResult gninit_shutdown_ecddb() {
  BdFileLayer().Stop();
  DvdFileLayer().Stop();
  TocMemoryStop();
  return kTocOk;
}

TocResult gn_dvd_smart_free_thin_toc(char** toc) {
  if (!toc) return kTocOk;
  TocMemRelease(*toc);
  *toc = nullptr;
  return kTocOk;
}
