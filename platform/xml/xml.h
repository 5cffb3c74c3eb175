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
// - SafeXmlParser is the one parser set-up for text from files and peers:
//   no validation, no external DTD or schema fetched, no entity resolution,
//   entity expansion capped, and any error fails the parse (never throws).
#pragma once

#include <cstddef>
#include <memory>

#include <xercesc/dom/DOMDocument.hpp>

#include "types/hresult.h"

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

// Parses bytes into a DOM document it owns until the next Parse or its
// end. The library must be held (XmlLibraryRef) for the parser's lifetime.
class LUMI_PLATFORM_API SafeXmlParser {
 public:
  SafeXmlParser();
  ~SafeXmlParser();
  SafeXmlParser(const SafeXmlParser&) = delete;
  SafeXmlParser& operator=(const SafeXmlParser&) = delete;
  // The document, or null when the bytes are not well-formed XML.
  xercesc::DOMDocument* Parse(const void* bytes, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumi
