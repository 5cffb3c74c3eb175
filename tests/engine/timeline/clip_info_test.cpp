/*
 * Checks how a clip's data crosses between CPLMClipInfo and the flat PLMClipParams, and how it
 * moves from one clip to another. ToParams and FromParams are fed stale or unterminated input to
 * show what they drop or repair. Assignment and copy construction are told apart, because they
 * treat live pointers differently. Reset and the user data buffer are tried at their edges, such
 * as a size of zero or below.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "timeline/plm_clip_info.h"
#include "timeline_fixtures.h"

using namespace plm_test;

namespace {

// A made-up address: it may be compared but not followed.
IPLMTemplateHost* FakeHost() { return reinterpret_cast<IPLMTemplateHost*>(0x1000); }

TEST(ClipInfo, ToParamsCarriesOnlyTheBlockOfTheType) {
  CPLMClipInfo overlay = Clip(PLM_CLIP_ZUR_PICTURE, TC(0, 0, 1, 0), TC(0, 0, 2, 0), "pic");
  overlay.clip_id = 9;
  overlay.z_index = 4;
  overlay.script = u"<s/>";
  overlay.substitute_av.fade_in = 1;  // a stale block of another type
  ASSERT_TRUE(overlay.SetUserData(u"abc", 4));
  const PLMClipParams params = CPLMClipInfo::ToParams(overlay);
  EXPECT_EQ(params.clip_id, 9);
  EXPECT_EQ(params.type, PLM_CLIP_ZUR_PICTURE);
  EXPECT_EQ(std::u16string(params.name), u"pic");
  EXPECT_EQ(params.start, TC(0, 0, 1, 0));
  EXPECT_EQ(params.stop, TC(0, 0, 2, 0));
  PLMClipParams zero;
  std::memset(&zero, 0, sizeof zero);
  // Compares bytes from the first type block to the end of the struct, so the stale fade_in of 1
  // set above would show here.
  EXPECT_EQ(std::memcmp(&params.primary, &zero.primary, sizeof(PLMClipParams) - offsetof(PLMClipParams, primary)), 0);
}

TEST(ClipInfo, FromParamsStartsWithoutIdOrOrder) {
  PLMClipParams params;
  std::memset(&params, 0, sizeof params);
  params.clip_id = 7;
  params.type = PLM_CLIP_SUBSTITUTE_AUDIO;
  params.substitute_audio.delay_start = 500;
  params.substitute_audio.volume = 0.5;
  for (char16_t& c : params.substitute_audio.src) c = u'x';  // no terminator from the client
  const CPLMClipInfo clip = CPLMClipInfo::FromParams(params);
  EXPECT_EQ(clip.clip_id, 0);
  EXPECT_EQ(clip.z_index, -1);
  EXPECT_EQ(clip.substitute_audio.delay_start, 500);
  EXPECT_EQ(clip.substitute_audio.volume, 0.5);
  // The source array was full of x, so this zero was put there by FromParams at the cost of the
  // last character.
  EXPECT_EQ(clip.substitute_audio.src[kPLMPathChars - 1], u'\0');
  EXPECT_FALSE(clip.HasUserData());
}

TEST(ClipInfo, AssigningAPrimaryClipOverAnOverlayClipDropsScriptAndLivePointers) {
  CPLMClipInfo target = Clip(PLM_CLIP_ZUR_TEMPLATE, 0, 0);
  target.script = u"old";
  target.template_host = FakeHost();
  CPLMClipInfo primary = Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, 0, TC(0, 0, 5, 0));
  primary.template_host = FakeHost();  // not an overlay clip: does not travel by assignment
  target = primary;
  EXPECT_EQ(target.type, PLM_CLIP_PRIMARY_AUDIOVIDEO);
  EXPECT_TRUE(target.script.empty());
  EXPECT_EQ(target.template_host, nullptr);
  // Copy construction takes the pointers whatever the type.
  const CPLMClipInfo copy(primary);
  EXPECT_EQ(copy.template_host, FakeHost());
}

TEST(ClipInfo, AnEmptyScriptDoesNotOverwriteByAssignmentButResetEmptiesIt) {
  CPLMClipInfo target = Clip(PLM_CLIP_ZUR_TITLE, 0, 0);
  target.script = u"kept?";
  CPLMClipInfo empty = Clip(PLM_CLIP_ZUR_TITLE, 0, 0);
  target = empty;  // Reset(0) empties the old overlay script first
  EXPECT_TRUE(target.script.empty());
  CPLMClipInfo plain = Clip(PLM_CLIP_BACKGROUND_AUDIO, TC(0, 0, 1, 0), TC(0, 0, 2, 0));
  plain.Reset(PLM_CLIP_BACKGROUND_AUDIO);
  EXPECT_EQ(plain.start, TC(0, 0, 1, 0));  // times survive a reset
}

TEST(ClipInfo, UserDataIsCutToItsBufferAndNegativeSizesAreRefused) {
  CPLMClipInfo clip;
  ASSERT_TRUE(clip.SetUserData(u"abcdef", 4));
  EXPECT_EQ(clip.UserDataSize(), 4);
  // The size of 4 counts the terminator, so three of the six characters remain.
  EXPECT_EQ(clip.UserDataText(), u"abc");
  EXPECT_FALSE(clip.SetUserData(u"abc", -1));
  // The refused call left the earlier text in place; a size of 0, by contrast, succeeds and clears
  // it.
  EXPECT_EQ(clip.UserDataText(), u"abc");
  ASSERT_TRUE(clip.SetUserData(u"abc", 0));
  EXPECT_FALSE(clip.HasUserData());
}

}  // namespace
