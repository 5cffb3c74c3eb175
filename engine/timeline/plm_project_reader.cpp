#include "timeline/plm_project_reader.h"

#include <array>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include <xercesc/sax2/Attributes.hpp>

namespace {

// One name of the file and what the reader calls it.
template <typename Kind>
struct Named {
  std::u16string_view name;
  Kind kind;
};

// A table of names found by their first letter, so that a lookup compares
// only the few names that start as the text does. Names of one letter keep
// the table's order.
template <typename Kind, size_t N>
class NameIndex {
 public:
  explicit NameIndex(const Named<Kind> (&table)[N]) {
    size_t next = 0;
    for (size_t slot = 0; slot < kSlots; ++slot) {
      first_[slot] = static_cast<uint8_t>(next);
      for (const Named<Kind>& entry : table) {
        if (SlotOf(entry.name[0]) == slot) entries_[next++] = entry;
      }
    }
    first_[kSlots] = static_cast<uint8_t>(next);
  }

  // The kind of the entry named `name` (a NUL-ended text); false when none
  // is. The name is compared as far as each entry goes, so its length is
  // never counted.
  bool Find(const char16_t* name, Kind* kind) const {
    const size_t slot = SlotOf(name[0]);
    for (size_t e = first_[slot]; e < first_[slot + 1]; ++e) {
      const std::u16string_view entry = entries_[e].name;
      size_t i = 0;
      while (i < entry.size() && name[i] == entry[i]) ++i;
      if (i == entry.size() && name[i] == u'\0') {
        *kind = entries_[e].kind;
        return true;
      }
    }
    return false;
  }

 private:
  static_assert(N < UINT8_MAX);
  static constexpr size_t kSlots = 27;  // A to Z, then every other character
  static size_t SlotOf(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<size_t>(c - u'A') : 26; }

  std::array<Named<Kind>, N> entries_{};
  std::array<uint8_t, kSlots + 1> first_{};
};

// Whether the NUL-ended `text` is `literal`: compared character by
// character (the NUL too), stopping at the first difference.
template <size_t N>
bool IsText(const char16_t* text, const char16_t (&literal)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (text[i] != literal[i]) return false;
  }
  return true;
}

bool TagOf(const char16_t* name, PLMXmlTag* tag) {
  if (IsText(name, u"PARAM")) {  // most of a file's elements
    *tag = PLMXmlTag::kParam;
    return true;
  }
  static const Named<PLMXmlTag> kTags[] = {{u"TIMELINEUNIT", PLMXmlTag::kUnit},
                                           {u"TIMELINEUNIT_EXTRA_DATA", PLMXmlTag::kUnitExtraData},
                                           {u"TRACK", PLMXmlTag::kTrack},
                                           {u"INFORMATION", PLMXmlTag::kInformation},
                                           {u"TIMELINE", PLMXmlTag::kTimeline}};
  static const NameIndex index(kTags);
  return index.Find(name, tag);
}

bool AttributeOf(const char16_t* name, PLMXmlAttribute* attribute) {
  // A parameter's VALUE and NAME are most of a file's attributes: they are
  // tried first, as literals.
  if (IsText(name, u"VALUE")) {
    *attribute = PLMXmlAttribute::kValue;
    return true;
  }
  if (IsText(name, u"NAME")) {
    *attribute = PLMXmlAttribute::kName;
    return true;
  }
  static const Named<PLMXmlAttribute> kNames[] = {{u"NAME", PLMXmlAttribute::kName},
                                                  {u"VALUE", PLMXmlAttribute::kValue},
                                                  {u"START", PLMXmlAttribute::kStart},
                                                  {u"STOP", PLMXmlAttribute::kStop},
                                                  {u"TYPE", PLMXmlAttribute::kType},
                                                  {u"LOADSTART", PLMXmlAttribute::kLoadStart},
                                                  {u"USERDATA", PLMXmlAttribute::kUserData},
                                                  {u"USERDATASIZE", PLMXmlAttribute::kUserDataSize},
                                                  {u"ZINDEX", PLMXmlAttribute::kZIndex},
                                                  {u"AUTHOR", PLMXmlAttribute::kAuthor},
                                                  {u"CLASS", PLMXmlAttribute::kClass},
                                                  {u"COMPANY", PLMXmlAttribute::kCompany},
                                                  {u"CREATEDATE", PLMXmlAttribute::kCreateDate},
                                                  {u"DESCRIPTION", PLMXmlAttribute::kDescription},
                                                  {u"THUMBNAIL", PLMXmlAttribute::kThumbnail},
                                                  {u"UIDATA", PLMXmlAttribute::kUIData}};
  static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(PLMXmlAttribute::kCount));
  static const NameIndex index(kNames);
  return index.Find(name, attribute);
}

