// The public header's codes and data-block rule, and the null adapter pair.
#include <gtest/gtest.h>

#include <cstring>

#include "core/cmmapi.h"
#include "core/media_adapters.h"
#include "core/mmapi.h"
#include "types/hresult.h"

namespace {

// 0xE00D2711 has its top bit set, so as a signed HRESULT it is negative and a plain FAILED() test
// would reject it. MMAPIOpenSucceeded makes an exception for this one code; its neighbour
// 0xE00D2712 still counts as a failure.
TEST(MmapiHeader, OpenResultOfMediaPlayerIsFailureCodeButOpenSucceeded) {
  EXPECT_LT(MMAPI_OPENED_IN_MEDIA_PLAYER, 0);  // FAILED() is true for it
  EXPECT_EQ(static_cast<uint32_t>(MMAPI_OPENED_IN_MEDIA_PLAYER), 0xE00D2711u);
  EXPECT_TRUE(MMAPIOpenSucceeded(MMAPI_OPENED_IN_MEDIA_PLAYER));
  EXPECT_TRUE(MMAPIOpenSucceeded(0));
  EXPECT_TRUE(MMAPIOpenSucceeded(1));
  EXPECT_FALSE(MMAPIOpenSucceeded(static_cast<HRESULT>(0x8004027Au)));
  EXPECT_FALSE(MMAPIOpenSucceeded(static_cast<HRESULT>(0xE00D2712u)));
}

TEST(MmapiHeader, DataBlockSlotsAreEightBytesLittleEndianSignExtended) {
  unsigned char block[24];
  // The fill makes a stray write visible: slot 1 is bytes 8 to 15, so bytes 0 and 16 must keep
  // 0xAB.
  std::memset(block, 0xAB, sizeof block);
  // As 32 bits -2 is 0xFFFFFFFE, stored low byte first as FE FF FF FF; the upper four bytes repeat
  // the sign.
  mmapi_block::SetWord(block, 1, -2);
  const unsigned char expected[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(0, std::memcmp(block + 8, expected, 8));
  EXPECT_EQ(block[0], 0xAB);  // neighbours untouched
  EXPECT_EQ(block[16], 0xAB);
  EXPECT_EQ(mmapi_block::Word(block, 1), -2);

  // Commands 18 and 87: low half in slot 0, high half in slot 1.
  mmapi_block::SetWord(block, 0, static_cast<int32_t>(0x80000001u));
  mmapi_block::SetWord(block, 1, 0x43);
  // Slot 0 holds 0xFFFFFFFF80000001, because its word is negative. Split64 has to use just the low
  // 32 bits of that slot, or the sign bits would cover the 0x43 from slot 1.
  EXPECT_EQ(mmapi_block::Split64(block), 0x0000004380000001ull);

  int target = 0;
  mmapi_block::SetPointer(block, 2, &target);
  EXPECT_EQ(mmapi_block::Pointer(block, 2), &target);
}

TEST(MmapiHeader, MediaTypeCodeListAnswersCountAndCodes) {
  MediaTypeCodeList* list = new MediaTypeCodeList({3, 129});
  EXPECT_EQ(list->Count(), 2);
  EXPECT_EQ(list->At(0), 3);
  EXPECT_EQ(list->At(1), 129);
  // One past the end and a negative index both answer 0 instead of reading outside the list.
  EXPECT_EQ(list->At(2), 0);
  EXPECT_EQ(list->At(-1), 0);
  delete list;  // the client frees it through the virtual destructor
}

TEST(MmapiHeader, DiscKindsMatchTheirMaskBits) {
  using namespace SourceKind;
  // Spelled out bit by bit, so a kind added to or removed from kDiscKinds fails here until this
  // list agrees.
  const SourceKindMask disc = kDvd | kNav2 | kNav3 | kCdg | kNav4 | kPrivate200 | kPrivate400 | kPrivate800 |
                              kPrivate1000 | kBdre | kHdDvd1 | kHdDvd2 | kHdDvd3 | kBdrom | kHdDvd4 | kAvchd;
  EXPECT_EQ(disc, kDiscKinds);
}

TEST(NullAdapterPair, EveryOperationIsNotImplemented) {
  // The slots with no default behaviour; the navigator forwarding and
  // protocols are the adapter tests'.
  CNullMediaControl control(nullptr);
  CNullMediaInfo info(nullptr);
  IMediaControlEx& c = control;
  IMediaInfoEx& i = info;
  DVD_HMSF_TIMECODE tc{};
  // A start value other than 0 shows up a getter that clears its output before refusing.
  ULONG u = 7;
  BOOL b = 0;
  BYTE country[2] = {0, 0};
  LONGLONG ll = 0;
  double rate = 5.0;
  // The calls run while the array is filled, so the checks on u and rate come after each of them.
  const HRESULT results[] = {
      c.ActivateAtPosition({1, 2}), c.Pause(1), c.PlayAtTime(&tc, 5, nullptr), c.PlayForwards(1.0, 5, nullptr),
      c.SeekToTime(0.5, 5, nullptr), control.SetDVDDirectory(u"/x"), control.SeekToPosition64(0x100000005ull, 5, nullptr),
      control.FrameStepForward(), control.FrameStepBackward(), control.SetNavigatorMode(3), control.Stop(),
      control.PlayAtTimeEx(&tc, 5, nullptr), i.GetAllGPRMs(nullptr), i.GetCurrentAudio(&u, &u),
      i.GetCurrentSubpicture(&u, &u, &b), i.GetCurrentPosition(&ll, nullptr), i.GetPlayerParentalLevel(&u, country),
      info.GetRate(&rate), info.Reserved48(nullptr)};
  for (HRESULT hr : results) EXPECT_EQ(hr, E_NOTIMPL);
  EXPECT_EQ(u, 7u);  // nothing written
  EXPECT_EQ(rate, 5.0);
}

}  // namespace
