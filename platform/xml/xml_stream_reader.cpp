#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "xml/xml.h"

using namespace xercesc;

namespace lumi {
namespace {

// Hands elements on outside entity replacement text, and stops at the
// first error that is more than a warning. It takes the scanner's own
// events rather than the SAX2 content handler's, which would wrap every
// element's attributes in a list read back through a virtual call per name
// and value; names and values are the same texts.
class Events : public XMLDocumentHandler, public ErrorHandler {
 public:
  void startElement(const XMLElementDecl& declaration, const unsigned int, const XMLCh* const prefix,
                    const RefVectorOf<XMLAttr>& list, const XMLSize_t count, const bool empty, const bool) override {
    if (entity_depth != 0) return;
    if (entries.size() < count) entries.resize(count);
    for (XMLSize_t i = 0; i < count; ++i) {
      const XMLAttr& attribute = *list.elementAt(i);
      // The name as written: a name without a prefix is its local part.
      const XMLCh* const attribute_prefix = attribute.getPrefix();
      entries[i].name = attribute_prefix && *attribute_prefix ? attribute.getQName() : attribute.getName();
      // Handlers take every value as a text: the empty one, never null.
      const XMLCh* const value = attribute.getValue();
      entries[i].value = value ? value : u"";
    }
    handler->StartElement(ElementName(declaration, prefix), XmlAttributes(entries.data(), count));
    // An empty element has no end event of its own.
    if (empty) handler->EndElement();
  }
  void endElement(const XMLElementDecl&, const unsigned int, const bool, const XMLCh* const) override {
    if (entity_depth == 0) handler->EndElement();
  }
  void startEntityReference(const XMLEntityDecl&) override { ++entity_depth; }
  void endEntityReference(const XMLEntityDecl&) override { --entity_depth; }

  void docCharacters(const XMLCh* const, const XMLSize_t, const bool) override {}
  void docComment(const XMLCh* const) override {}
  void docPI(const XMLCh* const, const XMLCh* const) override {}
  void endDocument() override {}
  void ignorableWhitespace(const XMLCh* const, const XMLSize_t, const bool) override {}
  void resetDocument() override {}
  void startDocument() override {}
  void XMLDecl(const XMLCh* const, const XMLCh* const, const XMLCh* const, const XMLCh* const) override {}

  void warning(const SAXParseException&) override {}
  void error(const SAXParseException& e) override {
    failed = true;
    throw e;
  }
  void fatalError(const SAXParseException& e) override {
    failed = true;
    throw e;
  }
  void resetErrors() override {}

  XmlStreamReader::Handler* handler = nullptr;
  int entity_depth = 0;
  bool failed = false;

 private:
  // The element's name as written (the scanner passes its prefix apart).
  const XMLCh* ElementName(const XMLElementDecl& declaration, const XMLCh* prefix) {
    const QName& name = *declaration.getElementName();
    if (!prefix || !*prefix) return name.getLocalPart();
    if (XMLString::equals(prefix, name.getPrefix())) return name.getRawName();
    element_name.assign(prefix);
    element_name += u':';
    element_name += name.getLocalPart();
    return element_name.c_str();
  }

