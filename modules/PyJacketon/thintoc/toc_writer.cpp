/*
 * Prints an element tree into one growing heap buffer and hands that buffer to the caller.
 * WriteElement walks the tree depth first, and each append reports failure as false, which travels
 * up until TocWriteDocument returns null. The buffer comes from the memory layer, so the layer
 * must be running from the first allocation through the last growth.
 */
#include "thintoc/toc_writer.h"

#include <cstring>
#include <string>

#include "thintoc/toc_element.h"
#include "thintoc/toc_memory.h"

using namespace lumi::thintoc;

namespace {

// The output buffer: starts at 256 bytes and grows by the larger of the
// missing size and 128 bytes.
class TextBuffer {
 public:
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { TocMemRelease(data_); }

  // Must succeed before the first Append; it fails when the memory layer is stopped.
  bool Start() {
    data_ = static_cast<char*>(TocMemAlloc(kInitialSize));
    capacity_ = data_ ? kInitialSize : 0;
    return data_ != nullptr;
  }

  bool Append(const char* text, size_t length) {
    // With 250 of 256 bytes used, adding 10 lacks 4, so the buffer grows by 128 to 384; adding 200
    // lacks 194 and grows it to 450.
    if (size_ + length > capacity_) {
      const size_t missing = size_ + length - capacity_;
      const size_t grown = capacity_ + (missing > kMinGrowth ? missing : kMinGrowth);
      char* bigger = static_cast<char*>(TocMemRealloc(data_, grown));
      // The old block is still held in data_, so the destructor frees it.
      if (!bigger) return false;
      data_ = bigger;
      capacity_ = grown;
    }
    std::memcpy(data_ + size_, text, length);
    size_ += length;
    return true;
  }
  bool Append(const char* text) { return Append(text, std::strlen(text)); }
  bool Append(const std::string& text) { return Append(text.data(), text.size()); }

  bool Indent(int depth) {
    for (int i = 0; i < depth; ++i) {
      if (!Append("  ", 2)) return false;
    }
    return true;
  }

  // Works byte by byte; bytes of multi-byte UTF-8 characters never equal one of the five escaped
  // characters and pass unchanged.
  bool AppendEscaped(const std::string& text) {
    for (char c : text) {
      bool ok;
      switch (c) {
        case '"': ok = Append("&quot;"); break;
        case '&': ok = Append("&amp;"); break;
        case '\'': ok = Append("&apos;"); break;
        case '<': ok = Append("&lt;"); break;
        case '>': ok = Append("&gt;"); break;
        default: ok = Append(&c, 1); break;
      }
      if (!ok) return false;
    }
    return true;
  }

  // Hands the text to the caller.
  char* Release() {
    char* text = data_;
    // Without this the destructor would free the text just handed out. No append may follow.
    data_ = nullptr;
    return text;
  }

 private:
  static constexpr size_t kInitialSize = 256;
  static constexpr size_t kMinGrowth = 128;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Recurses once per tree level, and depth only sets the indentation. On false the buffer holds a
// partial element and must be dropped.
bool WriteElement(TextBuffer& out, const TocElement& element, int depth) {
  if (!out.Indent(depth) || !out.Append("<") || !out.Append(element.name())) return false;
  for (const auto& [name, value] : element.attributes()) {
    if (!out.Append(" ") || !out.Append(name) || !out.Append("=\"") || !out.AppendEscaped(value) ||
        !out.Append("\"")) {
      return false;
    }
  }
  if (!out.Append(">")) return false;
  // With children, the text gets a line of its own one level deeper, ahead of them. A leaf keeps
  // its text between the tags, since added line breaks would become part of it.
  if (!element.children().empty()) {
    if (!out.Append("\n")) return false;
    if (element.text()) {
      if (!out.Indent(depth + 1) || !out.AppendEscaped(*element.text()) || !out.Append("\n")) {
        return false;
      }
    }
    for (const auto& child : element.children()) {
      if (!WriteElement(out, *child, depth + 1)) return false;
    }
    if (!out.Indent(depth)) return false;
  } else if (element.text()) {
    if (!out.AppendEscaped(*element.text())) return false;
  }
  return out.Append("</") && out.Append(element.name()) && out.Append(">\n");
}

}  // namespace

char* TocWriteDocument(const TocElement* root, bool header) {
  if (!root) return nullptr;
  try {
    TextBuffer out;
    if (!out.Start()) return nullptr;
    if (header && !out.Append("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n")) return nullptr;
    if (!WriteElement(out, *root, 0)) return nullptr;
    // The closing NUL goes through the same growth check as the text, so a full buffer grows
    // first.
    if (!out.Append("", 1)) return nullptr;
    return out.Release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
