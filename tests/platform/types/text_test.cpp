/*
 * Checks UTF-8 and UTF-16 conversion, ASCII-only case handling and bounded copies into character
 * fields.
 */
#include "types/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Utf8AndUtf16RoundTripIncludingSurrogatePairs) {
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAC";  // a é € 🎬
  const std::u16string utf16 = u"a\u00E9\u20AC\U0001F3AC";
  EXPECT_EQ(lumi::Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(lumi::Utf16ToUtf8(utf16), utf8);
}

TEST(Text, InvalidSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                 // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},         // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
  };
  // Each bad byte yields its own U+FFFD here, so the three bytes ED A0 80 give three.
  for (const auto& c : cases) EXPECT_EQ(lumi::Utf8ToUtf16(c.in), c.out);
  // A lone high surrogate has no UTF-8 form; EF BF BD is U+FFFD.
  EXPECT_EQ(lumi::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Text, CaseFoldingIsAsciiOnly) {
  EXPECT_TRUE(lumi::EqualsNoCase("Software\\Ardentis", "SOFTWARE\\ardentis"));
  EXPECT_FALSE(lumi::EqualsNoCase(u"\u00C9", u"\u00E9"));  // É and é stay distinct
  // Unfolded, 'a' (0x61) would sort after 'A' (0x41) and the sign would flip.
  EXPECT_LT(lumi::CompareNoCase("abc", "ABD"), 0);
  EXPECT_GT(lumi::CompareNoCase(u"abcd", u"ABC"), 0);
  EXPECT_EQ(lumi::AsciiUpper(u"video_ts.ifo"), u"VIDEO_TS.IFO");
}

TEST(Text, CopyToFieldKeepsCapacityLessOneAndTerminates) {
  char16_t field[4] = {u'x', u'x', u'x', u'x'};
  // Capacity 4 holds three characters and the terminator, which the returned count leaves out.
  EXPECT_EQ(lumi::CopyToField(field, 4, u"abcdef"), 3u);
  EXPECT_EQ(std::u16string(field), u"abc");
  char small[1] = {'x'};
  EXPECT_EQ(lumi::CopyToField(small, 1, "abc"), 0u);
  EXPECT_EQ(small[0], '\0');
  // Capacity 0 has no room even for a terminator, so the null field must not be written.
  EXPECT_EQ(lumi::CopyToField(static_cast<char*>(nullptr), 0, "abc"), 0u);
}

}  // namespace
