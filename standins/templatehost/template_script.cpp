/*
 * Turns a list of host items into XML text and back. Writing dumps each record's memory as hex, so
 * the structure layouts are part of the script form. Reading goes through Xerces and fills fresh
 * items element by element, where the first failure ends the whole read and drops what was built.
 * The helpers therefore may leave half-filled output behind when they return false, because
 * ReadTemplateScript hands over its list only after the last item succeeded.
 */
#include "template_script.h"

#include <xercesc/dom/DOM.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "types/text.h"
#include "xml/xml.h"

namespace zur {
namespace {

using xercesc::DOMElement;

// Writes the high half of each byte first, so the byte 10 becomes "0A". FromHex relies on this
// order.
std::u16string Hex(const void* data, size_t size) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(size * 2);
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Lower case is accepted too, though Hex writes upper case, so hand-written scripts may use
// either. The result -1 marks a character that is not a hex digit.
int Digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Exactly `size` bytes of hex, blanks around it allowed.
bool FromHex(std::u16string text, void* out, size_t size) {
  const size_t first = text.find_first_not_of(u" \t\r\n");
  const size_t last = text.find_last_not_of(u" \t\r\n");
  text = first == std::u16string::npos ? std::u16string() : text.substr(first, last - first + 1);
  // The exact length is checked before a byte is written, so a record of another size can neither
  // overrun the output nor fill it partly. A bad digit further on does leave the earlier bytes
  // written.
  if (text.size() != size * 2) return false;
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < size; ++i) {
    const int hi = Digit(text[2 * i]), lo = Digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return true;
}

// Characters XML 1.0 cannot carry (controls but tab, CR and LF, lone
// surrogates, U+FFFE and U+FFFF) are left out.
std::u16string Escape(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A valid surrogate pair is copied as two units and the index moves past the second one.
    // Otherwise the switch below would see each half alone and drop it.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      out += c;
      out += text[++i];
      continue;
    }
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      // Line breaks and tabs go out as character references because an XML parser turns a literal
      // CR LF into LF, and literal breaks and tabs inside an attribute into blanks. As references
      // they come back unchanged.
      case u'\r': out += u"&#13;"; break;
      case u'\n': out += u"&#10;"; break;
      case u'\t': out += u"&#9;"; break;
      default:
        // This continue belongs to the for loop, so the character is skipped altogether.
        if (c < 0x20 || (c >= 0xD800 && c < 0xE000) || c == 0xFFFE || c == 0xFFFF) continue;
        out += c;
    }
  }
  return out;
}

// Nine significant digits are enough for a float to read back as the same value: 0.1f is written
// as 0.100000001.
std::u16string Number(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return lumi::Utf8ToUtf16(buffer);
}

std::u16string Int(int32_t v) { return lumi::Utf8ToUtf16(std::to_string(v)); }

