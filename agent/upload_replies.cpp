/*
 * Turns service answers into checked values: a login token, a category list and a photo session.
 * The login and photo parsers search plain text for markers, while the category parser builds an
 * XML document and walks it. The two that return bool write their output only on success, so a
 * caller's earlier value survives a failure; the photo parser instead returns defaults for what it
 * cannot read.
 */
#include "upload_replies.h"

#include <algorithm>

#include <xercesc/dom/DOM.hpp>

#include "types/text.h"
#include "upload_text.h"
#include "xml/xml.h"

using namespace xercesc;

// For "Auth=abc\r\n" start is 0 and end is 9, so four characters from index 5 are taken and
// dropping the CR leaves "abc". Requiring the line feed refuses a token that was cut off.
bool ParseLoginAnswer(std::string_view answer, std::string* token) {
  const size_t start = answer.find("Auth=");
  if (start == std::string_view::npos) return false;
  const size_t end = answer.find('\n', start + 5);
  if (end == std::string_view::npos) return false;
  std::string text(answer.substr(start + 5, end - start - 5));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  // IsHeaderValueSafe lets a tab pass, so the tab is refused separately.
  if (text.empty() || !upload_text::IsHeaderValueSafe(text) || text.find('\t') != std::string::npos) return false;
  *token = text;
  return true;
}

namespace {

// The present flag separates a missing attribute from an empty one, as both return an empty
// string.
std::string AttributeText(const DOMElement* element, const char16_t* name, bool* present) {
  const DOMAttr* attribute = element->getAttributeNode(name);
  *present = attribute != nullptr;
  return attribute ? lumi::Utf16ToUtf8(attribute->getValue()) : std::string();
}

// Looks at direct children only, not at deeper descendants.
bool HasChildNamed(const DOMNode* node, const char16_t* name) {
  for (const DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE && std::u16string(child->getNodeName()) == name) return true;
  }
  return false;
}

bool ReadCategories(DOMDocument* document, CategoryDocument* parsed) {
  DOMNodeList* found = document->getElementsByTagName(u"app:categories");
  if (!found || found->getLength() == 0) return false;
  const auto* categories = static_cast<const DOMElement*>(found->item(0));
  // A document without usable categories still succeeds, with an empty list.
  CategoryDocument result;
  result.scheme = AttributeText(categories, u"scheme", &result.hasScheme);
  for (const DOMNode* child = categories->getFirstChild(); child; child = child->getNextSibling()) {
    // The child's own name is not checked; the marker element inside it decides.
    if (child->getNodeType() != DOMNode::ELEMENT_NODE || !HasChildNamed(child, u"yt:assignable")) continue;
    bool hasTerm = false;
    bool hasLabel = false;
    const auto* element = static_cast<const DOMElement*>(child);
    std::string term = AttributeText(element, u"term", &hasTerm);
    std::string label = AttributeText(element, u"label", &hasLabel);
    // Both attributes must exist, but either may be empty.
    if (hasTerm && hasLabel) result.categories.emplace_back(std::move(term), std::move(label));
  }
  *parsed = std::move(result);
  return true;
}

}  // namespace

bool ParseCategoryDocument(std::string_view text, CategoryDocument* parsed) {
  // Declared before the parser so that it is released after the parser is destroyed.
  lumi::XmlLibraryRef library;
  if (FAILED(library.Acquire())) return false;
  lumi::XmlParser parser;
  if (FAILED(parser.Create())) return false;
  DOMDocument* document = parser.Parse(text.data(), text.size());
  if (!document) {
    // For "<?xml bad?><a/>" the first '>' is at index 10, so the second attempt parses "<a/>".
    const size_t close = text.find('>');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = text.substr(close + 1);
    document = parser.Parse(rest.data(), rest.size());
    if (!document) return false;
  }
  return ReadCategories(document, parsed);
}

namespace {

// The text between the '>' that closes the first "<name" tag and "</name".
std::string TagText(const std::string& text, const std::string& name) {
  // The name is matched as a prefix, which admits attributes in the tag. In
  // "<AlbumId>42</AlbumId>" close is 8 and end is 11, giving the two characters "42".
  const size_t open = text.find("<" + name);
  if (open == std::string::npos) return "";
  const size_t close = text.find('>', open);
  if (close == std::string::npos) return "";
  const size_t end = text.find("</" + name, close + 1);
  if (end == std::string::npos) return "";
  return text.substr(close + 1, end - close - 1);
}

}  // namespace

PhotoSessionAnswer ParsePhotoSessionAnswer(std::string_view answer) {
  std::string text(answer);
  std::replace(text.begin(), text.end(), '\0', '\n');
  PhotoSessionAnswer result;
  result.sessionId = TagText(text, "SessionId");
  const std::string album = TagText(text, "AlbumId");
  // A decimal number as atoi reads it: leading blanks, a sign, digits.
  size_t i = album.find_first_not_of(" \t\r\n");
  if (i == std::string::npos) return result;
  bool negative = false;
  if (album[i] == '-' || album[i] == '+') negative = album[i++] == '-';
  int64_t value = 0;
  for (; i < album.size() && album[i] >= '0' && album[i] <= '9'; ++i) {
    value = value * 10 + (album[i] - '0');
    // Checking after each digit keeps the next multiplication far inside int64_t, however many
    // digits follow. Text after the digits is ignored, so "42x" gives 42.
    if (value > INT32_MAX) return result;  // out of range: no album
  }
  result.albumId = static_cast<int32_t>(negative ? -value : value);
  return result;
}
