#include "timeline/plm_project_reader.h"

#include <new>
#include <stdexcept>

#include <xercesc/sax2/Attributes.hpp>

namespace {

// One name of the file and what the reader calls it.
template <typename Kind>
struct Named {
  std::u16string_view name;
  Kind kind;
};

// The kind of the first entry of `table` with the name; false when none has it.
template <typename Kind, size_t N>
bool Lookup(const Named<Kind> (&table)[N], std::u16string_view name, Kind* kind) {
  for (const Named<Kind>& entry : table) {
    if (entry.name == name) {
      *kind = entry.kind;
      return true;
    }
  }
  return false;
}

bool TagOf(std::u16string_view name, PLMXmlTag* tag) {
  static const Named<PLMXmlTag> kTags[] = {{u"PARAM", PLMXmlTag::kParam},
                                           {u"TIMELINEUNIT", PLMXmlTag::kUnit},
                                           {u"TIMELINEUNIT_EXTRA_DATA", PLMXmlTag::kUnitExtraData},
                                           {u"TRACK", PLMXmlTag::kTrack},
                                           {u"INFORMATION", PLMXmlTag::kInformation},
                                           {u"TIMELINE", PLMXmlTag::kTimeline}};
  return Lookup(kTags, name, tag);
}

bool AttributeOf(std::u16string_view name, PLMXmlAttribute* attribute) {
  // A parameter's NAME and VALUE are most of a file's attributes: they are
  // tried first.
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
  return Lookup(kNames, name, attribute);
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
    if (values_[i].attribute == attribute) return std::u16string_view(text_).substr(values_[i].offset, values_[i].length);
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
  Element element{0, static_cast<uint32_t>(values_.size()), 0, tag};
  const XMLSize_t count = attributes.getLength();
  for (XMLSize_t i = 0; i < count; ++i) {
    PLMXmlAttribute attribute;
    if (!AttributeOf(attributes.getQName(i), &attribute)) continue;
    const std::u16string_view value(attributes.getValue(i));
    // The read fails (the stream reader takes what its handler throws as
    // such) before an offset or count would pass 32 bits.
    if (text_.size() + value.size() >= UINT32_MAX || values_.size() >= UINT32_MAX)
      throw std::length_error("project file");
    values_.push_back(Value{static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(value.size()), attribute});
    // Each value ends in a NUL, so that its view can be read as C text.
    text_.append(value).push_back(u'\0');
    ++element.value_count;
  }
  open_.push_back(elements_.size());
  elements_.push_back(element);
}

void CPLMProjectReader::EndElement() {
  if (open_.empty()) return;
  if (open_.back() != kNone) elements_[open_.back()].end = static_cast<uint32_t>(elements_.size());
  open_.pop_back();
}
