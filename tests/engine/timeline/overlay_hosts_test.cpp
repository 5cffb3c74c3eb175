// The title and picture-in-picture library calls, on recording doubles of
// the two libraries (found through LD_LIBRARY_PATH before the staged
// stand-ins). Each double writes its calls, its loading and its freeing to
// one log file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "fake_template_host.h"
#include "support/test_support.h"
#include "timeline/plm_overlay_manager.h"
#include "timeline/plm_template_clip.h"
#include "timeline_fixtures.h"

using namespace plm_test;

namespace {

// Two kinds of double meet here: the template host is the in-process fake, while the title and
// picture-in-picture libraries are loaded by the manager from the directory in LD_LIBRARY_PATH.
class OverlayHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    log_path = lumi::test::MakeTempDir("doubles") + "/calls.log";
    setenv("PLM_DOUBLE_LOG", log_path.c_str(), 1);
    setenv("LD_LIBRARY_PATH", lumi::test::TestLibDir().c_str(), 1);
    // The normal mode has to be in force at the start; tests that want no host set the variable
    // themselves.
    unsetenv("PLM_DOUBLE_MODE");
    clip = std::make_unique<CPLMTemplateClip>(&library, &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 0, 0, 0, u"pip.png",
                                              3, 2);
    ASSERT_EQ(manager.SetHost(clip->Host(), clip->Entries()), S_OK);
    // The cast holds because the clip's host comes from FakeTemplateLibrary.
    host = static_cast<FakeTemplateHost*>(clip->Host());
    pip = (*clip->Entries())[0].handle;
  }
  void TearDown() override {
    unsetenv("PLM_DOUBLE_LOG");
    unsetenv("PLM_DOUBLE_MODE");
  }
  // Reads the log and deletes it, so each call returns only what was written since the one before.
  // A test that checks several lines has to keep the result.
  std::vector<std::string> Log() {
    std::vector<std::string> lines;
    std::ifstream in(log_path);  // no file: nothing was called
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::remove(log_path.c_str());
    return lines;
  }

  std::string log_path;
  // The library and the manager come before the clip, so they are destroyed after it; the clip was
  // built with pointers to both.
  const PLMTemplateLibrary library = FakeTemplateLibrary();
  CPLMOverlayManager manager;
  std::unique_ptr<CPLMTemplateClip> clip;
  FakeTemplateHost* host = nullptr;
  int32_t pip = 0;
};

using Lines = std::vector<std::string>;
// The values differ so that the log shows where each one goes: 1 to 3 to the first text attribute,
// 4 to the font, 5 and 6 to the item frame, 7 and 8 to the second text attribute.
const PLMTitleStyle kStyle = {{1, 2, 3, 4, 5, 6, 7, 8}};

// Any mode but 1 would do as a contrast to the next test: the host is fetched and released, and
// the library freed, with no drawing in between.
TEST_F(OverlayHosts, ATitleInAnotherModeIsNotDrawn) {
  EXPECT_EQ(manager.DrawTitleText3(nullptr, 2, &kStyle, 160, 120, nullptr, 0, nullptr), E_FAIL);
  EXPECT_EQ(Log(), (Lines{"load title", "get 3", "release", "free title"}));
}

// The order of the log is part of the check: each Get comes before its Set, and the text goes in
// last before drawing. The null text is expected as "A", the null key name as empty brackets, and
// the 9 reaches Draw.
TEST_F(OverlayHosts, ATitleIsPlacedStyledAndDrawn) {
  uint32_t target = 0;
  EXPECT_EQ(manager.DrawTitleText3(&target, 1, &kStyle, 160, 120, nullptr, 9, nullptr), 0x12);
  EXPECT_EQ(Log(), (Lines{"load title", "get 3", "0 AddTextItem", "28 GetTitleFrame",
                          "12 SetTitleFrame 160 120 0.5 0.5", "22 GetTextAttribute1 4", "6 SetTextAttribute1 4 1 2 3",
                          "21 GetFont 4", "5 SetFont 4 4", "27 GetItemFrame 4", "11 SetItemFrame 4 5 6 []",
                          "19 Refresh 4", "23 GetTextAttribute2 4", "7 SetTextAttribute2 4 7 8 8",
                          "3 InsertText 4 0 A", "48 Draw 9", "release", "free title"}));
}

