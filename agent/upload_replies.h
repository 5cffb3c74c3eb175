// Parsers of what the online services answer, each a function over bytes
// that never trusts its input (these are the fuzzed entry points).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A ClientLogin answer: the token after "Auth=" up to the next line feed
// (a CR before it is not part of the token). False when either is missing,
// the token is empty or it holds a control character (it becomes a header
// value).
bool ParseLoginAnswer(std::string_view answer, std::string* token);

struct CategoryDocument {
  std::string scheme;  // the scheme attribute, empty when missing
  bool hasScheme = false;
  // (term, label) of each assignable category, in document order.
  std::vector<std::pair<std::string, std::string>> categories;
};
// The category document: "app:categories" and its children's
// "yt:assignable" matched by their names as written. When the whole text
// does not parse, the text after its first '>' is tried (a broken
// declaration). False when neither is XML or there is no "app:categories".
bool ParseCategoryDocument(std::string_view document, CategoryDocument* parsed);

// A photo upload session answer: the text between the '>' that closes the
// first "<SessionId" tag and "</SessionId", and the album id likewise as a
// decimal number (0 when missing or not a number). Zero bytes count as line
// feeds.
struct PhotoSessionAnswer {
  std::string sessionId;
  int32_t albumId = 0;
};
PhotoSessionAnswer ParsePhotoSessionAnswer(std::string_view answer);
