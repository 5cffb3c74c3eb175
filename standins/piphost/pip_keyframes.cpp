/*
 * Parses key-frame XML held in memory into a list of frames, passing each number through one
 * strict helper and handing the list over only when the whole document has read.
 */
#include "pip_keyframes.h"

#include <xercesc/dom/DOM.hpp>

#include <cmath>
#include <cstdlib>
#include <string>

#include "types/text.h"
#include "xml/xml.h"

namespace zur {
namespace {

bool Number(const xercesc::DOMElement* e, const char16_t* name, bool required, double* out) {
  const char16_t* text = e->getAttribute(name);
  // A missing optional attribute succeeds and leaves *out alone, so rotation keeps its default of
  // 0.
  if (!text || !*text) return !required;
  const std::string s = lumi::Utf16ToUtf8(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The number must take up the whole text: "12px" stops at the p and fails, as do inf, nan and
  // magnitudes above 1e7.
  if (!end || *end || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
  *out = v;
  return true;
}

}  // namespace

bool ReadPiPKeyframes(const void* data, size_t size, std::vector<PiPKeyframe>* out) {
  // Declared before the parser, so it is destroyed after it.
  lumi::XmlLibraryRef library;
  if (FAILED(library.Acquire())) return false;
  lumi::XmlParser parser;
  if (FAILED(parser.Create())) return false;
  xercesc::DOMDocument* document = parser.Parse(data, size);
  if (!document) return false;
  const xercesc::DOMElement* root = document->getDocumentElement();
  if (!root || std::u16string(root->getTagName()) != u"PiPKeyframes") return false;
  std::vector<PiPKeyframe> frames;
  for (const xercesc::DOMElement* e = root->getFirstElementChild(); e; e = e->getNextElementSibling()) {
    if (std::u16string(e->getTagName()) != u"Keyframe") return false;
    PiPKeyframe frame;
    double key = 0;
    // Keys must be whole: "1000.0" passes, "1000.5" fails the file.
    if (!Number(e, u"key", true, &key) || key != std::floor(key) || std::fabs(key) > 2147483647.0) return false;
    frame.key = static_cast<int32_t>(key);
    if (!Number(e, u"x", true, &frame.x) || !Number(e, u"y", true, &frame.y) ||
        !Number(e, u"rotation", false, &frame.rotation)) {
      return false;
    }
    frames.push_back(frame);
  }
  *out = std::move(frames);
  return true;
}

}  // namespace zur
