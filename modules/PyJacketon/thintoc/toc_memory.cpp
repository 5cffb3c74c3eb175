/*
 * Puts the C heap behind one process-wide started flag, guarded by g_lock. Allocating, resizing
 * and TocMemFree need the layer running, while TocMemRelease works in either state.
 */
#include "thintoc/toc_memory.h"

#include <cstdlib>
#include <mutex>

namespace lumi::thintoc {
namespace {

std::mutex g_lock;
bool g_started = false;

}  // namespace

TocResult TocMemoryStart() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_started) return kMemoryAlreadyStarted;
  g_started = true;
  return kTocOk;
}

TocResult TocMemoryStop() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_started) return kMemoryNotStarted;
  g_started = false;
  return kTocOk;
}

bool TocMemoryStarted() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_started;
}

void* TocMemAlloc(size_t size) {
  if (!TocMemoryStarted()) return nullptr;
  // Size 0 becomes 1, so a null result means only stopped or out of memory.
  return std::calloc(1, size == 0 ? 1 : size);
}

void* TocMemRealloc(void* block, size_t size) {
  if (!TocMemoryStarted()) return nullptr;
  // A size of 0 could make realloc free the block, hence at least 1. Bytes gained by growing are
  // not cleared.
  return std::realloc(block, size == 0 ? 1 : size);
}

TocResult TocMemFree(void* block) {
  if (!TocMemoryStarted()) return kMemoryNotStarted;
  std::free(block);
  return kTocOk;
}

void TocMemRelease(void* block) { std::free(block); }

}  // namespace lumi::thintoc