// The whole text has to be a number, so "1x" and "1 " fail, as do an empty text, infinity and NaN.
// The output is set only on success.
bool ParseNumber(const char16_t* text, double* out) {
  const std::string s = lumi::Utf16ToUtf8(text ? text : u"");
  if (s.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (!end || *end || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// A missing or empty attribute leaves *out at the caller's default and fails only when it is
// required.
bool IntAttribute(const DOMElement* e, const char16_t* name, int32_t* out, bool required) {
  const char16_t* text = e->getAttribute(name);
  if (!text || !*text) return !required;
  double v = 0;
  // Parsing goes through double, which holds every 32-bit integer exactly. "500" and "5e2" both
  // give 500, while "500.5" fails the floor test. The range test comes before the cast, which is
  // undefined for values that do not fit.
  if (!ParseNumber(text, &v) || v != std::floor(v) || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Absent is not an error here: an item without start and end keeps HostItem's range of 0 to 1.
bool FloatAttribute(const DOMElement* e, const char16_t* name, float* out) {
  const char16_t* text = e->getAttribute(name);
  if (!text || !*text) return true;
  double v = 0;
  if (!ParseNumber(text, &v)) return false;
  *out = static_cast<float>(v);
  return true;
}

// The record type fixes the expected length, two digits for each byte of sizeof(Record). Changing
// a structure's size makes scripts written before unreadable. Record must be a plain structure,
// since its memory is overwritten directly.
template <class Record>
bool ReadRecord(const DOMElement* e, Record* out) {
  return FromHex(e->getTextContent(), out, sizeof(Record));
}

// Elements may come in any order. A repeated record element overwrites the earlier one, whereas
// each Key adds another keyframe in document order. An unknown element fails the read.
bool ReadPicture(const DOMElement* item, PictureItem* p) {
  for (const DOMElement* e = item->getFirstElementChild(); e; e = e->getNextElementSibling()) {
    const std::u16string tag = e->getTagName();
    bool ok = true;
    if (tag == u"Picture") {
      // The record, when given, holds the name; a hand-written script may
      // name the file alone.
      const std::u16string body = e->getTextContent();
      if (body.find_first_not_of(u" \t\r\n") != std::u16string::npos) {
        ok = ReadRecord(e, &p->picture);
      } else if (const char16_t* file = e->getAttribute(u"file"); file && *file) {
        lumi::CopyToField(p->picture.file_name, 260, file);
      }
      // The record's bytes come straight from the script and need not hold a null, so the last
      // unit is forced to one before the name is used as a string.
      p->picture.file_name[259] = 0;
    } else if (tag == u"Placement") {
      ok = ReadRecord(e, &p->placement);
    } else if (tag == u"Corners") {
      ok = ReadRecord(e, &p->corners);
    } else if (tag == u"Setting") {
      ok = ReadRecord(e, &p->setting);
    } else if (tag == u"Attribute1") {
      ok = ReadRecord(e, &p->attribute1);
    } else if (tag == u"Attribute2") {
      ok = ReadRecord(e, &p->attribute2);
    } else if (tag == u"Info") {
      ok = ReadRecord(e, &p->info);
    } else if (tag == u"PictureAttribute") {
      ok = ReadRecord(e, &p->picture_attribute);
    } else if (tag == u"Key") {
      int32_t key = 0;
      // Key number and placement are read into locals first, so a keyframe is added only when both
      // are good.
      PLMPlacement frame = {};
      ok = IntAttribute(e, u"key", &key, true) && ReadRecord(e, &frame);
      if (ok) p->keyframes.emplace_back(key, frame);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  return true;
}

// Follows the same rules as ReadPicture, with TextKey as the element that adds up. The font's face
// name and the key's text are cut at their last unit for the same reason as the picture's file
// name.
bool ReadText(const DOMElement* item, TextItem* t) {
  for (const DOMElement* e = item->getFirstElementChild(); e; e = e->getNextElementSibling()) {
    const std::u16string tag = e->getTagName();
    bool ok = true;
    if (tag == u"Text") {
      t->text = e->getTextContent();
    } else if (tag == u"Frame") {
      ok = ReadRecord(e, &t->frame);
    } else if (tag == u"Font") {
      ok = ReadRecord(e, &t->font);
      t->font.face_name[31] = 0;
    } else if (tag == u"TextAttribute1") {
      ok = ReadRecord(e, &t->text_attribute1);
    } else if (tag == u"TextAttribute2") {
      ok = ReadRecord(e, &t->text_attribute2);
    } else if (tag == u"Attribute1") {
      ok = ReadRecord(e, &t->attribute1);
    } else if (tag == u"Attribute2") {
      ok = ReadRecord(e, &t->attribute2);
    } else if (tag == u"TextKey") {
      int32_t key = 0;
      PLMTextKeyRecord record = {};
      ok = IntAttribute(e, u"key", &key, true) && ReadRecord(e, &record);
      record.text[259] = 0;
      if (ok) t->keyframes.emplace_back(key, record);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  // The fields were filled directly, past the setters that lay the text out again. Without this
  // call the item would keep the box and character positions of its empty text.
  t->Refresh(0);
  return true;
}

// For elements without attributes only; Picture, Key and TextKey carry one and are written out by
// hand below. The bytes are dumped as they lie in memory, so Record must not hold pointers.
template <class Record>
void WriteRecord(std::u16string* out, const char16_t* tag, const Record& record) {
  *out += std::u16string(u"<") + tag + u">" + Hex(&record, sizeof record) + u"</" + tag + u">";
}

}  // namespace

bool ReadTemplateScript(const std::u16string& script, std::vector<HostItem>* items) {
  // Declared before the parser and therefore released after it: Xerces objects must be gone before
  // the library is shut down.
  lumi::XmlLibraryRef library;
  if (FAILED(library.Acquire())) return false;
  lumi::XmlParser parser;
  if (FAILED(parser.Create())) return false;
  const std::string bytes = lumi::Utf16ToUtf8(script);
  xercesc::DOMDocument* document = parser.Parse(bytes.data(), bytes.size(), u"UTF-8");
  if (!document) return false;
  const DOMElement* root = document->getDocumentElement();
  if (!root || std::u16string(root->getTagName()) != u"TemplateScript") return false;

  // Items are gathered here, so a failure in the last one still leaves the caller's list as it
  // was.
  std::vector<HostItem> read;
  for (const DOMElement* e = root->getFirstElementChild(); e; e = e->getNextElementSibling()) {
    if (std::u16string(e->getTagName()) != u"Item") return false;
    HostItem item;
    int32_t option = 0;
    // Only the type is required. Option falls back to 0, start and end to the item's defaults.
    if (!IntAttribute(e, u"type", &item.type, true) || !IntAttribute(e, u"option", &option, false) ||
        !FloatAttribute(e, u"start", &item.start) || !FloatAttribute(e, u"end", &item.end)) {
      return false;
    }
    if (item.type == PLM_ITEM_PICTURE) {
      item.picture = std::make_unique<PictureItem>();
      item.picture->option = option;
      if (!ReadPicture(e, item.picture.get())) return false;
    } else if (item.type == PLM_ITEM_TEXT) {
      item.text = std::make_unique<TextItem>();
      item.text->option = option;
      if (!ReadText(e, item.text.get())) return false;
    } else {
      return false;
    }
    read.push_back(std::move(item));
  }
  *items = std::move(read);
  return true;
}

// Items are written in list order, which is also the drawing order, so reading the script back
// restores the stacking.
std::u16string WriteTemplateScript(const std::vector<HostItem>& items) {
  std::u16string out = u"<TemplateScript>";
  for (const HostItem& item : items) {
    const int32_t option = item.picture ? item.picture->option : item.text ? item.text->option : 0;
    out += u"<Item type=\"" + Int(item.type) + u"\" start=\"" + Number(item.start) + u"\" end=\"" +
           Number(item.end) + u"\" option=\"" + Int(option) + u"\">";
    if (const PictureItem* p = item.picture.get()) {
      // The file name is written twice: readable in the attribute and within the hex record. On
      // reading the record wins, so editing the attribute alone changes nothing.
      out += u"<Picture file=\"" + Escape(p->picture.file_name) + u"\">" + Hex(&p->picture, sizeof p->picture) +
             u"</Picture>";
      WriteRecord(&out, u"Placement", p->placement);
      WriteRecord(&out, u"Corners", p->corners);
      WriteRecord(&out, u"Setting", p->setting);
      WriteRecord(&out, u"Attribute1", p->attribute1);
      WriteRecord(&out, u"Attribute2", p->attribute2);
      WriteRecord(&out, u"Info", p->info);
      WriteRecord(&out, u"PictureAttribute", p->picture_attribute);
      for (const auto& k : p->keyframes) {
        out += u"<Key key=\"" + Int(k.first) + u"\">" + Hex(&k.second, sizeof k.second) + u"</Key>";
      }
    } else if (const TextItem* t = item.text.get()) {
      out += u"<Text>" + Escape(t->text) + u"</Text>";
      WriteRecord(&out, u"Frame", t->frame);
      WriteRecord(&out, u"Font", t->font);
      WriteRecord(&out, u"TextAttribute1", t->text_attribute1);
      WriteRecord(&out, u"TextAttribute2", t->text_attribute2);
      WriteRecord(&out, u"Attribute1", t->attribute1);
      WriteRecord(&out, u"Attribute2", t->attribute2);
      for (const auto& k : t->keyframes) {
        out += u"<TextKey key=\"" + Int(k.first) + u"\">" + Hex(&k.second, sizeof k.second) + u"</TextKey>";
      }
    }
    out += u"</Item>";
  }
  return out + u"</TemplateScript>";
}

}  // namespace zur
