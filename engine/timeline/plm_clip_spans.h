// CPLMClipSpans: the START and STOP ticks of one track's clips, in track
// order, packed tight so that "the first clip playing at a time" does not
// walk the clip records themselves. While the STARTs never decrease (the
// master track as files and edits leave it) the answer is two binary
// searches; otherwise it is a walk of the packed ticks. Either way it is
// the clip a walk of the track in order finds first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class CPLMClipSpans {
 public:
  void Clear() {
    starts_.clear();
    stops_.clear();
    reach_.clear();
    ordered_ = true;
  }

  void Reserve(size_t count) {
    starts_.reserve(count);
    stops_.reserve(count);
    reach_.reserve(count);
  }

  void Append(int64_t start, int64_t stop) {
    if (!starts_.empty() && start < starts_.back()) ordered_ = false;
    reach_.push_back(reach_.empty() ? stop : std::max(reach_.back(), stop));
    starts_.push_back(start);
    stops_.push_back(stop);
  }

  // The position of the first clip with START <= t < STOP, or -1.
  int32_t FindFirstPlaying(int64_t t) const {
    if (!ordered_) {
      for (size_t i = 0; i < starts_.size(); ++i) {
        if (starts_[i] <= t && t < stops_[i]) return static_cast<int32_t>(i);
      }
      return -1;
    }
    // Clips [0, started) start at or before t; the first whose STOP passes
    // t is the first where the greatest STOP so far passes it.
    const size_t started = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), t) - starts_.begin());
    const size_t first = static_cast<size_t>(std::upper_bound(reach_.begin(), reach_.end(), t) - reach_.begin());
    return first < started ? static_cast<int32_t>(first) : -1;
  }

 private:
  std::vector<int64_t> starts_;
  std::vector<int64_t> stops_;
  std::vector<int64_t> reach_;  // greatest STOP of clips 0 .. i
  bool ordered_ = true;
};
