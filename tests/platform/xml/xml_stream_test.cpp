// The stream reader against the hardened DOM parser it stands beside, and
// the text writer against the library's serializer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "types/text.h"
#include "xml/xml.h"
#include "xml/xml_text_writer.h"

using namespace xercesc;

namespace {

// Records "<NAME a=v ...>" and "</>" for each element handed on.
class Recorder : public lumi::XmlStreamReader::Handler {
 public:
  void StartElement(const char16_t* name, const lumi::XmlAttributes& attributes) override {
    std::u16string line = u"<" + std::u16string(name);
    for (size_t i = 0; i < attributes.Count(); ++i)
      line += u" " + std::u16string(attributes.Name(i)) + u"=" + attributes.Value(i);
    events += lumi::Utf16ToUtf8(line) + ">";
  }
  void EndElement() override { events += "</>"; }
  std::string events;
};

class XmlStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library.Acquire(), S_OK);
    ASSERT_EQ(reader.Create(), S_OK);
    ASSERT_EQ(parser.Create(), S_OK);
  }
  bool Read(const std::string& text) {
    recorder.events.clear();
    return reader.Read(text.data(), text.size(), &recorder);
  }
  lumi::XmlLibraryRef library;
  lumi::XmlStreamReader reader;
  lumi::XmlParser parser;
  Recorder recorder;
};

TEST_F(XmlStream, HandsOnElementsAndDecodedAttributesInDocumentOrder) {
  ASSERT_TRUE(Read("<?xml version=\"1.0\"?>\n<R v=\"a&amp;b&#xA;c&lt;\"><A x='1' y=\"2\"/>text<B><C/></B></R>"));
  EXPECT_EQ(recorder.events, "<R v=a&b\nc<><A x=1 y=2></><B><C></></></>");
}

// An element in an entity's replacement text sits below an entity reference
// in the parser's document, where no walk of the element tree finds it; the
// reader leaves it out likewise.
TEST_F(XmlStream, ElementsFromEntityTextAreLeftOutAsTheDocumentHidesThem) {
  const std::string text =
      "<!DOCTYPE R [<!ENTITY t \"<T a='1'><U/></T>\"><!ENTITY w \"word\">]><R><A/>&t;<B n=\"&w;\"/>&amp;</R>";
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(recorder.events, "<R><A></><B n=word></></>");
  DOMDocument* document = parser.Parse(text.data(), text.size());
  ASSERT_NE(document, nullptr);
  DOMNode* reference = document->getDocumentElement()->getFirstChild()->getNextSibling();
  ASSERT_EQ(reference->getNodeType(), DOMNode::ENTITY_REFERENCE_NODE);
  EXPECT_EQ(std::u16string(reference->getFirstChild()->getNodeName()), u"T");
}

