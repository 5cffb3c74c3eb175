// One node of a thin table of contents: a name, an optional text, ordered
// attributes and the children it owns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "thintoc/toc_codes.h"

class TocElement {
 public:
  using Attribute = std::pair<std::string, std::string>;

  // kElementInvalidArg for a missing or empty name; kElementOutOfMemory when
  // the memory layer is stopped or memory runs out. An empty text is no text.
  static lumi::thintoc::TocResult Create(const char* name, const char* text,
                                         std::unique_ptr<TocElement>* element);

  // Appends at the end of the children.
  lumi::thintoc::TocResult AppendChild(std::unique_ptr<TocElement> child);
  // Removes an attribute of that name, then appends the pair at the end; an
  // empty or missing value only removes it.
  lumi::thintoc::TocResult SetAttribute(const char* name, const char* value);
  // The value written in decimal.
  lumi::thintoc::TocResult SetIntAttribute(const char* name, int64_t value);

  const std::string& name() const { return name_; }
  const std::optional<std::string>& text() const { return text_; }
  const std::vector<Attribute>& attributes() const { return attributes_; }
  const std::vector<std::unique_ptr<TocElement>>& children() const { return children_; }

 private:
  TocElement() = default;

  std::string name_;
  std::optional<std::string> text_;
  std::vector<Attribute> attributes_;
  std::vector<std::unique_ptr<TocElement>> children_;
};
