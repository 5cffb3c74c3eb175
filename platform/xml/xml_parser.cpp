/*
 * Parses XML from memory into a DOM through one configured, reusable Xerces parser. Create builds
 * the parser and ties it to the error handler, resolver and entity limit that live beside it in
 * Parts. Parse clears the two flags, runs the parser and reads the error flag back to decide
 * whether the document counts. Exceptions end here, as a failure code or a null document.
 */
#include <new>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml/xml.h"

using namespace xercesc;

namespace lumi {
namespace {

// Records the first error that is more than a warning and stops there.
class ParseErrors : public DOMErrorHandler {
 public:
  bool handleError(const DOMError& error) override {
    if (error.getSeverity() == DOMError::DOM_SEVERITY_WARNING) return true;
    failed = true;
    // False tells the library to stop; the flag is kept because Parse judges the result by it,
    // even when a document comes back.
    return false;
  }
  bool failed = false;
};

// Outside entities and DTDs are never fetched; asking is noted.
class OutsideResources : public DOMLSResourceResolver {
 public:
  DOMLSInput* resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*) override {
    asked = true;
    return nullptr;
  }
  bool asked = false;
};

}  // namespace

struct XmlParser::Parts {
  ParseErrors errors;
  OutsideResources resources;
  SecurityManager security;
  DOMLSParser* parser = nullptr;
};

XmlParser::XmlParser() = default;

XmlParser::~XmlParser() { Release(); }

HRESULT XmlParser::Create() {
  Release();
  try {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (!impl) return E_FAIL;
    auto parts = std::make_unique<Parts>();
    parts->security.setEntityExpansionLimit(1000);
    parts->parser =
        static_cast<DOMImplementationLS*>(impl)->createLSParser(DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
    // Handed over before the configuration, so that if a setParameter throws, Release finds the
    // parser and frees it; Parts alone holds a raw pointer and would leak it.
    parts_ = std::move(parts);
    DOMConfiguration* config = parts_->parser->getDomConfig();
    config->setParameter(XMLUni::fgDOMValidate, false);
    config->setParameter(XMLUni::fgDOMNamespaces, false);
    config->setParameter(XMLUni::fgXercesSchema, false);
    config->setParameter(XMLUni::fgXercesLoadExternalDTD, false);
    // A null from the resolver normally lets the library open the resource itself; with this set,
    // null means nothing is opened.
    config->setParameter(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(XMLUni::fgXercesSecurityManager, &parts_->security);
    // The parameter travels as an untyped pointer, so it must be cast to the exact interface the
    // library reads it back as.
    config->setParameter(XMLUni::fgDOMResourceResolver, static_cast<DOMLSResourceResolver*>(&parts_->resources));
    config->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&parts_->errors));
    return S_OK;
  } catch (const std::bad_alloc&) {
    Release();
    return E_OUTOFMEMORY;
  } catch (...) {
    Release();
    return E_FAIL;
  }
}

DOMDocument* XmlParser::Parse(const void* data, size_t length, const char16_t* encoding) {
  if (!parts_ || !parts_->parser) return nullptr;
  // The parser pools its documents until told otherwise; this frees the previous one, so pointers
  // into it die here.
  Drop();
  parts_->errors.failed = false;
  parts_->resources.asked = false;
  try {
    // The wrapper adopts the source; the source does not copy the bytes.
    Wrapper4InputSource input(new MemBufInputSource(static_cast<const XMLByte*>(data), length, u""));
    if (encoding) input.setEncoding(encoding);
    DOMDocument* document = parts_->parser->parse(&input);
    if (parts_->errors.failed || !document || !document->getDocumentElement()) {
      Drop();
      return nullptr;
    }
    return document;
  } catch (...) {
    // XMLException, DOMException, DOMLSException, out of memory: text that
    // cannot be read.
    Drop();
    return nullptr;
  }
}

bool XmlParser::AskedForOutsideResource() const { return parts_ && parts_->resources.asked; }

void XmlParser::Drop() {
  try {
    if (parts_ && parts_->parser) parts_->parser->resetDocumentPool();
  } catch (...) {
  }
}

void XmlParser::Release() {
  if (!parts_) return;
  try {
    // The parser goes first, since it still points at the handlers and limit inside Parts.
    if (parts_->parser) parts_->parser->release();
  } catch (...) {
  }
  parts_.reset();
}

}  // namespace lumi
