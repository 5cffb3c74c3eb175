// The XML library (Xerces-C 3) for the whole process.
//
// Promises:
// - The library is started once per process and shared by every user:
//   XmlLibraryStartup counts its callers, the first call initialises the
//   library, and the matching last XmlLibraryShutdown terminates it. Both
//   are safe to call from any thread.
// - A start-up that fails answers a failure code (E_FAIL, E_OUTOFMEMORY),
//   counts nothing and throws nothing; the caller then must not touch the
//   library and must not call XmlLibraryShutdown.
// - XmlLibraryRef holds one count for its lifetime.
// - XMLCh is char16_t, so library texts are UTF-16 texts of this code base.
// - XmlParser is the one DOM parser set-up for the system's own XML (project
//   files, shell files, string files), read from memory: no validation,
//   namespaces or schema; no outside DTD or entity is ever fetched (a
//   document that asks for one is noted) and entity expansion is capped at
//   1000. Warnings pass; any error makes the parse fail. It never throws.
// - XmlStreamReader reads the same XML with the same set-up and the same
//   limits, without building a document: it hands each element's start
//   (with its attributes, names as written and values as decoded, in
//   document order) and end to a handler, in document order. Elements
//   that come from an entity's replacement text are not handed on, as
//   XmlParser's documents hold them below an entity reference, outside the
//   element tree. It never throws.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <xercesc/util/XercesDefs.hpp>

#include "types/hresult.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
XERCES_CPP_NAMESPACE_END

namespace lumi {

LUMI_PLATFORM_API HRESULT XmlLibraryStartup();
LUMI_PLATFORM_API void XmlLibraryShutdown();
// Number of callers that hold the library now.
LUMI_PLATFORM_API int XmlLibraryUsers();
// Makes the next start-ups fail (as a broken library would) until reset.
LUMI_PLATFORM_API void SetXmlStartupFailureForTesting(bool fail);

// One count of the library, released with the object.
class XmlLibraryRef {
 public:
  XmlLibraryRef() = default;
  ~XmlLibraryRef() { Release(); }
  XmlLibraryRef(const XmlLibraryRef&) = delete;
  XmlLibraryRef& operator=(const XmlLibraryRef&) = delete;

  HRESULT Acquire() {
    if (held_) return S_OK;
    const HRESULT hr = XmlLibraryStartup();
    held_ = SUCCEEDED(hr);
    return hr;
  }
  void Release() {
    if (held_) XmlLibraryShutdown();
    held_ = false;
  }
  bool held() const { return held_; }

 private:
  bool held_ = false;
};

// The hardened parser. The caller holds the library (XmlLibraryRef) for
// the parser's whole life.
class LUMI_PLATFORM_API XmlParser {
 public:
  XmlParser();
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  // Makes the parser: S_OK, E_OUTOFMEMORY or E_FAIL.
  HRESULT Create();
  // Parses `length` bytes (`encoding` when the text does not say its own).
  // The document belongs to the parser until the next Parse, Drop or
  // Release; null for text that is not well-formed, has no root element or
  // that the library fails on.
  XERCES_CPP_NAMESPACE::DOMDocument* Parse(const void* data, size_t length, const char16_t* encoding = nullptr);
  // Whether the last Parse met a reference to an outside DTD or entity
  // (which was not fetched).
  bool AskedForOutsideResource() const;
  // Frees the last document.
  void Drop();
  // Frees the parser and its documents; Create makes a new one.
  void Release();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// One element's attributes as XmlStreamReader hands them on, in document
// order: plain pointers read where they lie, so that a handler asks nothing
// of the library per attribute. Valid only during the handler's call.
// Every value is a NUL-terminated text, never a null pointer: an empty
// attribute and an absent one both read as the empty text.
class XmlAttributes {
 public:
  struct Entry {
    const char16_t* name;
    const char16_t* value;  // never null
  };

  XmlAttributes(const Entry* entries, size_t count) : entries_(entries), count_(count) {}

  size_t Count() const { return count_; }
  const char16_t* Name(size_t i) const { return entries_[i].name; }
  const char16_t* Value(size_t i) const { return entries_[i].value; }
  // The value of the first attribute named `name`; the empty text when none is.
  const char16_t* Value(std::u16string_view name) const {
    for (size_t i = 0; i < count_; ++i) {
      if (name == entries_[i].name) return entries_[i].value;
    }
    return u"";
  }

 private:
  const Entry* entries_;
  size_t count_;
};

// The hardened reader that builds no document. The caller holds the
// library (XmlLibraryRef) for the reader's whole life.
class LUMI_PLATFORM_API XmlStreamReader {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    // The attributes are valid only during the call.
    virtual void StartElement(const char16_t* name, const XmlAttributes& attributes) = 0;
    virtual void EndElement() = 0;
  };

  XmlStreamReader();
  ~XmlStreamReader();
  XmlStreamReader(const XmlStreamReader&) = delete;
  XmlStreamReader& operator=(const XmlStreamReader&) = delete;

  // Makes the reader: S_OK, E_OUTOFMEMORY or E_FAIL.
  HRESULT Create();
  // Reads `length` bytes into `handler`; false for text that is not
  // well-formed, has no root element or that the library fails on (the
  // handler may have seen part of it by then).
  bool Read(const void* data, size_t length, Handler* handler);
  // Whether the last Read met a reference to an outside DTD or entity
  // (which was not fetched).
  bool AskedForOutsideResource() const;
  // Frees the reader; Create makes a new one.
  void Release();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace lumi
