// Small helpers over the XML library's DOM for the project file, and the
// stand-alone document holder used by the export and the information
// reader. Texts are UTF-16 (the library's XMLCh is char16_t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <xercesc/dom/DOM.hpp>

#include "timeline/plm_timecode.h"
#include "types/hresult.h"
#include "xml/xml.h"

// Largest USERDATASIZE a project file may ask for (characters).
constexpr int32_t kPLMMaxUserDataChars = 1048576;

// The platform's hardened DOM parser and a serializer from the "LS"
// implementation.
class CPLMXmlTools {
 public:
  CPLMXmlTools() = default;
  ~CPLMXmlTools();
  CPLMXmlTools(const CPLMXmlTools&) = delete;
  CPLMXmlTools& operator=(const CPLMXmlTools&) = delete;

  // Takes the library and creates parser and serializer; never throws.
  HRESULT Create();
  // Parses a byte buffer. The document belongs to the tools and lives
  // until the next Parse or NewSkeleton; null for malformed input.
  xercesc::DOMDocument* Parse(const char* data, size_t length);
  // The bytes of a document (UTF-8); false when the library refuses it.
  bool Serialize(xercesc::DOMDocument* document, std::string* out);
  void DropDocument();

 private:
  // Records whether the library reported an error; stops at the first
  // one that is more than a warning.
  class ErrorHandler : public xercesc::DOMErrorHandler {
   public:
    bool handleError(const xercesc::DOMError& error) override {
      if (error.getSeverity() == xercesc::DOMError::DOM_SEVERITY_WARNING) return true;
      failed = true;
      return false;
    }
    bool failed = false;
  };

  lumi::XmlLibraryRef library_;
  lumi::XmlParser parser_;
  xercesc::DOMLSSerializer* serializer_ = nullptr;
  std::unique_ptr<ErrorHandler> write_errors_;
};

// A project file read into a document of its own (export, information).
class CPLMXmlDocument {
 public:
  // Reads and parses the file; GetDocument() stays null when it cannot be
  // read or parsed.
  void Load(const std::u16string& path);
  // Parses a file's bytes; GetDocument() stays null when they cannot be
  // parsed.
  void Parse(const std::string& bytes);
  // Writes the document to the path (temporary file renamed into place).
  bool Save(const std::u16string& path);
  void Release();
  xercesc::DOMDocument* GetDocument() const { return document_; }

 private:
  std::unique_ptr<CPLMXmlTools> tools_;
  xercesc::DOMDocument* document_ = nullptr;
};

// Element lists: every element of the name below the node, any depth,
// document order.
void FindChildElements(xercesc::DOMNode* node, const char16_t* name, std::vector<xercesc::DOMElement*>* out);
xercesc::DOMElement* FindFirstChildElement(xercesc::DOMNode* node, const char16_t* name);

std::u16string GetAttribute(xercesc::DOMElement* element, const char16_t* name);
void SetAttribute(xercesc::DOMElement* element, const char16_t* name, const std::u16string& value);

// "hh:mm:ss:ff" read at fixed positions; a text shorter than 11
// characters reads as 00:00:00:00.
PLMTimecode ParseTimecode(std::u16string_view text);
std::u16string FormatTimecode(PLMTimecode timecode);
std::string FormatTimecodeText(PLMTimecode timecode);
// The same text held in place, for writers that format many.
struct PLMTimecodeChars {
  char text[16];
  size_t length;
  std::string_view view() const { return std::string_view(text, length); }
};
PLMTimecodeChars FormatTimecodeChars(PLMTimecode timecode);
// Decimal integer; 0 for an empty text, a text that is no number or one
// outside the 32-bit range.
int32_t ParseDecimalInt(std::u16string_view text);
// The leading decimal number of the text's low bytes, 0 when none.
int32_t XmlStringToInt(std::u16string_view text);

// Whole-file helpers on Windows or native paths. A project file is read
// only when it is a regular file of at most kMaxProjectFileBytes; a save
// replaces the file whole (see files/files.h).
constexpr size_t kMaxProjectFileBytes = size_t{64} << 20;
bool ReadWholeFile(const std::u16string& path, std::string* out);
bool ReplaceFileContents(const std::u16string& path, const std::string& bytes);
bool PathExists(const std::u16string& path);
