/*
 * Exercises GUIDs as text, written and parsed with or without braces, and the making of new ones.
 * The text tests share one constant, kPlayer, as the value to format and the value parsing must
 * give back.
 */
#include "types/guid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The last eight bytes print as two groups: the first two as B153, the other six as 00C04F79FAA6.
LUMI_DEFINE_GUID(kPlayer, 0x6BF52A52, 0x394A, 0x11D3, 0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6);

TEST(Guid, FormatsBracedUpperCaseAndBare) {
  EXPECT_EQ(lumi::GuidToString(kPlayer), "{6BF52A52-394A-11D3-B153-00C04F79FAA6}");
  EXPECT_EQ(lumi::GuidToBareString(kPlayer), "6BF52A52-394A-11D3-B153-00C04F79FAA6");
  EXPECT_EQ(lumi::GuidToWString(kPlayer), u"{6BF52A52-394A-11D3-B153-00C04F79FAA6}");
  // In place: exactly the 38 characters, nothing after them.
  char text[40];
  // The filler shows where writing stops: 38 of 40 characters are used, so two # remain and no
  // terminator was added.
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(lumi::PutGuidString(text, kPlayer), text + 38);
  EXPECT_EQ(std::string(text, sizeof text), "{6BF52A52-394A-11D3-B153-00C04F79FAA6}##");
}

TEST(Guid, ParsesEitherFormInAnyCase) {
  for (const char* text : {"{6BF52A52-394A-11D3-B153-00C04F79FAA6}", "6bf52a52-394a-11d3-b153-00c04f79faa6",
                           "{6bf52a52-394A-11d3-B153-00c04f79FAA6}"}) {
    GUID g{};
    ASSERT_TRUE(lumi::GuidFromString(text, g)) << text;
    EXPECT_EQ(g, kPlayer) << text;
  }
  GUID w{};
  ASSERT_TRUE(lumi::GuidFromWString(u"{6BF52A52-394A-11D3-B153-00C04F79FAA6}", w));
  EXPECT_EQ(w, kPlayer);
}

TEST(Guid, RejectsMalformedTextAndLeavesOutputAlone) {
  const char* bad[] = {
      "",
      "{6BF52A52-394A-11D3-B153-00C04F79FAA6",    // missing brace
      "6BF52A52-394A-11D3-B153-00C04F79FAA",      // short
      "{6BF52A52-394A-11D3-B153-00C04F79FAAG}",   // non-hex
      "6BF52A52+394A-11D3-B153-00C04F79FAA6",     // wrong separator
      "(6BF52A52-394A-11D3-B153-00C04F79FAA6)",   // wrong brackets
  };
  for (const char* text : bad) {
    GUID g = kPlayer;
    EXPECT_FALSE(lumi::GuidFromString(text, g)) << text;
    EXPECT_EQ(g, kPlayer) << text;
  }
}

TEST(Guid, NewGuidsAreVersionFourAndDistinct) {
  const GUID a = lumi::NewGuid();
  const GUID b = lumi::NewGuid();
  EXPECT_NE(a, b);
  // The top four bits of Data3 hold the version, 4 for random GUIDs. The top two bits of Data4[0]
  // hold the variant, binary 10, which the mask 0xC0 leaves as 0x80.
  EXPECT_EQ(a.Data3 >> 12, 4);
  EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
}

}  // namespace
