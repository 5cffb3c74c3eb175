// A change counter shared by every process that uses one registry database:
// an 8-byte file beside the database, mapped into memory. Writers bump it
// after each commit; readers compare it with an atomic load, which is what
// lets a cached read skip the database entirely.
#pragma once

#include <cstdint>
#include <string>

namespace lumi::registry {

class GenCounter {
 public:
  GenCounter() = default;
  ~GenCounter();
  GenCounter(const GenCounter&) = delete;
  GenCounter& operator=(const GenCounter&) = delete;

  // Maps `path`, creating it when missing. False when it cannot be mapped
  // (the caller then reads the database every time).
  bool Map(const std::string& path);
  bool mapped() const { return word_ != nullptr; }
  uint64_t Load() const { return __atomic_load_n(word_, __ATOMIC_ACQUIRE); }
  // Only a writable mapping can be bumped; a read-only one is left alone.
  void Bump() {
    if (writable_) __atomic_add_fetch(word_, 1, __ATOMIC_ACQ_REL);
  }

 private:
  uint64_t* word_ = nullptr;
  bool writable_ = false;
};

}  // namespace lumi::registry
