/*
 * Builds the tree that the writer later prints: each node owns its children, and attributes keep
 * the order in which they were last set. Allocation failures are caught here and come back as
 * result codes.
 */
#include "thintoc/toc_element.h"

#include <algorithm>
#include <new>

#include "thintoc/toc_memory.h"

using namespace lumi::thintoc;

TocResult TocElement::Create(const char* name, const char* text,
                             std::unique_ptr<TocElement>* element) {
  if (!element) return kElementInvalidArg;
  element->reset();
  if (!name || !*name) return kElementInvalidArg;
  if (!TocMemoryStarted()) return kElementOutOfMemory;
  try {
    // The constructor is private, so make_unique cannot be used. The node is filled aside and
    // handed over at the end; on failure the caller's pointer stays empty.
    std::unique_ptr<TocElement> made(new TocElement());
    made->name_ = name;
    if (text && *text) made->text_ = std::string(text);
    *element = std::move(made);
    return kTocOk;
  } catch (const std::bad_alloc&) {
    return kElementOutOfMemory;
  }
}

// The child is taken by value, so when the append fails it is freed with its subtree.
TocResult TocElement::AppendChild(std::unique_ptr<TocElement> child) {
  if (!child) return kElementInvalidArg;
  try {
    children_.push_back(std::move(child));
    return kTocOk;
  } catch (const std::bad_alloc&) {
    return kElementOutOfMemory;
  }
}

TocResult TocElement::SetAttribute(const char* name, const char* value) {
  if (!name || !*name) return kElementInvalidArg;
  try {
    const std::string key(name);
    // Setting a known name moves it to the end: a=1, b=2 followed by a=3 gives b=2, a=3.
    attributes_.erase(std::remove_if(attributes_.begin(), attributes_.end(),
                                     [&](const Attribute& a) { return a.first == key; }),
                      attributes_.end());
    if (value && *value) attributes_.emplace_back(key, value);
    return kTocOk;
  } catch (const std::bad_alloc&) {
    return kElementOutOfMemory;
  }
}

TocResult TocElement::SetIntAttribute(const char* name, int64_t value) {
  return SetAttribute(name, std::to_string(value).c_str());
}