  std::vector<XmlAttributes::Entry> entries;
  std::u16string element_name;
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

// Text of the bytes 1 to 127 only.
bool IsPlainAscii(const unsigned char* data, size_t length) {
  unsigned char high = 0;
  unsigned char nul = 0;
  for (size_t i = 0; i < length; ++i) {
    high |= data[i];
    nul |= static_cast<unsigned char>(data[i] == 0);
  }
  return (high & 0x80) == 0 && nul == 0;
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether the text's declaration leaves it in an encoding that reads plain
// ASCII as itself: none named (UTF-8), UTF-8, US-ASCII or ISO-8859-1. Any
// other name, or a declaration read no further than its start, answers
// false, and the library reads the bytes as it always does.
bool ReadsAsciiAsItself(std::string_view text) {
  if (text.size() < 6 || text.compare(0, 5, "<?xml") != 0 || !IsXmlSpace(text[5])) return true;
  const std::string_view declaration = text.substr(0, text.find("?>"));
  if (declaration.size() == text.size()) return false;
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  at += 8;
  while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at++] != '=') return false;
  while (at < declaration.size() && IsXmlSpace(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return false;
  const char quote = declaration[at++];
  const size_t end = declaration.find(quote, at);
  if (end == std::string_view::npos) return false;
  const std::string_view name = declaration.substr(at, end - at);
  for (const std::string_view known : {"UTF-8", "US-ASCII", "ISO-8859-1"}) {
    if (name.size() == known.size() &&
        std::equal(name.begin(), name.end(), known.begin(), [](char a, char b) {
          return (a >= 'a' && a <= 'z' ? a - 'a' + 'A' : a) == b;
        }))
      return true;
  }
  return false;
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Byte `half` (0 or 1) of character `c` in UTF-16 of the host's byte order.
XMLByte HalfOf(unsigned char c, int half) { return (half == 0) == kLittleEndian ? c : 0; }

// Plain ASCII handed to the library as UTF-16 in the host's byte order,
// widened as the library asks for bytes: its own UTF-8 decoding takes
// several times longer per character than the widening and its UTF-16
// decoding together.
class WidenedAsciiStream : public BinInputStream {
 public:
  WidenedAsciiStream(const unsigned char* data, size_t length) : data_(data), length_(length) {}

  XMLFilePos curPos() const override { return position_; }
  const XMLCh* getContentType() const override { return nullptr; }

  XMLSize_t readBytes(XMLByte* const to_fill, const XMLSize_t max_to_read) override {
    const XMLFilePos total = 2 * static_cast<XMLFilePos>(length_);
    XMLSize_t count = static_cast<XMLSize_t>(std::min<XMLFilePos>(max_to_read, total - position_));
    XMLByte* out = to_fill;
    XMLSize_t left = count;
    // A call may end, and so the next begin, halfway through a character.
    if (left > 0 && position_ % 2 != 0) {
      *out++ = HalfOf(data_[position_ / 2], 1);
      --left;
    }
    const unsigned char* in = data_ + (position_ + (count - left)) / 2;
    const XMLSize_t whole = left / 2;
    for (XMLSize_t i = 0; i < whole; ++i) {
      const char16_t wide = in[i];
      std::memcpy(out + 2 * i, &wide, 2);
    }
    if (left % 2 != 0) out[2 * whole] = HalfOf(in[whole], 0);
    position_ += count;
    return count;
  }

 private:
  const unsigned char* data_;
  size_t length_;
  XMLFilePos position_ = 0;
};

class WidenedAsciiSource : public InputSource {
 public:
  WidenedAsciiSource(const unsigned char* data, size_t length) : InputSource(u""), data_(data), length_(length) {
    // The declaration's encoding is not read: the bytes are UTF-16 now.
    setEncoding(kLittleEndian ? XMLUni::fgUTF16LEncodingString : XMLUni::fgUTF16BEncodingString);
  }
  BinInputStream* makeStream() const override { return new WidenedAsciiStream(data_, length_); }

 private:
  const unsigned char* data_;
  size_t length_;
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
    reader.installAdvDocHandler(&parts->events);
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
    // The sources read the caller's bytes where they lie (they outlive the
    // parse) rather than a copy, which the library makes by default.
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (IsPlainAscii(bytes, length) && ReadsAsciiAsItself(std::string_view(static_cast<const char*>(data), length))) {
      parts_->reader->parse(WidenedAsciiSource(bytes, length));
    } else {
      MemBufInputSource source(static_cast<const XMLByte*>(data), length, u"");
      source.setCopyBufToStream(false);
      parts_->reader->parse(source);
    }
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
