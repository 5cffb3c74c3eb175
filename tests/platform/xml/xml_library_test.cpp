#include <gtest/gtest.h>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "xml/xml.h"

namespace {

// Parses a tiny document; only meaningful while the library is started.
std::u16string RootNameOf(const char* text) {
  xercesc::XercesDOMParser parser;
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text), strlen(text), u"");
  parser.parse(source);
  return parser.getDocument()->getDocumentElement()->getTagName();
}

TEST(XmlLibrary, SharedByCountedUsersAndRestartable) {
  ASSERT_EQ(lumi::XmlLibraryUsers(), 0);
  {
    lumi::XmlLibraryRef first;
    ASSERT_EQ(first.Acquire(), S_OK);
    {
      lumi::XmlLibraryRef second;
      ASSERT_EQ(second.Acquire(), S_OK);
      EXPECT_EQ(lumi::XmlLibraryUsers(), 2);
    }
    // The library outlives the second user: the first still parses.
    EXPECT_EQ(lumi::XmlLibraryUsers(), 1);
    EXPECT_EQ(RootNameOf("<A/>"), u"A");
  }
  EXPECT_EQ(lumi::XmlLibraryUsers(), 0);
  // A later user starts it afresh.
  lumi::XmlLibraryRef again;
  ASSERT_EQ(again.Acquire(), S_OK);
  EXPECT_EQ(RootNameOf("<B x='1'/>"), u"B");
}

TEST(XmlLibrary, FailedStartUpCountsNothing) {
  lumi::SetXmlStartupFailureForTesting(true);
  lumi::XmlLibraryRef ref;
  EXPECT_EQ(ref.Acquire(), E_FAIL);
  EXPECT_FALSE(ref.held());
  EXPECT_EQ(lumi::XmlLibraryUsers(), 0);
  ref.Release();  // nothing held: must not drive the count below zero
  lumi::XmlLibraryShutdown();
  EXPECT_EQ(lumi::XmlLibraryUsers(), 0);
  lumi::SetXmlStartupFailureForTesting(false);
  EXPECT_EQ(ref.Acquire(), S_OK);
  EXPECT_EQ(lumi::XmlLibraryUsers(), 1);
}

TEST(XmlLibrary, FailureOnlyHitsTheFirstUser) {
  lumi::XmlLibraryRef running;
  ASSERT_EQ(running.Acquire(), S_OK);
  lumi::SetXmlStartupFailureForTesting(true);
  lumi::XmlLibraryRef joining;
  EXPECT_EQ(joining.Acquire(), S_OK);  // already started: nothing to fail
  lumi::SetXmlStartupFailureForTesting(false);
  EXPECT_EQ(lumi::XmlLibraryUsers(), 2);
}

}  // namespace
