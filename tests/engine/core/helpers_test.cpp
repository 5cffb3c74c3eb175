/*
 * Checks the engine's small text helpers against fixed tables: file extension to type code, LCID
 * to a packed language code, and GUIDs to and from text. The GUID tests share one reference value
 * and pin down how malformed text is treated, since the reader tolerates stray characters that the
 * recogniser refuses. The printing test also fixes the lifetime of the returned text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/engine_helpers.h"
#include "core/guid_text.h"

namespace {

const GUID kNav = {0x10D5F9E1, 0x0360, 0x11D5, {0x8F, 0x2A, 0x00, 0x80, 0xC8, 0x4E, 0x9C, 0x39}};

// The extension starts at the last dot and its case is ignored, so "a.b.mpg" gives 1. A dot before
// the last slash or backslash belongs to a folder and gives 0, but a drive colon does no harm.
// Unknown extensions, empty text and null give 0 too.
TEST(MediaFileType, ExtensionsOfTheTable) {
  const struct {
    const char16_t* path;
    int32_t code;
  } cases[] = {
      {u"movie.MKV", 119},  {u"clip.m4v", 66},       {u"x.mpeg2", 3},         {u"noext", 0},
      {u"a.b.mpg", 1},      {u"C:\\v\\a.mpeg", 2},   {u"/media/x/b.mp4", 4},  {u"c.264", 5},
      {u"d.H264", 6},       {u"e.m2ts", 7},          {u"f.mov", 8},           {u"g.asf", 16},
      {u"h.wmv", 17},       {u"i.wma", 18},          {u"j.vc1", 19},          {u"k.dvr-ms", 32},
      {u"l.jpg", 48},       {u"m.jpeg", 49},         {u"n.3gp", 64},          {u"o.amr", 65},
      {u"p.bdav", 80},      {u"q.bdmv", 81},         {u"r.kar", 97},          {u"s.mid", 98},
      {u"t.cdg", 99},       {u"u.mp3", 100},         {u"v.avi", 113},         {u"w.tivo", 114},
      {u"x.wtv", 115},      {u"y.ts", 116},          {u"z.mts", 117},         {u"a.m2t", 118},
      {u"b.mka", 120},      {u"c.ogg", 0},           {u"dir.mpg\\file", 0},   {u"dir.mpg/file", 0},
      {u"C:movie.avi", 113}, {u"", 0},
  };
  for (const auto& c : cases) {
    // The path is narrowed character by character only to label a failure, which works because the
    // table is plain ASCII.
    EXPECT_EQ(GetMediaFileType(SysAllocString(c.path)), c.code) << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  }
  EXPECT_EQ(GetMediaFileType(nullptr), 0);
}

// The first letter goes in the high byte: "zh" is 0x7A and 0x68, hence 0x7A68. 0x0404 and 0x0804
// differ only in their sublanguage bits, so both give the same code.
TEST(LcidToIso639, PacksTwoLetters) {
  EXPECT_EQ(LcidToIso639(0x0409), ('e' << 8) | 'n');
  EXPECT_EQ(LcidToIso639(0x0404), 0x7A68);  // "zh" by the fixed rule
  EXPECT_EQ(LcidToIso639(0x0804), 0x7A68);
  EXPECT_EQ(LcidToIso639(0x0411), ('j' << 8) | 'a');
  EXPECT_EQ(LcidToIso639(0x0421), ('i' << 8) | 'n');  // the fixed rule keeps the old code for Indonesian
  EXPECT_EQ(LcidToIso639(0x0407), ('d' << 8) | 'e');
  EXPECT_EQ(LcidToIso639(0x040C), ('f' << 8) | 'r');
  EXPECT_EQ(LcidToIso639(0x007F), 0);
  EXPECT_EQ(LcidToIso639(0x03FE), 0);  // no such language
}

TEST(GuidText, ReadsTheBareLayoutAndSkipsStrayCharacters) {
  GUID g;
  EXPECT_EQ(*GuidFromString(&g, "10d5f9e1-0360-11d5-8f2a-0080c84e9c39"), kNav);
  EXPECT_EQ(*GuidFromString(&g, "10D5F9E1-0360-11D5-8F2A-0080C84E9C39 and more"), kNav);
  // The layout needs 36 characters. One fewer gives GUID_NULL, even though g still held a good
  // value from the call before.
  EXPECT_EQ(*GuidFromString(&g, "10D5F9E1-0360-11D5-8F2A-0080C84E9C3"), GUID_NULL);  // 35 characters
  EXPECT_EQ(*GuidFromString(&g, nullptr), GUID_NULL);
  // A stray character is skipped without shifting: "1x" reads as 1.
  GuidFromString(&g, "0000000x-0000-0000-0000-000000000000");
  EXPECT_EQ(g.Data1, 0u);
  GuidFromString(&g, "1234567x-0000-0000-0000-000000000000");
  EXPECT_EQ(g.Data1, 0x1234567u);
  // With braces the fields are read one character off.
  GuidFromString(&g, "{10D5F9E1-0360-11D5-8F2A-0080C84E9C39}");
  EXPECT_NE(g, kNav);
  EXPECT_EQ(g.Data1, 0x010D5F9Eu);  // characters 0-7 are "{10D5F9E"
  EXPECT_EQ(*GuidFromWideString(&g, u"10D5F9E1-0360-11D5-8F2A-0080C84E9C39"), kNav);
  // 40 characters or more: only the first 39 are looked at.
  EXPECT_EQ(*GuidFromWideString(&g, u"10D5F9E1-0360-11D5-8F2A-0080C84E9C39xxxxxxxxxxxxxxxxxxxxxxxxx"), kNav);
  EXPECT_EQ(*GuidFromWideString(&g, u"10D5F9E1-0360-11D5-8F2A-0080C84E9C3"), GUID_NULL);
  // Other characters count by their UTF-8 bytes: "\u00e9" is two (C3 A9),
  // neither a hex digit.
  GuidFromWideString(&g, u"\u00e910D5F9E1-0360-11D5-8F2A-0080C84E9C39");
  EXPECT_EQ(g.Data1, 0x10D5F9u);  // bytes 0-7: C3 A9 "10D5F9"
  // Length is counted in bytes: 35 ASCII characters plus two for the accented letter make 37, so
  // this text is long enough to be read, unlike the 35-character one above.
  GuidFromWideString(&g, u"10D5F9E1-0360-11D5-8F2A-0080C84E9C3\u00e9");  // 37 bytes
  EXPECT_EQ(g.Data1, 0x10D5F9E1u);
  EXPECT_EQ(g.Data4[7], 0x3);  // bytes 34-35: "3" C3
}

TEST(GuidText, PrintsBracedAndOverwritesItsBuffer) {
  // The text lives in a buffer shared by all calls, so the second call changes what first points
  // to. A caller that needs the text for longer must copy it.
  const char* first = GuidToAnsiString(kNav);
  EXPECT_STREQ(first, "{10D5F9E1-0360-11D5-8F2A-0080C84E9C39}");
  GuidToAnsiString(GUID_NULL);
  EXPECT_STREQ(first, "{00000000-0000-0000-0000-000000000000}");
}

// Needs hyphens in their places and hex digits elsewhere in the first 36 characters, and ignores
// what follows. It is stricter than GuidFromString: the "G" near the end gives 0 here, where the
// reader would skip it.
TEST(GuidText, RecognisesTheLayout) {
  EXPECT_EQ(IsGuidText("10d5f9e1-0360-11d5-8f2a-0080c84e9c39"), 1);
  EXPECT_EQ(IsGuidText("10D5F9E1-0360-11D5-8F2A-0080C84E9C39trailing"), 1);
  EXPECT_EQ(IsGuidText("{10D5F9E1-0360-11D5-8F2A-0080C84E9C39}"), 0);
  EXPECT_EQ(IsGuidText("10D5F9E1-0360-11D5-8F2A-0080C84E9C3"), 0);
  EXPECT_EQ(IsGuidText("10D5F9E1-0360-11D5-8F2A+0080C84E9C39"), 0);
  EXPECT_EQ(IsGuidText("10D5F9E1-0360-11D5-8F2A-0080C84E9CG9"), 0);
  EXPECT_EQ(IsGuidText(nullptr), 0);
}

}  // namespace
