/*
 * Exercises the printf-style formatters with Windows conversions, for UTF-16 output, UTF-8 output
 * and fixed buffers. Two tables pair a formatted result with the text wanted, and the remaining
 * tests cover odd formats and short buffers.
 */
#include "types/format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using lumi::FormatA;
using lumi::FormatW;

TEST(Format, WideConversionsFollowWindowsConventions) {
  const char16_t* title = u"Movie";
  // Wider than 32 bits, so a conversion that dropped the upper half would lose the leading 12.
  const int64_t big = 0x123456789ALL;
  // Some rows need working out. %hd keeps the low 16 bits, so 70000 - 65536 = 4464. A '*' takes
  // its width or precision from the arguments before the value. In %6.2s the text is first cut to
  // xy, then padded to six.
  struct Case {
    std::u16string got;
    std::u16string want;
  } cases[] = {
      {FormatW(u"[%s][%ls][%ws]", title, u"b", u"c"), u"[Movie][b][c]"},
      {FormatW(u"%S|%hs", "narrow", "h\xC3\xA9"), u"narrow|h\u00E9"},
      {FormatW(u"%c%C%hc", u'\u20AC', 'x', 'y'), u"\u20ACxy"},
      {FormatW(u"%I64d %I64u", int64_t{-5000000000}, uint64_t{18446744073709551615ull}),
       u"-5000000000 18446744073709551615"},
      {FormatW(u"%I64X/%I64x/%llx", big, big, big), u"123456789A/123456789a/123456789a"},
      {FormatW(u"%I32d %ld %lu", -7, -8, 0xFFFFFFFFu), u"-7 -8 4294967295"},
      {FormatW(u"%5d|%-5d|%05d|%+d|% d", 42, 42, 42, 42, 42), u"   42|42   |00042|+42| 42"},
      {FormatW(u"%08.3f|%.2e|%g", 3.14159, 12345.678, 0.5), u"0003.142|1.23e+04|0.5"},
      {FormatW(u"%#x %#o %X", 255, 8, 0xBEEFu), u"0xff 010 BEEF"},
      {FormatW(u"%*d|%-*d|%.*s", 4, 7, 3, 7, 2, u"abcdef"), u"   7|7  |ab"},
      {FormatW(u"%6.2s|%-4s|", u"xyz", u"a"), u"    xy|a   |"},
      {FormatW(u"%s %S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
       u"(null) (null)"},
      {FormatW(u"100%% %hd %hu", 70000, 70000), u"100% 4464 4464"},
      {FormatW(u"%02d:%02d:%02d", 1, 2, 30), u"01:02:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, NarrowConversionsTakeUtf16ThroughWsAndCapitalS) {
  // In the last two rows the film character takes four UTF-8 bytes: a precision of 4 fits it and
  // leaves no room for '!', while 3 drops it whole instead of cutting it.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {FormatA("[%ws][%ws] Title name => %ws\n", u"Org", u"ID1", u"Caf\u00E9"),
       "[Org][ID1] Title name => Caf\xC3\xA9\n"},
      {FormatA("%S|%ls|%s|%hs", u"w1", u"w2", "n1", "n2"), "w1|w2|n1|n2"},
      {FormatA("%c%C", 'a', u'\u00E9'), "a\xC3\xA9"},
      {FormatA("_id = '%d' LIMIT %d, %d", 12, 0, 50), "_id = '12' LIMIT 0, 50"},
      {FormatA("%I64d %I64X %lld", int64_t{-1}, uint64_t{0xFEDCBA9876543210ull}, int64_t{1} << 40),
       "-1 FEDCBA9876543210 1099511627776"},
      {FormatA("%-6s|%6s|%.3s", "ab", "cd", "abcdef"), "ab    |    cd|abc"},
      {FormatA("%x %o %u", 0xABCDu, 64u, 3000000000u), "abcd 100 3000000000"},
      {FormatA("%p", reinterpret_cast<void*>(uintptr_t{0x12FF7C})), "000000000012FF7C"},
      {FormatA("%.1f%%", 99.95), "100.0%"},
      {FormatA("%-*s|", -4, "a"), "a   |"},  // negative '*' width means left-aligned
      // Precision counts output units and never splits a character.
      {FormatA("%.4ws", u"\U0001F3AC!"), "\xF0\x9F\x8E\xAC"},
      {FormatA("%.3ws", u"\U0001F3AC!"), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, OddConversionsNeitherCrashNorWrite) {
  int target = 5;
  // %n never writes; its argument is still consumed so %d sees 9.
  EXPECT_EQ(FormatA("a%nb%d", &target, 9), "ab9");
  EXPECT_EQ(target, 5);
  // The unknown conversion takes no argument, so the 3 is still there for %d.
  EXPECT_EQ(FormatA("%q %d", 3), "%q 3");  // unknown conversion shown as written
  EXPECT_EQ(FormatA("end%"), "end%");
  EXPECT_EQ(FormatA(nullptr), "");
}

TEST(Format, BufferVariantsCutToCapacityLessOneAndTerminate) {
  char narrow[8];
  // The full text, abcdef-123, has ten characters; eight bytes hold seven and the terminator. The
  // result is the count written, not the full length that snprintf would give.
  EXPECT_EQ(lumi::FormatToBufferA(narrow, sizeof narrow, "%s-%d", "abcdef", 123), 7u);
  EXPECT_STREQ(narrow, "abcdef-");
  // The buffer still holds the longer text, so this passes only if the terminator follows the 2.
  EXPECT_EQ(lumi::FormatToBufferA(narrow, sizeof narrow, "%d", 42), 2u);
  EXPECT_STREQ(narrow, "42");

  char16_t wide[5] = {u'x', u'x', u'x', u'x', u'x'};
  // Capacity counts char16_t units, not bytes: five leave room for four and the terminator.
  EXPECT_EQ(lumi::FormatToBufferW(wide, 5, u"%ws=%I64X", u"K", uint64_t{0xABCDEF}), 4u);
  EXPECT_EQ(std::u16string(wide), u"K=AB");
  // A capacity of one leaves room for the terminator alone.
  EXPECT_EQ(lumi::FormatToBufferW(wide, 1, u"%d", 5), 0u);
  EXPECT_EQ(wide[0], u'\0');
  EXPECT_EQ(lumi::FormatToBufferW(nullptr, 0, u"%d", 5), 0u);
}

}  // namespace
