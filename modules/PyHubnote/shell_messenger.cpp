/*
 * Exchanges small XML files with a touch shell through folders under the user's local application
 * data. The write methods compose text from their arguments; WriteComposed parses it, serialises
 * the result and replaces the file, so text that is not well-formed does not reach the disk.
 * ReadShellFile goes the other way, from a size-limited read through the parser into the fixed
 * fields of a record. The parser and serialiser are made at first use and kept. A parsed document
 * belongs to the parser, so its text is copied out before Drop. Errors and exceptions end as 0 or
 * an empty path.
 */
#include "PyHubnote/shell_messenger.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <ctime>
#include <new>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "files/files.h"
#include "paths/paths.h"
#include "sync/clock.h"
#include "types/text.h"
#include "types/text_cut.h"
#include "xml/xml.h"

using namespace xercesc;

namespace {

// Compose puts both attributes on the root, xsi before xsd, and Serialize repeats that order.
constexpr char16_t kNamespaces[] =
    u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
// The named encoding fits the byte order mark and two-byte units that WriteComposed saves.
constexpr char16_t kDeclaration[] = u"<?xml version=\"1.0\" encoding=\"utf-16\"?>";
// Shell files are a few hundred bytes; anything this large is not one.
constexpr size_t kMaxShellFileBytes = size_t{1} << 20;

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, and a folder that ends in a separator gets no second one.
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as one.
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folder's last level only: its parent must be there.
void CreateLastLevel(const std::string& path) {
  if (path.empty() || IsFolder(path)) return;
  // The result is not looked at here; the write methods test the path with IsFolder before they
  // use it.
  mkdir(path.c_str(), 0777);
}

// Copies into a fixed field, cut to the field less one unit and never
// between the halves of a surrogate pair.
void CopyCut(char16_t* field, std::u16string_view text) {
  // The field must have room for kTextChars units, since its size is not passed.
  const size_t n = lumi::CutLength(text, ShellFileRecord::kTextChars - 1);
  std::memcpy(field, text.data(), n * sizeof(char16_t));
  field[n] = 0;
}

// Replaces folder/name whole. The service's temporary names start with a
// dot and end ".tmp", so they are never one of the shell's names. No
// fsync: these files live for minutes.
bool ReplaceFile(const std::string& folder, const std::string& name, const std::string& bytes) {
  lumi::SaveOptions options;
  options.sync = false;
  return lumi::SaveFile(JoinPath(folder, name), bytes, options);
}

// Puts the value in as it is. Free text such as a title must pass XmlEscape first; an icon or
// action goes in raw and has to be valid XML content by itself.
std::u16string Element(const char16_t* name, const std::u16string& value) {
  return std::u16string(u"<") + name + u">" + value + u"</" + name + u">";
}

std::u16string Compose(const char16_t* root, const std::u16string& children) {
  return std::u16string(kDeclaration) + u"<" + root + kNamespaces + u">" + children + u"</" + root + u">";
}

std::u16string Decimal(int32_t value) { return lumi::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

// The messenger's own parser and serialiser.
class CShellMessenger::Xml {
 public:
  ~Xml() {
    // Members are destroyed after this body, so library_ still holds the library while the parser
    // and the serialiser are released.
    parser_.Release();
    try {
      // An exception leaving a destructor would end the program, hence the catch around this call.
      if (serializer_) serializer_->release();
    } catch (...) {
    }
  }

  bool Create() {
    // The library must be up before the parser or the DOM registry is used.
    if (FAILED(library_.Acquire()) || FAILED(parser_.Create())) return false;
    try {
      DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
      if (!impl) return false;
      serializer_ = static_cast<DOMImplementationLS*>(impl)->createLSSerializer();
      // Serialize writes the declaration itself, so the serialiser's own is switched off.
      serializer_->getDomConfig()->setParameter(XMLUni::fgDOMXMLDeclaration, false);
      return true;
    } catch (...) {
      return false;
    }
  }

  // The document, owned by the parser until the next parse; null for text
  // that is not well-formed or that names an outside resource.
  DOMDocument* Parse(const void* data, size_t length, const char16_t* encoding) {
    DOMDocument* document = parser_.Parse(data, length, encoding);
    // The parser's flag covers what was asked for during the parse; the search covers what was
    // declared and not asked for.
    if (document && (parser_.AskedForOutsideResource() || NamesOutsideResource(document))) {
      Drop();
      return nullptr;
    }
    return document;
  }

  // The declaration, the root's start tag with the two namespace
  // attributes in the composed order (the serialiser would sort them), the
  // serialiser's text of every child, the end tag.
  bool Serialize(DOMDocument* document, std::u16string* out) {
    try {
      const DOMElement* root = document->getDocumentElement();
      const std::u16string name = root->getTagName();
      *out = kDeclaration;
      *out += u"<" + name;
      // Attributes other than these two are not copied, which is enough for the roots that Compose
      // makes.
      for (const char16_t* attribute : {u"xmlns:xsi", u"xmlns:xsd"}) {
        if (!root->hasAttribute(attribute)) continue;
        *out += std::u16string(u" ") + attribute + u"=\"" + CShellMessenger::XmlEscape(root->getAttribute(attribute)) + u"\"";
      }
      *out += u">";
      // The walk takes text nodes as well as elements, so blanks kept by the parser stay in the
      // file.
      for (DOMNode* child = root->getFirstChild(); child; child = child->getNextSibling()) {
        XMLCh* text = serializer_->writeToString(child);
        // A failure can leave the output half filled; WriteComposed discards it.
        if (!text) return false;
        *out += text;
        // The string came from the XML library's allocator and has to go back through its own
        // release.
        XMLString::release(&text);
      }
      *out += u"</" + name + u">";
      return true;
    } catch (...) {
      return false;
    }
  }

  // A document type that names an outside DTD or declares an outside
  // entity, even one never used.
  static bool NamesOutsideResource(DOMDocument* document) {
    const DOMDocumentType* type = document->getDoctype();
    if (!type) return false;
    auto named = [](const XMLCh* id) { return id && *id; };
    if (named(type->getSystemId()) || named(type->getPublicId())) return true;
    DOMNamedNodeMap* entities = type->getEntities();
    for (XMLSize_t i = 0; entities && i < entities->getLength(); ++i) {
      const auto* entity = static_cast<const DOMEntity*>(entities->item(i));
      // An entity with its text inside the document has neither id and passes; one declared with
      // SYSTEM has a system id and is refused.
      if (named(entity->getSystemId()) || named(entity->getPublicId())) return true;
    }
    return false;
  }

  // Nodes of the document, and views into their text, are invalid after this.
  void Drop() { parser_.Drop(); }

 private:
  // Declared first and so destroyed last, after the parser that depends on it.
  lumi::XmlLibraryRef library_;
  lumi::XmlParser parser_;
  DOMLSSerializer* serializer_ = nullptr;
};

CShellMessenger::CShellMessenger() = default;

CShellMessenger::~CShellMessenger() = default;

// Asking for a folder also makes it. The path is worked out once and cached, but creation is tried
// on each call, so a folder deleted meanwhile comes back if its parent is there. The path is
// returned even when the folder could not be made. A null cache asks for the root itself.
std::string CShellMessenger::Folder(std::string* cache, const char* name) {
  try {
    if (root_.empty()) {
      const std::string local = lumi::KnownFolderPath(lumi::KnownFolder::LocalAppData);
      // Nothing is cached in this case, so the next call looks the folder up again.
      if (local.empty()) return std::string();
      root_ = JoinPath(local, "Ardentis/Palmetry/Orbisto 2.0");
    }
    CreateLastLevel(root_);
    if (!cache) return root_;
    if (cache->empty()) *cache = JoinPath(root_, name);
    if (IsFolder(root_)) CreateLastLevel(*cache);
    return *cache;
  } catch (...) {
    return std::string();
  }
}

std::string CShellMessenger::GetShellRootFolder() { return Folder(nullptr, nullptr); }
std::string CShellMessenger::GetControlsFolder() { return Folder(&controls_, "Controls"); }
std::string CShellMessenger::GetMessagesFolder() { return Folder(&messages_, "Messages"); }
std::string CShellMessenger::GetRequestsFolder() { return Folder(&requests_, "Requests"); }

bool CShellMessenger::EnsureXml() {
  if (xml_) return true;
  try {
    // Stored in xml_ only after Create succeeds, so a failed start is tried again at the next
    // call.
    auto xml = std::make_unique<Xml>();
    if (!xml->Create()) return false;
    xml_ = std::move(xml);
    return true;
  } catch (...) {
    return false;
  }
}

// The match is case-sensitive. Other kinds, empty text among them, go to the general file.
const char* CShellMessenger::MessageFileName(std::u16string_view kind) {
  if (kind == u"Video") return kVideoMessageFileName;
  if (kind == u"Photo") return kPhotoMessageFileName;
  return kGeneralMessageFileName;
}

int CShellMessenger::WriteComposed(const std::string& folder, const char* name, const std::u16string& composed) {
  // The folder is tested first, so no parser is made when there is nowhere to write.
  if (!IsFolder(folder) || !EnsureXml()) return 0;
  // A text that does not parse (an icon or action holding "<" or "&") is
  // not a shell file: nothing is written.
  DOMDocument* document = xml_->Parse(composed.data(), composed.size() * sizeof(char16_t), u"UTF-16LE");
  if (!document) return 0;
  std::u16string text;
  const bool serialized = xml_->Serialize(document, &text);
  // The serialised text is a copy, so the document can go before the file is written.
  xml_->Drop();
  if (!serialized) return 0;
  // The UTF-16 little-endian byte order mark. The units follow as they lie in memory, so this
  // relies on a little-endian machine, as does the encoding name passed to Parse.
  std::string bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
  return ReplaceFile(folder, name, bytes) ? 1 : 0;
}

int CShellMessenger::WriteMessageFile(const char16_t* kind, const char16_t* icon, const char16_t* title,
                                      const char16_t* text) {
  try {
    const std::string folder = GetMessagesFolder();
    if (!IsFolder(folder)) return 0;
    // The expiration is written as UTC text, kExpirationSeconds from now. Null arguments give
    // empty elements.
    const std::u16string children = u"  " + Element(u"Expiration", FormatExpiration(CurrentTime() + kExpirationSeconds)) +
                                     u"  " + Element(u"Icon", Text(icon)) + u"  " +
                                     Element(u"Title", XmlEscape(Text(title))) + u"  " +
                                     Element(u"Text", XmlEscape(Text(text)));
    return WriteComposed(folder, MessageFileName(Text(kind)), Compose(u"Message", children));
  } catch (...) {
    return 0;
  }
}

int CShellMessenger::WriteMediaStatusFile(const char16_t* action, int32_t duration, int32_t progress,
                                          const char16_t* album, const char16_t* artist, const char16_t* song_title,
                                          const char16_t* file_path) {
  try {
    const std::string folder = GetControlsFolder();
    if (!IsFolder(folder)) return 0;
    // Both numbers are written as given, so -1 becomes the text "-1".
    const std::u16string children =
        u"  " + Element(u"Action", Text(action)) + u"  " + Element(u"Duration", Decimal(duration)) + u"  " +
        Element(u"Progress", Decimal(progress)) + u"  " + Element(u"Album", XmlEscape(Text(album))) + u"  " +
        Element(u"Artist", XmlEscape(Text(artist))) + u"  " + Element(u"SongTitle", XmlEscape(Text(song_title))) +
        u"  " + Element(u"FilePath", XmlEscape(Text(file_path)));
    return WriteComposed(folder, kMediaStatusFileName, Compose(u"MediaStatus", children));
  } catch (...) {
    return 0;
  }
}

int CShellMessenger::WriteRequestFile(const char16_t* action) {
  try {
    const std::string folder = GetRequestsFolder();
    if (!IsFolder(folder)) return 0;
    return WriteComposed(folder, kRequestFileName, Compose(u"Request", Element(u"Action", Text(action))));
  } catch (...) {
    return 0;
  }
}

// Fields whose element is absent keep what they held, so callers clear the record first. When an
// element occurs twice, the last one wins.
int CShellMessenger::ReadShellFile(ShellFileRecord* record, const char16_t* kind) {
  if (!record) return 0;
  try {
    if (!EnsureXml()) return 0;
    const std::u16string kind_text = Text(kind);
    // Music is handled apart, because MessageFileName would turn it into the general message file.
    const std::string path = kind_text == u"Music" ? JoinPath(GetControlsFolder(), kControlFileName)
                                                   : JoinPath(GetMessagesFolder(), MessageFileName(kind_text));
    // Set before the read, so the kind is filled in even when the file cannot be read.
    CopyCut(record->kind, kind_text);
    std::string bytes;
    // A FIFO or device in the file's place fails at once.
    if (!lumi::ReadRegularFile(path, kMaxShellFileBytes, &bytes)) return 0;
    // With no encoding given, the parser goes by the file's own byte order mark or declaration.
    // WriteComposed has to name one, as its text has no mark yet.
    DOMDocument* document = xml_->Parse(bytes.data(), bytes.size(), nullptr);
    if (!document) return 0;
    for (DOMNode* node = document->getDocumentElement()->getFirstChild(); node; node = node->getNextSibling()) {
      if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;  // comments, text between elements
      const std::u16string_view name = node->getNodeName();
      // The text belongs to the document, so the views made from it must be copied before Drop.
      const XMLCh* content = node->getTextContent();
      const std::u16string_view value = content ? std::u16string_view(content) : std::u16string_view();
      if (name == u"Action") {
        CopyCut(record->action, value);
      } else if (name == u"Icon") {
        CopyCut(record->icon, value);
      } else if (name == u"Title") {
        CopyCut(record->title, value);
      } else if (name == u"Text") {
        CopyCut(record->text, value);
      } else if (name == u"Expiration") {
        record->expiration = ParseExpiration(std::u16string(value).c_str());
      }
    }
    xml_->Drop();
    return 1;
  } catch (...) {
    // A half-read document is dropped here too, so the parser does not hold it until the next
    // call.
    if (xml_) xml_->Drop();
    return 0;
  }
}

// Hours run from 00 to 11 in both halves of the day, so noon is "00:00:00 PM". The time 50709 is
// 14:05:09 on the first day of 1970 and gives "1/1/1970 02:05:09 PM"; ParseExpiration adds the 12
// back and returns 50709.
std::u16string CShellMessenger::FormatExpiration(int64_t time) {
  const time_t t = static_cast<time_t>(time);
  struct tm utc {};
  // Fails when the year does not fit an int. ParseExpiration reads the empty text as 0.
  if (!gmtime_r(&t, &utc)) return std::u16string();
  char text[96];
  snprintf(text, sizeof text, "%i/%i/%i %02i:%02i:%02i %s", utc.tm_mon + 1, utc.tm_mday, utc.tm_year + 1900,
           utc.tm_hour % 12, utc.tm_min, utc.tm_sec, utc.tm_hour < 12 ? "AM" : "PM");
  return lumi::Utf8ToUtf16(text);
}

namespace {

// Reads what "%d" would: blanks, an optional sign, decimal digits. Values
// beyond nine digits are refused rather than overflowing.
bool ReadNumber(const std::u16string& text, size_t* at, int* value) {
  // The copy runs ahead of the caller's position, so a failure leaves both position and value as
  // they were.
  size_t i = *at;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  // A plus is consumed as well, but only a minus negates.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  const size_t first = i;
  long long number = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    // Tested before a tenth digit is added, so the largest value is 999999999, which fits an int.
    // Leading zeros count as digits.
    if (i - first >= 9) return false;
    number = number * 10 + (text[i++] - u'0');
  }
  // Blanks or a sign without digits are not a number.
  if (i == first) return false;
  *value = static_cast<int>(negative ? -number : number);
  *at = i;
  return true;
}

// Blanks before the character are not skipped: "3/ 5" can be read, because ReadNumber skips them,
// but "3 /5" cannot.
bool ReadLiteral(const std::u16string& text, size_t* at, char16_t c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

}  // namespace

int64_t CShellMessenger::ParseExpiration(const char16_t* text) {
  if (!text) return 0;
  const std::u16string s(text);
  size_t at = 0;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // The tests run left to right and stop at the first misfit. ReadNumber skips the blank between
  // year and hour.
  if (!ReadNumber(s, &at, &month) || !ReadLiteral(s, &at, u'/') || !ReadNumber(s, &at, &day) ||
      !ReadLiteral(s, &at, u'/') || !ReadNumber(s, &at, &year) || !ReadNumber(s, &at, &hour) ||
      !ReadLiteral(s, &at, u':') || !ReadNumber(s, &at, &minute) || !ReadLiteral(s, &at, u':') ||
      !ReadNumber(s, &at, &second)) {
    return 0;
  }
  // The AM/PM word: the next blank-delimited word, at most 15 units read.
  while (at < s.size() && (s[at] == u' ' || (s[at] >= u'\t' && s[at] <= u'\r'))) ++at;
  std::u16string word;
  while (at < s.size() && word.size() < 15 && !(s[at] == u' ' || (s[at] >= u'\t' && s[at] <= u'\r'))) word += s[at++];
  if (word.empty()) return 0;
  // A word other than "AM" counts as the second half of the day: hour 2 with "PM" becomes 14.
  if (word != u"AM") hour += 12;
  struct tm utc {};
  // struct tm counts years from 1900 and months from 0, so 3/5/2024 gives 124, 2 and day 5.
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  // timegm takes the fields as UTC, the reverse of gmtime_r in FormatExpiration. Fields out of
  // range carry over: month 13 becomes January of the next year.
  return static_cast<int64_t>(timegm(&utc));
}

// Goes through the input once, so an ampersand it adds is not escaped again: "a<b" becomes
// "a&lt;b". Text that is already escaped gets escaped a second time, so pass plain text. Quotes
// are covered because Serialize uses the result inside a quoted attribute.
std::u16string CShellMessenger::XmlEscape(std::u16string_view text) {
  std::u16string out;
  // A lower bound; the string grows when characters are replaced.
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      case u'"': out += u"&quot;"; break;
      case u'\'': out += u"&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

int64_t CShellMessenger::CurrentTime() {
  // WriteMessageFile and the expiration check both take their time from here, so a test clock
  // moves the two together.
  lumi::Clock& clock = lumi::CurrentClock();
  // A test clock counts calendar milliseconds from 1970.
  if (&clock != &lumi::SystemClock()) return static_cast<int64_t>(clock.NowMs() / 1000);
  return static_cast<int64_t>(time(nullptr));
}
