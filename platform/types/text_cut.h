// Cutting UTF-16 text to a length limit.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace lumi {

// How many units of `text` are kept when it is cut to at most `limit` units:
// never between the halves of a surrogate pair.
inline size_t CutLength(std::u16string_view text, size_t limit) {
  size_t n = std::min(text.size(), limit);
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  return n;
}

}  // namespace lumi
