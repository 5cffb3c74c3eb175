// The generator's memory layer. It must be started before use: while it is
// stopped nothing can be allocated, so no element tree and no document can
// be built. Blocks come zero-filled.
#pragma once

#include <cstddef>

#include "thintoc/toc_codes.h"

namespace lumi::thintoc {

TocResult TocMemoryStart();  // kMemoryAlreadyStarted when it runs already
TocResult TocMemoryStop();   // kMemoryNotStarted when it was not running
bool TocMemoryStarted();

// Null while stopped or out of memory.
void* TocMemAlloc(size_t size);
// Null while stopped or out of memory; the old block is then left as it was.
void* TocMemRealloc(void* block, size_t size);
// kMemoryNotStarted (and the block is kept) while stopped.
TocResult TocMemFree(void* block);
// Frees a block whatever the layer's state: a buffer the generator handed
// out must never outlive a stop of the layer.
void TocMemRelease(void* block);

}  // namespace lumi::thintoc
