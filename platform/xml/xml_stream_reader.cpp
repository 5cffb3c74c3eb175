#include <new>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml/xml.h"

using namespace xercesc;

namespace lumi {
namespace {

// Hands elements on outside entity replacement text, and stops at the
// first error that is more than a warning.
class Events : public DefaultHandler {
 public:
  void startElement(const XMLCh*, const XMLCh*, const XMLCh* name, const Attributes& attributes) override {
    if (entity_depth == 0) handler->StartElement(name, attributes);
  }
  void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override {
    if (entity_depth == 0) handler->EndElement();
  }
  void startEntity(const XMLCh*) override { ++entity_depth; }
  void endEntity(const XMLCh*) override { --entity_depth; }

  void error(const SAXParseException& e) override {
    failed = true;
    throw e;
  }
  void fatalError(const SAXParseException& e) override {
    failed = true;
    throw e;
  }

  XmlStreamReader::Handler* handler = nullptr;
  int entity_depth = 0;
  bool failed = false;
};

// Outside entities and DTDs are never fetched; asking is noted.
class OutsideResources : public EntityResolver {
 public:
  InputSource* resolveEntity(const XMLCh*, const XMLCh*) override {
    asked = true;
    return nullptr;
  }
  bool asked = false;
};

}  // namespace

struct XmlStreamReader::Parts {
  Events events;
  OutsideResources resources;
  SecurityManager security;
  std::unique_ptr<SAX2XMLReader> reader;
};

XmlStreamReader::XmlStreamReader() = default;

XmlStreamReader::~XmlStreamReader() { Release(); }

HRESULT XmlStreamReader::Create() {
  Release();
  try {
    auto parts = std::make_unique<Parts>();
    parts->security.setEntityExpansionLimit(1000);
    parts->reader.reset(XMLReaderFactory::createXMLReader());
    SAX2XMLReader& reader = *parts->reader;
    reader.setFeature(XMLUni::fgSAX2CoreValidation, false);
    reader.setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    reader.setFeature(XMLUni::fgXercesSchema, false);
    reader.setFeature(XMLUni::fgXercesLoadExternalDTD, false);
    reader.setFeature(XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader.setProperty(XMLUni::fgXercesSecurityManager, &parts->security);
    reader.setEntityResolver(&parts->resources);
    reader.setContentHandler(&parts->events);
    reader.setLexicalHandler(&parts->events);
    reader.setErrorHandler(&parts->events);
    parts_ = std::move(parts);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

bool XmlStreamReader::Read(const void* data, size_t length, Handler* handler) {
  if (!parts_ || !handler) return false;
  Events& events = parts_->events;
  events.handler = handler;
  events.entity_depth = 0;
  events.failed = false;
  parts_->resources.asked = false;
  bool read = false;
  try {
    // The source reads the caller's bytes where they lie (they outlive the
    // parse) rather than a copy, which the library makes by default.
    MemBufInputSource source(static_cast<const XMLByte*>(data), length, u"");
    source.setCopyBufToStream(false);
    parts_->reader->parse(source);
    read = !events.failed;
  } catch (...) {
    // SAXParseException, XMLException, out of memory, or what the handler
    // threw: text that cannot be read.
  }
  events.handler = nullptr;
  return read;
}

bool XmlStreamReader::AskedForOutsideResource() const { return parts_ && parts_->resources.asked; }

void XmlStreamReader::Release() {
  try {
    parts_.reset();
  } catch (...) {
  }
}

}  // namespace lumi
