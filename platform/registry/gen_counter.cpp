/*
 * Maps an eight-byte counter file shared between processes, falling back to a read-only view when
 * it cannot be opened for writing.
 */
#include "registry/gen_counter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumi::registry {

GenCounter::~GenCounter() {
  if (word_) munmap(word_, sizeof(uint64_t));
}

bool GenCounter::Map(const std::string& path) {
  bool writable = true;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    writable = false;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // Growing a short file only adds zeros, so racing creators agree.
  if (ok && st.st_size < static_cast<off_t>(sizeof(uint64_t))) {
    // A short file opened read-only fails here: reading through a mapping of an empty file would
    // raise SIGBUS.
    ok = writable && ftruncate(fd, sizeof(uint64_t)) == 0;
  }
  void* map = MAP_FAILED;
  if (ok) {
    map = mmap(nullptr, sizeof(uint64_t), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
  }
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (map == MAP_FAILED) return false;
  word_ = static_cast<uint64_t*>(map);
  writable_ = writable;
  return true;
}

}  // namespace lumi::registry
