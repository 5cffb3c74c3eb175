// The project file read in one pass, without a document: the elements the
// project reader looks at (information, timeline, tracks, units, their
// extra data and parameters) with the attributes it reads, in document
// order. Every other element is left out, so the elements of one name
// below a kept element are the same, in the same order, as a walk of the
// whole element tree finds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/hresult.h"
#include "xml/xml.h"

enum class PLMXmlTag : uint8_t { kInformation, kTimeline, kTrack, kUnit, kUnitExtraData, kParam };

enum class PLMXmlAttribute : uint8_t {
  kAuthor,
  kClass,
  kCompany,
  kCreateDate,
  kDescription,
  kName,
  kThumbnail,
  kUIData,
  kType,
  kLoadStart,
  kStart,
  kStop,
  kUserData,
  kUserDataSize,
  kZIndex,
  kValue,
  kCount
};

// What a PARAM's NAME says, worked out as the element is read; kOther for
// a name the project reader does not use (or none).
enum class PLMXmlParam : uint8_t {
  kOther,
  kAngle,
  kAudioLcid,
  kAudioStream,
  kDelayStart,
  kDelayStop,
  kFadeIn,
  kFadeOut,
  kGuid,
  kIsSpEnable,
  kLoop,
  kMainAudio,
  kSceneStart,
  kSceneStop,
  kScript,
  kSpLcid,
  kSpStream,
  kSrc,
  kTitle,
  kVolume,
};

class CPLMProjectReader : private lumi::XmlStreamReader::Handler {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  CPLMProjectReader() = default;
  CPLMProjectReader(const CPLMProjectReader&) = delete;
  CPLMProjectReader& operator=(const CPLMProjectReader&) = delete;

  // Takes the XML library and makes the hardened reader; never throws.
  HRESULT Create();
  // Reads a file's bytes; false when they are not a well-formed document.
  // What was read stays until the next Read or Drop.
  bool Read(const char* data, size_t length);
  void Drop();

  // The root element's name and version text.
  const std::u16string& RootName() const { return root_name_; }
  const std::u16string& RootVersion() const { return root_version_; }

  // Element indexes run in document order; the whole document is the
  // range [0, ElementCount()), an element's descendants [index + 1, End).
  size_t ElementCount() const { return elements_.size(); }
  size_t End(size_t element) const { return elements_[element].end; }
  // The first element of the tag in [from, to), or kNone.
  size_t Find(PLMXmlTag tag, size_t from, size_t to) const;
  // Every element of the tag in [from, to), in document order.
  template <typename Visit>
  void ForEach(PLMXmlTag tag, size_t from, size_t to, Visit visit) const {
    for (size_t i = from; i < to && i < elements_.size(); ++i) {
      if (elements_[i].tag == tag) visit(i);
    }
  }
  // The attribute's value; the text ends in a NUL one place past the view,
  // and its data is never null: an attribute that is empty, or that the
  // element (or kNone) lacks, is the empty text. A PARAM's NAME is not kept
  // as text: Param gives it.
  std::u16string_view Attribute(size_t element, PLMXmlAttribute attribute) const;
  // Every attribute value the element has, by attribute (the empty text
  // where it has none), in one pass over its values.
  using AttributeTexts = std::u16string_view[static_cast<size_t>(PLMXmlAttribute::kCount)];
  void Attributes(size_t element, AttributeTexts& texts) const;
  // What a PARAM element's NAME says.
  PLMXmlParam Param(size_t element) const { return elements_[element].param; }

 private:
  // Indexes and text offsets fit 32 bits (a longer text fails the read),
  // which halves what a large file's tables take.
  struct Element {
    uint32_t end;
    uint32_t first_value;
    uint32_t value_count;
    PLMXmlTag tag;
    PLMXmlParam param;
  };
  struct Value {
    uint32_t offset;
    uint32_t length;
    PLMXmlAttribute attribute;
  };

  void StartElement(const char16_t* name, const lumi::XmlAttributes& attributes) override;
  void EndElement() override;

  lumi::XmlLibraryRef library_;
  lumi::XmlStreamReader reader_;
  std::u16string root_name_;
  std::u16string root_version_;
  std::vector<Element> elements_;
  std::vector<Value> values_;
  std::u16string text_;
  // For each open element: its index, or kNone when it is not kept.
  std::vector<size_t> open_;
};