TEST_F(XmlStream, RefusesWhatTheParserRefuses) {
  std::string laughs = "<!DOCTYPE R [<!ENTITY a \"xxxxxxxxxx\">";
  for (char level = 'b'; level <= 'g'; ++level) {
    laughs += std::string("<!ENTITY ") + level + " \"";
    for (int i = 0; i < 10; ++i) laughs += std::string("&") + static_cast<char>(level - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><R v=\"&g;\"/>";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"unclosed", "<R><A></R>"},
      {"two roots", "<R/><S/>"},
      {"duplicate attribute", "<R a='1' a='2'/>"},
      {"entity expansion past the cap", laughs},
      {"outside entity in a value", "<!DOCTYPE R [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><R a=\"&e;\"/>"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(Read(c.text)) << c.what;
    EXPECT_EQ(parser.Parse(c.text.data(), c.text.size()), nullptr) << c.what;
  }
  // The reader is whole again after a refusal.
  ASSERT_TRUE(Read("<R/>"));
  EXPECT_EQ(recorder.events, "<R></>");
}

// Plain ASCII in an encoding that reads it as itself is widened before the
// library reads it; every other text is read as the library reads it. Both
// must take and decode each text as the document parser does.
TEST_F(XmlStream, ReadsEachEncodingAsTheParserDoes) {
  const struct {
    const char* what;
    std::string text;
    const char* events;  // null: refused
  } cases[] = {
      {"ASCII, UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><R a=\"x y\"><B/></R>",
       "<R a=x y><B></></>"},
      {"ASCII, no declaration", "<R a='x'/>", "<R a=x></>"},
      {"ASCII, Latin-1 declared in lower case", "<?xml version='1.0' encoding = 'iso-8859-1'?><R a=\"x\"/>",
       "<R a=x></>"},
      {"Latin-1 e acute", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R a=\"\xE9\"/>", "<R a=\xC3\xA9></>"},
      {"UTF-8 e acute", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R a=\"\xC3\xA9\"/>", "<R a=\xC3\xA9></>"},
      // The library keeps the single-byte reading it sensed.
      {"ASCII bytes declared UTF-16", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><R/>", "<R></>"},
      {"ASCII bytes declared EBCDIC", "<?xml version=\"1.0\" encoding=\"EBCDIC-CP-US\"?><R/>", nullptr},
      {"a NUL byte", std::string("<R a=\"x\0\"/>", 11), nullptr},
      {"an unclosed declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"><R/>", nullptr},
  };
  for (const auto& c : cases) {
    const bool read = Read(c.text);
    EXPECT_EQ(read, c.events != nullptr) << c.what;
    EXPECT_EQ(parser.Parse(c.text.data(), c.text.size()) != nullptr, c.events != nullptr) << c.what;
    if (read && c.events) {
      EXPECT_EQ(recorder.events, c.events) << c.what;
    }
  }
}

// Every value a handler is handed is a text, never a null pointer: an empty
// attribute and an absent one both read as the empty text, on the widened
// ASCII path and on the library's own decoding alike.
TEST_F(XmlStream, AbsentAndEmptyValuesAreEmptyTexts) {
  class Probe : public lumi::XmlStreamReader::Handler {
   public:
    void StartElement(const char16_t*, const lumi::XmlAttributes& attributes) override {
      std::string line;
      for (size_t i = 0; i < attributes.Count(); ++i) line += Shown(attributes.Value(i)) + ",";
      for (const char16_t* name : {u"e", u"f", u"absent"}) line += Shown(attributes.Value(name)) + ";";
      lines.push_back(line);
    }
    void EndElement() override {}
    static std::string Shown(const char16_t* value) { return value ? "[" + lumi::Utf16ToUtf8(value) + "]" : "null"; }
    std::vector<std::string> lines;
  };
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"ASCII, widened", "<R e=\"\" f=\"x\"><S e=''/></R>"},
      {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><R e=\"\" f=\"x\"><S e=''/><!-- \xC3\xA9 --></R>"},
      {"Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R e=\"\" f=\"x\"><S e=''/><!-- \xE9 --></R>"},
  };
  const std::vector<std::string> expected = {"[],[x],[];[x];[];", "[],[];[];[];"};
  for (const auto& c : cases) {
    Probe probe;
    ASSERT_TRUE(reader.Read(c.text.data(), c.text.size(), &probe)) << c.what;
    EXPECT_EQ(probe.lines, expected) << c.what;
  }
}

TEST_F(XmlStream, FetchesNoOutsideEntityOrDtdButNotesTheAsking) {
  const std::string dir = ::testing::TempDir();
  const std::string outside = dir + "/outside.xml";
  FILE* file = fopen(outside.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("<LEAK/>", file);
  fclose(file);
  const struct {
    const char* what;
    std::string text;
    bool asks;  // an outside DTD is never even looked for
  } cases[] = {
      {"entity", "<!DOCTYPE R [<!ENTITY e SYSTEM \"file://" + outside + "\">]><R>&e;<A/></R>", true},
      {"DTD", "<!DOCTYPE R SYSTEM \"file://" + outside + "\"><R><A/></R>", false},
  };
  for (const auto& c : cases) {
    const bool read = Read(c.text);
    const bool reader_asked = reader.AskedForOutsideResource();
    DOMDocument* document = parser.Parse(c.text.data(), c.text.size());
    EXPECT_EQ(reader_asked, parser.AskedForOutsideResource()) << c.what;
    if (c.asks) {
      EXPECT_TRUE(reader_asked) << c.what;
    }
    // Both take the document alike, and neither has the outside text.
    EXPECT_EQ(read, document != nullptr) << c.what;
    if (read) {
      EXPECT_EQ(recorder.events, "<R><A></></>") << c.what;
    }
    if (document) {
      EXPECT_EQ(document->getElementsByTagName(u"LEAK")->getLength(), 0u) << c.what;
    }
  }
}

std::string Written(std::u16string_view value, bool* ok) {
  std::string out;
  lumi::XmlTextWriter writer(&out);
  writer.Start("E");
  writer.Attribute("V", value);
  writer.End();
  *ok = writer.ok();
  return out;
}

TEST(XmlTextWriter, EscapesAsTheSerializerDoes) {
  const struct {
    std::u16string value;
    std::string text;
  } cases[] = {
      {u"a&b<c>d\"e'f", "a&amp;b&lt;c>d&quot;e'f"},
      {u"\t\n\r ", "&#x9;&#xA;&#xD; "},
      {u"\u00e9\u20ac\U0001F600\u007f\u0080", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\xC2\x80"},
      {std::u16string(u"ab\0cd", 5), "ab"},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(Written(c.value, &ok), "<E V=\"" + c.text + "\"/>");
    EXPECT_TRUE(ok);
  }
  for (const char16_t bad : {u'\x01', u'\x1f', u'\xfffe', u'\xffff', u'\xd800', u'\xdc00'}) {
    bool ok = true;
    Written(std::u16string(u"a") + bad + u"b", &ok);
    EXPECT_FALSE(ok) << static_cast<int>(bad);
  }
  bool ok = true;
  Written(u"a\xd83d", &ok);  // a high surrogate at the end
  EXPECT_FALSE(ok);
}

// Plain runs are copied in blocks: a character that needs an escape, more
// than one byte or fails the writer, at any place of values of every
// length around the block sizes, comes out as it does alone.
TEST(XmlTextWriter, EscapesAtEveryPlaceOfLongValues) {
  const struct {
    char16_t unit;
    const char* text;  // null: the writer fails
  } cases[] = {
      {u'&', "&amp;"},         {u'<', "&lt;"},          {u'"', "&quot;"},        {u'\t', "&#x9;"},
      {u'\x7f', "\x7F"},      {u'>', ">"},             {u'\u00e9', "\xC3\xA9"}, {u'\u8000', "\xE8\x80\x80"},
      {u'\x1f', nullptr},      {u'\xffff', nullptr},
  };
  const std::string letters = "abcdefghijklmnopqrstuvwx";
  for (size_t length = 1; length <= letters.size(); ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const auto& c : cases) {
        std::u16string value(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(length));
        value[at] = c.unit;
        bool ok = false;
        const std::string written = Written(value, &ok);
        EXPECT_EQ(ok, c.text != nullptr) << length << " " << at << " " << static_cast<int>(c.unit);
        if (!c.text) continue;
        const std::string expected = letters.substr(0, at) + c.text + letters.substr(at + 1, length - at - 1);
        EXPECT_EQ(written, "<E V=\"" + expected + "\"/>") << length << " " << at << " " << static_cast<int>(c.unit);
      }
    }
    // A NUL ends the value wherever it stands.
    std::u16string cut(letters.begin(), letters.begin() + static_cast<std::ptrdiff_t>(length));
    cut[length / 2] = u'\0';
    bool ok = false;
    EXPECT_EQ(Written(cut, &ok), "<E V=\"" + letters.substr(0, length / 2) + "\"/>") << length;
    EXPECT_TRUE(ok);
  }
}

TEST(XmlTextWriter, NestsAndClosesEmptyElementsShort) {
  std::string out;
  lumi::XmlTextWriter writer(&out);
  writer.Declaration();
  writer.Start("A");
  writer.AsciiAttribute("N", "1");
  writer.Start("B");
  writer.End();
  writer.Start("C");
  writer.Start("D");
  writer.End();
  writer.End();
  writer.End();
  EXPECT_EQ(out, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><A N=\"1\"><B/><C><D/></C></A>");
}

TEST(XmlTextWriter, AsciiElementsAreWrittenWhole) {
  std::string out;
  lumi::XmlTextWriter writer(&out);
  writer.AsciiElement("TOP", {{"N", "1"}});
  writer.Start("A");
  writer.Reserve(1000);
  writer.AsciiElement("P", {{"NAME", "TITLE"}, {"VALUE", "00:01:02:03"}});
  writer.AsciiElement("Q", {});
  writer.Start("B");
  writer.AsciiElement("P", {{"NAME", ""}, {"VALUE", "a long value past sixteen bytes"}});
  writer.End();
  writer.End();
  EXPECT_EQ(out,
            "<TOP N=\"1\"/><A><P NAME=\"TITLE\" VALUE=\"00:01:02:03\"/><Q/>"
            "<B><P NAME=\"\" VALUE=\"a long value past sixteen bytes\"/></B></A>");
}

// A writer that overwrites uses the string's old text as room and leaves
// exactly its own text, whether the old one was longer or shorter.
TEST(XmlTextWriter, OverwritingLeavesOnlyTheNewText) {
  for (const std::string& old : {std::string(), std::string("<OLD/>"), std::string(100000, 'x')}) {
    std::string out = old;
    {
      lumi::XmlTextWriter writer(&out, lumi::XmlTextWriter::Mode::kOverwrite);
      writer.Start("A");
      writer.Reserve(50000);  // moves the text of a short string
      for (int i = 0; i < 3000; ++i) writer.AsciiElement("P", {{"N", "12345"}});
      writer.End();
      writer.Settle();
      EXPECT_EQ(out.size(), 3u + 3000 * 14 + 4) << old.size();  // <A>, 14 per <P N="12345"/>, </A>
    }
    std::string expected = "<A>";
    for (int i = 0; i < 3000; ++i) expected += "<P N=\"12345\"/>";
    EXPECT_EQ(out, expected + "</A>") << old.size();
  }
  // Once gone, the writer cuts what it did not write, also unsettled.
  std::string out(50, 'x');
  {
    lumi::XmlTextWriter writer(&out, lumi::XmlTextWriter::Mode::kOverwrite);
    writer.Start("B");
    writer.End();
  }
  EXPECT_EQ(out, "<B/>");
}

// The writer stands in for the library's serializer: every character, alone
// between two letters, comes out as the serializer writes it, and fails
// where the serializer fails.
TEST(XmlTextWriter, MatchesTheSerializerForEveryCharacter) {
  lumi::XmlLibraryRef library;
  ASSERT_EQ(library.Acquire(), S_OK);
  class Errors : public DOMErrorHandler {
   public:
    bool handleError(const DOMError& error) override {
      failed = failed || error.getSeverity() != DOMError::DOM_SEVERITY_WARNING;
      return !failed;
    }
    bool failed = false;
  } errors;
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
  DOMLSSerializer* serializer = impl->createLSSerializer();
  serializer->getDomConfig()->setParameter(XMLUni::fgDOMErrorHandler, static_cast<DOMErrorHandler*>(&errors));
  DOMDocument* document = impl->createDocument(nullptr, u"E", nullptr);
  DOMElement* element = document->getDocumentElement();
  const auto serialized = [&](const std::u16string& value, bool* ok) {
    element->setAttribute(u"V", value.c_str());
    MemBufFormatTarget target;
    DOMLSOutput* output = impl->createLSOutput();
    output->setByteStream(&target);
    output->setEncoding(u"UTF-8");
    errors.failed = false;
    try {
      *ok = serializer->write(document, output) && !errors.failed;
    } catch (...) {
      *ok = false;
    }
    output->release();
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
  };
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";
  std::vector<std::u16string> values;
  for (uint32_t c = 1; c <= 0xFFFF; ++c) values.push_back(u"a" + std::u16string(1, static_cast<char16_t>(c)) + u"b");
  values.push_back(u"a\U0001F600b\U00010000\U0010FFFF");
  int mismatches = 0;
  for (const std::u16string& value : values) {
    bool library_ok = false, writer_ok = false;
    const std::string expected = serialized(value, &library_ok);
    const std::string written = Written(value, &writer_ok);
    const bool same = writer_ok == library_ok && (!library_ok || declaration + written == expected);
    if (!same && ++mismatches <= 5) ADD_FAILURE() << "character " << std::hex << static_cast<int>(value[1]);
  }
  EXPECT_EQ(mismatches, 0);
  document->release();
  serializer->release();
}

}  // namespace