// Most elements of a file are PARAMs: their names are told apart by the
// first letter, then compared as literals.
PLMXmlParam ParamOf(const char16_t* name) {
  using P = PLMXmlParam;
  const auto either = [name](auto& first, P first_kind, auto& second, P second_kind) {
    return IsText(name, first) ? first_kind : IsText(name, second) ? second_kind : P::kOther;
  };
  switch (name[0]) {
    case u'A':
      if (IsText(name, u"ANGLE")) return P::kAngle;
      return either(u"AUDIOLCID", P::kAudioLcid, u"AUDIOSTREAM", P::kAudioStream);
    case u'D': return either(u"DELAYSTART", P::kDelayStart, u"DELAYSTOP", P::kDelayStop);
    case u'F': return either(u"FADEINA", P::kFadeIn, u"FADEOUTA", P::kFadeOut);
    case u'G': return IsText(name, u"GUID") ? P::kGuid : P::kOther;
    case u'I': return IsText(name, u"ISSPENABLE") ? P::kIsSpEnable : P::kOther;
    case u'L': return IsText(name, u"LOOP") ? P::kLoop : P::kOther;
    case u'M': return IsText(name, u"MAINA") ? P::kMainAudio : P::kOther;
    case u'S':
      if (IsText(name, u"SCENESTART")) return P::kSceneStart;
      if (IsText(name, u"SCENESTOP")) return P::kSceneStop;
      if (IsText(name, u"SRC")) return P::kSrc;
      if (IsText(name, u"SCRIPT")) return P::kScript;
      return either(u"SPSTREAM", P::kSpStream, u"SPLCID", P::kSpLcid);
    case u'T': return IsText(name, u"TITLE") ? P::kTitle : P::kOther;
    case u'V': return IsText(name, u"VOLUME") ? P::kVolume : P::kOther;
    default: return P::kOther;
  }
}

}  // namespace

HRESULT CPLMProjectReader::Create() {
  const HRESULT hr = library_.Acquire();
  if (FAILED(hr)) return hr;
  return reader_.Create();
}

bool CPLMProjectReader::Read(const char* data, size_t length) {
  Drop();
  if (reader_.Read(data, length, this)) return true;
  Drop();
  return false;
}

void CPLMProjectReader::Drop() {
  root_name_.clear();
  root_version_.clear();
  elements_.clear();
  values_.clear();
  text_.clear();
  open_.clear();
}

size_t CPLMProjectReader::Find(PLMXmlTag tag, size_t from, size_t to) const {
  for (size_t i = from; i < to && i < elements_.size(); ++i) {
    if (elements_[i].tag == tag) return i;
  }
  return kNone;
}

std::u16string_view CPLMProjectReader::Attribute(size_t element, PLMXmlAttribute attribute) const {
  if (element >= elements_.size()) return {};
  const Element& e = elements_[element];
  for (size_t i = e.first_value; i < e.first_value + e.value_count; ++i) {
    if (values_[i].attribute == attribute) return std::u16string_view(text_.data() + values_[i].offset, values_[i].length);
  }
  return {};
}

void CPLMProjectReader::StartElement(const char16_t* name, const xercesc::Attributes& attributes) {
  if (open_.empty() && root_name_.empty()) {
    // The root: only its name and version are read.
    root_name_ = name;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
      if (std::u16string_view(attributes.getQName(i)) == u"VERSION") root_version_ = attributes.getValue(i);
    }
    open_.push_back(kNone);
    return;
  }
  PLMXmlTag tag;
  if (!TagOf(name, &tag)) {
    open_.push_back(kNone);
    return;
  }
  if (elements_.size() >= UINT32_MAX) throw std::length_error("project file");
  const size_t first_value = values_.size();
  PLMXmlParam param = PLMXmlParam::kOther;
  const XMLSize_t count = attributes.getLength();
  for (XMLSize_t i = 0; i < count; ++i) {
    PLMXmlAttribute attribute;
    if (!AttributeOf(attributes.getQName(i), &attribute)) continue;
    const char16_t* value = attributes.getValue(i);
    if (tag == PLMXmlTag::kParam && attribute == PLMXmlAttribute::kName) {
      param = ParamOf(value);
      continue;
    }
    const size_t length = std::char_traits<char16_t>::length(value);
    // The read fails (the stream reader takes what its handler throws as
    // such) before an offset or count would pass 32 bits.
    if (text_.size() + length >= UINT32_MAX || values_.size() >= UINT32_MAX) throw std::length_error("project file");
    // Table rows are written member by member where they lie: a row built
    // aside and copied in whole makes the copy wait on the row's own
    // just-made narrow stores.
    Value& stored = values_.emplace_back();
    stored.offset = static_cast<uint32_t>(text_.size());
    stored.length = static_cast<uint32_t>(length);
    stored.attribute = attribute;
    // Each value ends in a NUL (copied with it), so that its view can be
    // read as C text.
    text_.append(value, length + 1);
  }
  open_.push_back(elements_.size());
  Element& element = elements_.emplace_back();
  element.first_value = static_cast<uint32_t>(first_value);
  element.value_count = static_cast<uint32_t>(values_.size() - first_value);
  element.tag = tag;
  element.param = param;
}

void CPLMProjectReader::EndElement() {
  if (open_.empty()) return;
  if (open_.back() != kNone) elements_[open_.back()].end = static_cast<uint32_t>(elements_.size());
  open_.pop_back();
}