TEST_F(OverlayHosts, AKeyNameAddsTwoTextKeyFrames) {
  const std::string longer(300, 'k');  // cut to 259 characters
  ASSERT_EQ(manager.DrawTitleText3(nullptr, 1, &kStyle, 0, 0, u"Hi", 0, longer.c_str()), 0x12);
  // Read once into a variable, because a second Log() would find the file gone.
  const Lines log = Log();
  const std::string key(259, 'k');
  EXPECT_NE(std::find(log.begin(), log.end(), "50 AddKeyframe 4 0 0 [" + key + "]"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "50 AddKeyframe 4 1 1 [" + key + "]"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "11 SetItemFrame 4 5 6 [" + key + "]"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "3 InsertText 4 0 Hi"), log.end());
}

TEST_F(OverlayHosts, TheSecondTitleEntryDrawsByValue) {
  EXPECT_EQ(manager.DrawTitleText(5), 0x34);
  EXPECT_EQ(Log(), (Lines{"load title", "get 1", "57 SetDrawMode 1", "60 DrawValue 5", "release", "free title"}));
  setenv("PLM_DOUBLE_MODE", "no-host", 1);
  EXPECT_EQ(manager.DrawTitleText(5), E_FAIL);
  // No "release" line: without a host there is nothing to release, but the library is still freed.
  EXPECT_EQ(Log(), (Lines{"load title", "get 1", "free title"}));
  // Without the double, the staged stand-in (which has no second entry)
  // or no library at all: E_FAIL either way, and the double is not met.
  setenv("LD_LIBRARY_PATH", lumi::test::MakeTempDir("no_libraries").c_str(), 1);
  EXPECT_EQ(manager.DrawTitleText(5), E_FAIL);
  EXPECT_EQ(manager.LoadPiPSource(pip, u"2"), E_FAIL);
  EXPECT_TRUE(Log().empty());
}

TEST_F(OverlayHosts, PictureInPictureKeyFramesTakeTheOverlaysSizeAndFlag) {
  // The size and flag planted here are what the key frames must show below; key 200 and centre 0.2
  // come from the source.
  host->Picture(0)->placement = {0.5f, 0.5f, 0.25f, 0.125f, 0, 1, {0, 0, 0}, {0, 0, 0, 0}};
  ASSERT_EQ(manager.LoadPiPSource(pip, u"2"), S_OK);
  const auto& frames = host->Picture(0)->keyframes;
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].first, 200);
  EXPECT_FLOAT_EQ(frames[1].second.centre_x, 0.2f);
  EXPECT_FLOAT_EQ(frames[1].second.width, 0.25f);
  EXPECT_FLOAT_EQ(frames[1].second.height, 0.125f);
  EXPECT_EQ(frames[1].second.flag, 1);
  const Lines log = Log();
  EXPECT_EQ(log.front(), "load pip");
  // Third line from the end: the source is closed before the host is released and the library
  // freed.
  EXPECT_EQ(*(log.end() - 3), "45 Close");
  EXPECT_EQ(log.back(), "free pip");
}

TEST_F(OverlayHosts, KeyFramesAreClearedOnlyOnceTheSourceOpened) {
  // One old key frame, to show which failures leave it in place.
  host->Picture(0)->keyframes.push_back({1, PLMPlacement{}});
  EXPECT_EQ(manager.LoadPiPSource(pip, u"fail"), E_FAIL);
  EXPECT_EQ(host->Picture(0)->keyframes.size(), 1u);
  // A failed open is still followed by Close, release and free.
  EXPECT_EQ(Log(), (Lines{"load pip", "get", "40 Open fail", "45 Close", "release", "free pip"}));
  setenv("PLM_DOUBLE_MODE", "no-host", 1);
  EXPECT_EQ(manager.LoadPiPSource(pip, u"2"), E_FAIL);
  EXPECT_EQ(host->Picture(0)->keyframes.size(), 1u);
  unsetenv("PLM_DOUBLE_MODE");
  EXPECT_EQ(manager.LoadPiPSource(pip, u"0"), S_FALSE);  // no key frames in the source
  // The source opened, so the old frame is gone even though nothing replaced it.
  EXPECT_TRUE(host->Picture(0)->keyframes.empty());
  int32_t picture = 0;
  ASSERT_EQ(manager.AddOverlay(PLM_OVERLAY_PICTURE, 0, &picture), S_OK);
  EXPECT_EQ(manager.LoadPiPSource(picture, u"2"), E_FAIL);  // kind 17 only
  EXPECT_EQ(manager.LoadPiPSource(pip, nullptr), E_INVALIDARG);
}

}  // namespace
