/*
 * Exercises the BSTR calls and their owning wrapper lumi::BStr: lengths, embedded nulls, null
 * input and moves.
 */
#include "types/bstr.h"

#include <gtest/gtest.h>

namespace {

TEST(Bstr, CarriesByteLengthAndTerminator) {
  BSTR b = SysAllocString(u"disc");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  // Four UTF-16 units of two bytes each; the terminator is not counted.
  EXPECT_EQ(SysStringByteLen(b), 8u);
  EXPECT_EQ(b[4], 0);
  SysFreeString(b);
}

TEST(Bstr, KeepsEmbeddedNulsAndHandlesNull) {
  // The explicit length carries the text past its inner null.
  BSTR b = SysAllocStringLen(u"a\0b", 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(b[2], u'b');
  SysFreeString(b);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, OwnerFreesAndMoves) {
  lumi::BStr a(std::u16string(u"title"));
  lumi::BStr b(std::move(a));
  EXPECT_EQ(a.Get(), nullptr);
  EXPECT_EQ(b.Str(), u"title");
  *b.Out() = SysAllocString(u"x");
  EXPECT_EQ(b.Length(), 1u);
}

}  // namespace
