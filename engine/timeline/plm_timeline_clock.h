// CPLMTimelineClock: the timeline player's clock, the anchor (which source
// time code corresponds to which timeline tick) and the position in ticks.
//
// Readers never see a torn clock and take no lock: a version counter, odd
// while a writer is at work, tells them to read again. Writers go one at a
// time under the clock's own leaf mutex; nothing is called under it, so a
// writer may hold any of the player's locks (the navigator's source-time
// callback writes under the player lock).
//
// The worker's update of the position from the source takes no lock at
// all: it stores the new position tagged with the version of the reading it
// was computed from, and the position counts only while that version is
// still the clock's. An update computed from a clock that a writer has
// changed since is thus void, never a write over the writer's.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "timeline/plm_timecode.h"

class CPLMTimelineClock {
 public:
  struct Reading {
    uint64_t version = 0;
    int64_t anchor_ticks = 0;
    PLMTimecode anchor_timecode = 0;
    int64_t position = -1;
  };

  Reading Read() const {
    Reading r;
    // A writer at work makes a few stores only.
    while (!TryRead(&r)) std::this_thread::yield();
    return r;
  }
  // One attempt: false when a writer was at work.
  bool TryRead(Reading* r) const {
    r->version = version_.load(std::memory_order_acquire);
    r->anchor_ticks = anchor_ticks_.load(std::memory_order_relaxed);
    r->anchor_timecode = anchor_timecode_.load(std::memory_order_relaxed);
    r->position =
        Effective(r->version, position_.load(std::memory_order_relaxed), advanced_.load(std::memory_order_relaxed));
    // The loads above stay before the version's second reading.
    std::atomic_thread_fence(std::memory_order_acquire);
    return !(r->version & 1) && version_.load(std::memory_order_relaxed) == r->version;
  }
  int64_t Position() const { return Read().position; }
  // The version alone: a reading of the same version is still the clock's.
  uint64_t Version() const { return version_.load(std::memory_order_acquire); }

  // Writers.
  void Set(int64_t anchor_ticks, int64_t position) {
    Write([&](int64_t) {
      anchor_ticks_.store(anchor_ticks, std::memory_order_relaxed);
      return position;
    });
  }
  void SetPosition(int64_t position) {
    Write([&](int64_t) { return position; });
  }
  void SetAnchorTimecode(PLMTimecode timecode) {
    Write([&](int64_t current) {
      anchor_timecode_.store(timecode, std::memory_order_relaxed);
      return current;
    });
  }
  // The anchor at the position of the same moment.
  void AnchorAtPosition(PLMTimecode timecode) {
    Write([&](int64_t current) {
      anchor_ticks_.store(current, std::memory_order_relaxed);
      anchor_timecode_.store(timecode, std::memory_order_relaxed);
      return current;
    });
  }
  // Anchor ticks and position, only while the clock is still `from`'s;
  // false when a writer came first.
  bool SetIfUnchanged(const Reading& from, int64_t anchor_ticks, int64_t position) {
    bool done = false;
    Write([&](int64_t current) {
      if (version_.load(std::memory_order_relaxed) != from.version + 1) return current;
      anchor_ticks_.store(anchor_ticks, std::memory_order_relaxed);
      done = true;
      return position;
    });
    return done;
  }

  // The worker's update, without a lock: counts while the clock is still
  // `from`'s. False when the position cannot be tagged (the caller then
  // writes it under the mutex).
  bool Advance(const Reading& from, int64_t position) {
    if (position < -kLimit || position >= kLimit) return false;
    AdvanceTagged(TagOf(from) | (static_cast<uint64_t>(position) & kValueMask));
    return true;
  }
  // The same with the word made ahead: TagOf(from) plus a position in
  // [0, 2^31), which the tag's bits leave room for.
  void AdvanceTagged(uint64_t word) { advanced_.store(word, std::memory_order_release); }
  static uint64_t TagOf(const Reading& from) { return Tag(from.version); }

 private:
  // An advanced position: the version's tag in the top bits, the position
  // (two's complement) in the others.
  static constexpr int kValueBits = 44;
  static_assert(kValueBits > 32, "a word made ahead holds a 31-bit position");
  static constexpr int64_t kLimit = int64_t{1} << (kValueBits - 1);
  static constexpr uint64_t kValueMask = (uint64_t{1} << kValueBits) - 1;
  static uint64_t Tag(uint64_t version) { return version << kValueBits; }

  static int64_t Effective(uint64_t version, int64_t written, uint64_t advanced) {
    if ((advanced & ~kValueMask) != Tag(version)) return written;
    const uint64_t value = advanced & kValueMask;
    return static_cast<int64_t>(value & (uint64_t{1} << (kValueBits - 1)) ? value | ~kValueMask : value);
  }

  // `change` stores what it changes of the anchor and answers the position,
  // given the position in force; the version moves past any advanced one.
  template <class Change>
  void Write(Change change) {
    std::lock_guard<std::mutex> hold(writer_);
    const uint64_t version = version_.load(std::memory_order_relaxed);
    const int64_t current =
        Effective(version, position_.load(std::memory_order_relaxed), advanced_.load(std::memory_order_acquire));
    version_.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    position_.store(change(current), std::memory_order_relaxed);
    version_.store(version + 2, std::memory_order_release);
  }

  std::mutex writer_;
  std::atomic<uint64_t> version_{0};
  std::atomic<int64_t> anchor_ticks_{0};
  std::atomic<PLMTimecode> anchor_timecode_{0};
  std::atomic<int64_t> position_{-1};
  std::atomic<uint64_t> advanced_{~uint64_t{0}};  // no version's tag: nothing advanced yet
};
