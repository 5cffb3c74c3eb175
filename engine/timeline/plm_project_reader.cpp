#include "timeline/plm_project_reader.h"

#include <new>
#include <stdexcept>
#include <string>

namespace {

// What an absent attribute reads as: the empty text, NUL-terminated like
// every value, so that no consumer is handed a null text.
constexpr std::u16string_view kAbsent = u"";

// Names are told apart by their first letter, then compared as literals,
// character by character (the NUL too), stopping at the first difference:
// the text's length is never counted.
template <size_t N>
bool IsText(const char16_t* text, const char16_t (&literal)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (text[i] != literal[i]) return false;
  }
  return true;
}

// The kind of the first literal that `name` is; false when none.
template <typename Kind>
bool Match(const char16_t*, Kind*) {
  return false;
}

template <typename Kind, size_t N, typename... Rest>
bool Match(const char16_t* name, Kind* kind, const char16_t (&literal)[N], Kind literal_kind, const Rest&... rest) {
  if (IsText(name, literal)) {
    *kind = literal_kind;
    return true;
  }
  return Match(name, kind, rest...);
}

bool TagOf(const char16_t* name, PLMXmlTag* tag) {
  using T = PLMXmlTag;
  switch (name[0]) {
    case u'P': return Match(name, tag, u"PARAM", T::kParam);
    case u'T':
      return Match(name, tag, u"TIMELINEUNIT", T::kUnit, u"TIMELINEUNIT_EXTRA_DATA", T::kUnitExtraData, u"TRACK",
                   T::kTrack, u"TIMELINE", T::kTimeline);
    case u'I': return Match(name, tag, u"INFORMATION", T::kInformation);
    default: return false;
  }
}

bool AttributeOf(const char16_t* name, PLMXmlAttribute* attribute) {
  using A = PLMXmlAttribute;
  switch (name[0]) {
    case u'V': return Match(name, attribute, u"VALUE", A::kValue);
    case u'N': return Match(name, attribute, u"NAME", A::kName);
    case u'S': return Match(name, attribute, u"START", A::kStart, u"STOP", A::kStop);
    case u'T': return Match(name, attribute, u"TYPE", A::kType, u"THUMBNAIL", A::kThumbnail);
    case u'L': return Match(name, attribute, u"LOADSTART", A::kLoadStart);
    case u'U':
      return Match(name, attribute, u"USERDATA", A::kUserData, u"USERDATASIZE", A::kUserDataSize, u"UIDATA",
                   A::kUIData);
    case u'Z': return Match(name, attribute, u"ZINDEX", A::kZIndex);
    case u'A': return Match(name, attribute, u"AUTHOR", A::kAuthor);
    case u'C':
      return Match(name, attribute, u"CLASS", A::kClass, u"COMPANY", A::kCompany, u"CREATEDATE", A::kCreateDate);
    case u'D': return Match(name, attribute, u"DESCRIPTION", A::kDescription);
    default: return false;
  }
}

PLMXmlParam ParamOf(const char16_t* name) {
  using P = PLMXmlParam;
  P param = P::kOther;
  switch (name[0]) {
    case u'A':
      Match(name, &param, u"ANGLE", P::kAngle, u"AUDIOLCID", P::kAudioLcid, u"AUDIOSTREAM", P::kAudioStream);
      break;
    case u'D': Match(name, &param, u"DELAYSTART", P::kDelayStart, u"DELAYSTOP", P::kDelayStop); break;
    case u'F': Match(name, &param, u"FADEINA", P::kFadeIn, u"FADEOUTA", P::kFadeOut); break;
    case u'G': Match(name, &param, u"GUID", P::kGuid); break;
    case u'I': Match(name, &param, u"ISSPENABLE", P::kIsSpEnable); break;
    case u'L': Match(name, &param, u"LOOP", P::kLoop); break;
    case u'M': Match(name, &param, u"MAINA", P::kMainAudio); break;
    case u'S':
      Match(name, &param, u"SCENESTART", P::kSceneStart, u"SCENESTOP", P::kSceneStop, u"SRC", P::kSrc, u"SCRIPT",
            P::kScript, u"SPSTREAM", P::kSpStream, u"SPLCID", P::kSpLcid);
      break;
    case u'T': Match(name, &param, u"TITLE", P::kTitle); break;
    case u'V': Match(name, &param, u"VOLUME", P::kVolume); break;
    default: break;
  }
  return param;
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
  if (element >= elements_.size()) return kAbsent;
  const Element& e = elements_[element];
  for (size_t i = e.first_value; i < e.first_value + e.value_count; ++i) {
    if (values_[i].attribute == attribute) return std::u16string_view(text_.data() + values_[i].offset, values_[i].length);
  }
  return kAbsent;
}

void CPLMProjectReader::Attributes(size_t element, AttributeTexts& texts) const {
  for (std::u16string_view& text : texts) text = kAbsent;
  if (element >= elements_.size()) return;
  const Element& e = elements_[element];
  // Read backwards, so that the first of a repeated attribute is the one kept.
  for (size_t i = e.first_value + e.value_count; i-- > e.first_value;) {
    const Value& value = values_[i];
    texts[static_cast<size_t>(value.attribute)] = std::u16string_view(text_.data() + value.offset, value.length);
  }
}

void CPLMProjectReader::StartElement(const char16_t* name, const lumi::XmlAttributes& attributes) {
  if (open_.empty() && root_name_.empty()) {
    // The root: only its name and version are read.
    root_name_ = name;
    for (size_t i = 0; i < attributes.Count(); ++i) {
      if (std::u16string_view(attributes.Name(i)) == u"VERSION") root_version_ = attributes.Value(i);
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
  const size_t count = attributes.Count();
  for (size_t i = 0; i < count; ++i) {
    PLMXmlAttribute attribute;
    if (!AttributeOf(attributes.Name(i), &attribute)) continue;
    const char16_t* value = attributes.Value(i);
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
