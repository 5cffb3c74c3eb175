// What the timeline player's worker needs to know before a pass takes any
// lock, so that a pass with nothing to do costs no lock at all.
//
// CPLMWorkerWatch is one word: how many holds of the player's watched locks
// (the position lock and the player lock) are in progress, how many have
// ended, and the state the player lock published when it was last
// released. A worker that sees no hold in progress may act on that state;
// when it then looks again and finds the very same word, no other thread
// held either lock in between, so its pass is one that ran wholly before
// or wholly after every hold. Any other answer sends it the locked way.
//
// CPLMWatchedLock is a recursive lock that can be taken only through
// CPLMWatchedHold, so no hold goes unseen.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "sync/sync.h"

class CPLMWorkerWatch {
 public:
  // The state published by the player lock (the low byte of the word).
  static constexpr uint32_t kPrimaryDisc = 1;      // the primary clip plays the disc
  static constexpr uint32_t kPrimaryOwnGraph = 2;  // the primary clip plays a graph of its own
  static constexpr uint32_t kFading = 4;           // a substitute audio clip is active
  static constexpr uint32_t kOverlaysLive = 8;     // a template clip is live
  static constexpr uint32_t kRedraw = 16;          // the overlay surface awaits a redraw

  uint64_t Look() const { return word_.load(std::memory_order_acquire); }
  static bool Quiet(uint64_t word) { return (word & kHolders) == 0; }
  // Quiet, with exactly `state` of the state bits in `mask`.
  static bool QuietWith(uint64_t word, uint32_t mask, uint32_t state) {
    return (word & (kHolders | mask)) == state;
  }
  static uint32_t State(uint64_t word) { return static_cast<uint32_t>(word & kState); }

  void Enter() { word_.fetch_add(kOneHolder, std::memory_order_acq_rel); }
  // Ends a hold; with a state, publishes it.
  void Leave() { Leave(false, 0); }
  void Leave(uint32_t state) { Leave(true, state); }

 private:
  static constexpr uint64_t kState = 0xFF;
  static constexpr uint64_t kOneHolder = uint64_t{1} << 8;
  static constexpr uint64_t kHolders = uint64_t{0xFFFF} << 8;
  static constexpr uint64_t kOneRelease = uint64_t{1} << 24;

  void Leave(bool publish, uint32_t state) {
    uint64_t word = word_.load(std::memory_order_relaxed);
    uint64_t next;
    do {
      next = word - kOneHolder + kOneRelease;
      if (publish) next = (next & ~kState) | (state & kState);
    } while (!word_.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  }

  std::atomic<uint64_t> word_{0};
};

class CPLMWatchedLock {
 public:
  // `publish`, when given, tells the state to publish at each release; it
  // runs with the lock held.
  explicit CPLMWatchedLock(CPLMWorkerWatch* watch, std::function<uint32_t()> publish = {})
      : watch_(watch), publish_(std::move(publish)) {}
  CPLMWatchedLock(const CPLMWatchedLock&) = delete;
  CPLMWatchedLock& operator=(const CPLMWatchedLock&) = delete;

 private:
  friend class CPLMWatchedHold;
  void Lock() {
    section_.Lock();
    watch_->Enter();
  }
  void Unlock() {
    if (publish_) {
      watch_->Leave(publish_());
    } else {
      watch_->Leave();
    }
    section_.Unlock();
  }

  CCritSec section_;
  CPLMWorkerWatch* watch_;
  std::function<uint32_t()> publish_;
};

// Holds a watched lock for one scope.
class CPLMWatchedHold {
 public:
  explicit CPLMWatchedHold(CPLMWatchedLock* lock) : lock_(lock) { lock_->Lock(); }
  ~CPLMWatchedHold() { lock_->Unlock(); }
  CPLMWatchedHold(const CPLMWatchedHold&) = delete;
  CPLMWatchedHold& operator=(const CPLMWatchedHold&) = delete;

 private:
  CPLMWatchedLock* lock_;
};
