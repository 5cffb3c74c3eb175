/*
 * Turns project files into DOM documents and back, and reads and writes the texts inside them. A
 * document holder keeps one set of tools beside the document its parser made: loading goes from
 * file bytes through a fresh parser, saving from the serializer's UTF-8 bytes to a replacement of
 * the whole file. Both element searches use one pre-order walk, and the number and timecode
 * helpers keep no state but a constant table. Failures come back as an error code, null, false,
 * zero or an empty text.
 */
#include "timeline/plm_xml.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "files/files.h"
#include "paths/paths.h"
#include "types/text.h"

using namespace xercesc;

// The parser and the serializer go before the library they were made from. A throw from release()
// is swallowed because a destructor must not let one out. The error handler is a member, so it
// outlives the serializer that points to it.
CPLMXmlTools::~CPLMXmlTools() {
  parser_.Release();
  try {
    if (serializer_) serializer_->release();
  } catch (...) {
  }
  serializer_ = nullptr;
  library_.Release();
}

// The library comes first, since parser and serializer need it. A failure part way leaves the
// pieces already made to the destructor, which copes with a null serializer.
HRESULT CPLMXmlTools::Create() {
  HRESULT hr = library_.Acquire();
  if (FAILED(hr)) return hr;
  hr = parser_.Create();
  if (FAILED(hr)) return hr;
  try {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (!impl) return E_FAIL;
    write_errors_ = std::make_unique<ErrorHandler>();
    serializer_ = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
    // The parameter is passed as an untyped pointer, so the cast to the base class fixes which
    // address the library gets. It does not take ownership; write_errors_ does.
    serializer_->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler,
                                              static_cast<DOMErrorHandler*>(write_errors_.get()));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

void CPLMXmlTools::DropDocument() { parser_.Drop(); }

DOMDocument* CPLMXmlTools::Parse(const char* data, size_t length) { return parser_.Parse(data, length); }

// The document is written to memory first and `out` assigned only after a complete write, so a
// refused document leaves the old contents of `out` alone.
bool CPLMXmlTools::Serialize(DOMDocument* document, std::string* out) {
  if (!serializer_ || !document || !out) return false;
  // Otherwise an error from an earlier write would fail this one.
  write_errors_->failed = false;
  try {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
    MemBufFormatTarget target(1023);
    // Library objects are freed with release(), not delete. Declared after `target`, the output
    // goes first and never points to a dead target.
    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(
        static_cast<DOMImplementationLS*>(impl)->createLSOutput(), [](DOMLSOutput* o) { o->release(); });
    output->setByteStream(&target);
    output->setEncoding(u"UTF-8");
    if (!serializer_->write(document, output.get()) || write_errors_->failed) return false;
    out->assign(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    return true;
  } catch (...) {
    return false;
  }
}

// Releasing first means that a failed read leaves no document, not the previous one.
void CPLMXmlDocument::Load(const std::u16string& path) {
  Release();
  std::string bytes;
  if (ReadWholeFile(path, &bytes)) Parse(bytes);
}

void CPLMXmlDocument::Parse(const std::string& bytes) {
  Release();
  auto tools = std::make_unique<CPLMXmlTools>();
  if (FAILED(tools->Create())) return;
  document_ = tools->Parse(bytes.data(), bytes.size());
  // The document belongs to the parser inside the tools, so they must live as long as it does.
  // Without a document the new tools go at the end of this scope.
  if (document_) tools_ = std::move(tools);
}

bool CPLMXmlDocument::Save(const std::u16string& path) {
  std::string bytes;
  // The bytes are complete before the path is touched, so a failed serialization leaves the
  // existing file as it was.
  if (!tools_ || !document_ || !tools_->Serialize(document_, &bytes)) return false;
  return ReplaceFileContents(path, bytes);
}

void CPLMXmlDocument::Release() {
  // Only forgotten, not freed: the tools own the document.
  document_ = nullptr;
  tools_.reset();
}

namespace {

// The element after `current` in a pre-order walk below `root`, or null.
// Iterative, so that deeply nested input cannot exhaust the stack.
DOMNode* NextElementInWalk(DOMNode* root, DOMNode* current) {
  // Only elements are descended into. From <b/> in "<a><b/></a>text<c/>" there is no child, so the
  // climb below reaches <a>, takes its sibling "text", and the second loop moves on to <c/>.
  DOMNode* next = current->getNodeType() == DOMNode::ELEMENT_NODE ? current->getFirstChild() : nullptr;
  if (!next) {
    for (DOMNode* n = current; n && n != root; n = n->getParentNode()) {
      if ((next = n->getNextSibling())) break;
    }
  }
  // Steps over text, comments and the like. When the siblings run out it climbs again, and what
  // that finds is tested in turn; reaching `root` ends the walk with null.
  while (next && next->getNodeType() != DOMNode::ELEMENT_NODE) {
    DOMNode* sibling = next->getNextSibling();
    if (sibling) {
      next = sibling;
      continue;
    }
    DOMNode* n = next->getParentNode();
    next = nullptr;
    for (; n && n != root; n = n->getParentNode()) {
      if ((next = n->getNextSibling())) break;
    }
  }
  return next;
}

DOMNode* FirstElementInWalk(DOMNode* root) {
  DOMNode* first = root->getFirstChild();
  // A leading text node has no element children to enter, so the walk goes straight to its
  // siblings.
  if (first && first->getNodeType() != DOMNode::ELEMENT_NODE) first = NextElementInWalk(root, first);
  return first;
}

}  // namespace

// Pre-order, as the DOM's elements-by-tag-name list orders them, without
// the list objects the document would keep until it goes.
void FindChildElements(DOMNode* node, const char16_t* name, std::vector<DOMElement*>* out) {
  // Cleared before the null test, so a null node gives an empty list, not a stale one.
  out->clear();
  if (!node) return;
  const std::u16string_view wanted(name);
  for (DOMNode* n = FirstElementInWalk(node); n; n = NextElementInWalk(node, n)) {
    if (wanted == n->getNodeName()) out->push_back(static_cast<DOMElement*>(n));
  }
}

DOMElement* FindFirstChildElement(DOMNode* node, const char16_t* name) {
  if (!node) return nullptr;
  const std::u16string_view wanted(name);
  for (DOMNode* n = FirstElementInWalk(node); n; n = NextElementInWalk(node, n)) {
    if (wanted == n->getNodeName()) return static_cast<DOMElement*>(n);
  }
  return nullptr;
}

// A missing attribute reads as an empty text, the same as one that is present but empty.
std::u16string GetAttribute(DOMElement* element, const char16_t* name) {
  if (!element) return {};
  const XMLCh* value = element->getAttribute(name);
  return value ? std::u16string(value) : std::u16string();
}

void SetAttribute(DOMElement* element, const char16_t* name, const std::u16string& value) {
  if (element) element->setAttribute(name, value.c_str());
}

// The whole text must be a number: " 42 " gives 42, but "42x" gives 0, where XmlStringToInt gives
// 42.
int32_t ParseDecimalInt(std::u16string_view text) {
  size_t i = 0;
  const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const size_t digits_from = i;
  int64_t value = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    value = value * 10 + (text[i++] - u'0');
    // Stops long before 64 bits overflow. The limit is one above INT32_MAX so that "-2147483648"
    // gets through; the range test at the end turns away the positive 2147483648.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return 0;
  }
  if (i == digits_from) return 0;
  while (i < text.size() && space(text[i])) ++i;
  if (i != text.size()) return 0;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

namespace {

// Each field value's text with the colon after it ("07:", "123:"): a save
// formats thousands of times.
struct FieldTexts {
  // Four characters fit the longest entry, "255:", with no terminating null.
  char text[256][4];
};
constexpr FieldTexts MakeFieldTexts() {
  FieldTexts table{};
  for (int v = 0; v < 256; ++v) {
    int n = 0;
    if (v >= 100) table.text[v][n++] = static_cast<char>('0' + v / 100);
    table.text[v][n++] = static_cast<char>('0' + v / 10 % 10);
    table.text[v][n++] = static_cast<char>('0' + v % 10);
    table.text[v][n] = ':';
  }
  return table;
}
constexpr FieldTexts kFieldTexts = MakeFieldTexts();

}  // namespace

// "%02d" for each field (0 to 255), joined by colons.
PLMTimecodeChars FormatTimecodeChars(PLMTimecode t) {
  PLMTimecodeChars chars;
  char* to = chars.text;
  for (const uint32_t field : {TimecodeHours(t), TimecodeMinutes(t), TimecodeSeconds(t), TimecodeFrames(t)}) {
    // Copies four bytes even for a three-character entry; the next field overwrites the spare one.
    // Four fields of at most four bytes just fill the 16-byte buffer.
    std::memcpy(to, kFieldTexts.text[field], 4);
    to += field >= 100 ? 4 : 3;
  }
  // For 01:02:03:04 `to` stands at 12, so the length is 11.
  chars.length = static_cast<size_t>(to - chars.text) - 1;  // no colon after the frames
  return chars;
}

std::string FormatTimecodeText(PLMTimecode t) { return std::string(FormatTimecodeChars(t).view()); }

std::u16string FormatTimecode(PLMTimecode t) { return lumi::Utf8ToUtf16(FormatTimecodeText(t)); }

PLMTimecode ParseTimecode(std::u16string_view text) {
  // The frames are read at positions 9 and 10, so 11 characters are the least that can be read.
  if (text.size() < 11) return 0;
  // Reads two digits by position: in "01:30:15:12" pair(3) is 3 * 10 + 0 = 30. The separators are
  // skipped, not compared.
  const auto pair = [&](size_t at) {
    const uint8_t first = static_cast<uint8_t>(text[at] & 0xFF);
    const uint8_t second = static_cast<uint8_t>(text[at + 1] & 0xFF);
    return static_cast<uint32_t>(((first - '0') * 10 + (second - '0')) & 0xFF);
  };
  return MakeTimecode(pair(0), pair(3), pair(6), pair(9));
}

int32_t XmlStringToInt(std::u16string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) narrow.push_back(static_cast<char>(c & 0xFF));
  size_t i = 0;
  while (i < narrow.size() && (narrow[i] == ' ' || narrow[i] == '\t')) ++i;
  bool negative = false;
  if (i < narrow.size() && (narrow[i] == '+' || narrow[i] == '-')) negative = narrow[i++] == '-';
  int64_t value = 0;
  while (i < narrow.size() && narrow[i] >= '0' && narrow[i] <= '9') {
    // Held at INT32_MAX + 1, so any number of digits fits. The clamp below then gives 2147483647,
    // or INT32_MIN after a minus sign.
    value = std::min<int64_t>(value * 10 + (narrow[i++] - '0'), static_cast<int64_t>(INT32_MAX) + 1);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, value)));
}

bool ReadWholeFile(const std::u16string& path, std::string* out) {
  const std::string native = lumi::ToNativePath(path);
  return !native.empty() && lumi::ReadRegularFile(native, kMaxProjectFileBytes, out);
}

bool ReplaceFileContents(const std::u16string& path, const std::string& bytes) {
  const std::string native = lumi::ToNativePath(path);
  return !native.empty() && lumi::SaveFile(native, bytes);
}

// True for folders as well as files; only existence is asked.
bool PathExists(const std::u16string& path) {
  if (path.empty()) return false;
  const std::string native = lumi::ToNativePath(path);
  return !native.empty() && access(native.c_str(), F_OK) == 0;
}
