// Editing through the player's interface on a real engine: moving clips,
// user data, overlay clips found by handle, the stacking order of template
// clips and how it reaches the live list, removing the selected template
// clip, the mixer's open and the media paths of clip players.
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "player_fixture.h"

namespace player_test {
namespace {

using plm_test::TC;
using plm_test::U;

// One text item: each template clip holds one overlay.
constexpr const char16_t* kOneText =
    u"<TemplateScript><Item type=\"1\" start=\"0\" end=\"1\" option=\"0\"><Text>Hi</Text></Item>"
    u"</TemplateScript>";

CPLMClipInfo TemplateClip(PLMTimecode start, PLMTimecode stop, const char* name) {
  CPLMClipInfo clip = plm_test::Clip(PLM_CLIP_ZUR_TEMPLATE, start, stop, name);
  clip.script = kOneText;
  return clip;
}

class PlayerEditing : public PlayerFixture {
 protected:
  // Master track 0: A (0 to 10 s, id 0) and B (10 to 20 s, id 1). Template
  // track 1, in order and ZINDEX 0 to 4: T0, T1, T2 over 0 to 10 s, T3
  // over 5 to 10 s (ids 2 to 5, all on A) and T4 over 12 to 15 s (id 6,
  // on B). Opened at position 0, where T0, T1 and T2 are live.
  void OpenOverlayProject() {
    const std::string path = WriteProject("overlays.xml", [](CPLMEngine& model) {
      const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
      model.AddClip(m, Primary(TC(0, 0, 0, 0), TC(0, 0, 10, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 10, 0), G(1), "A"), -1);
      model.AddClip(m, Primary(TC(0, 0, 10, 0), TC(0, 0, 20, 0), 1, TC(0, 2, 0, 0), TC(0, 2, 10, 0), G(1), "B"), -1);
      const int32_t t = model.AddTrack(plm_test::Track(PLM_TRACK_ZUR_TEMPLATE, "Titles"));
      model.AddClip(t, TemplateClip(TC(0, 0, 0, 0), TC(0, 0, 10, 0), "T0"), -1);
      model.AddClip(t, TemplateClip(TC(0, 0, 0, 0), TC(0, 0, 10, 0), "T1"), -1);
      model.AddClip(t, TemplateClip(TC(0, 0, 0, 0), TC(0, 0, 10, 0), "T2"), -1);
      model.AddClip(t, TemplateClip(TC(0, 0, 5, 0), TC(0, 0, 10, 0), "T3"), -1);
      model.AddClip(t, TemplateClip(TC(0, 0, 12, 0), TC(0, 0, 15, 0), "T4"), -1);
    });
    ASSERT_EQ(OpenOverBuiltGraph(path), 0);
    ASSERT_EQ(object->prepared_template_clips().size(), 5u);
    ASSERT_EQ(LiveIds(), (std::vector<int64_t>{2, 3, 4}));
  }

  CPLMTemplateClip* Prepared(int64_t id) {
    for (CPLMTemplateClip* clip : object->prepared_template_clips())
      if (clip->ClipId() == id) return clip;
    return nullptr;
  }
  // The handle of the one overlay of template clip `id`.
  int32_t HandleOf(int64_t id) {
    CPLMTemplateClip* clip = Prepared(id);
    EXPECT_NE(clip, nullptr) << id;
    if (!clip || clip->Entries()->empty()) return -1;
    return (*clip->Entries())[0].handle;
  }
  std::vector<int64_t> LiveIds() {
    std::vector<int64_t> ids;
    for (CPLMTemplateClip* clip : object->live_template_clips()) ids.push_back(clip->ClipId());
    return ids;
  }
};

// ---- Slot 12 ----

TEST_F(PlayerEditing, MovingAPrimaryClipCarriesItsTemplateClipsCachedTimes) {
  const std::string path = WriteProject("move.xml", [](CPLMEngine& model) {
    const int32_t m = model.AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
    model.AddClip(m, Primary(TC(0, 0, 0, 0), TC(0, 0, 10, 0), 1, TC(0, 1, 0, 0), TC(0, 1, 10, 0), G(1), "A"), -1);
    model.AddClip(m, Primary(TC(0, 0, 10, 0), TC(0, 0, 20, 0), 1, TC(0, 2, 0, 0), TC(0, 2, 10, 0), G(1), "B"), -1);
    model.AddClip(m, Primary(TC(0, 0, 20, 0), TC(0, 0, 30, 0), 1, TC(0, 3, 0, 0), TC(0, 3, 10, 0), G(1), "C"), -1);
    // 2 s into C.
    model.AddClip(model.AddTrack(plm_test::Track(PLM_TRACK_ZUR_TEMPLATE, "Titles")),
                  TemplateClip(TC(0, 0, 22, 0), TC(0, 0, 25, 0), "T"), -1);
  });
  ASSERT_EQ(OpenOverBuiltGraph(path), 0);
  const struct {
    int32_t track;
    int64_t id;
    int32_t offset;
    HRESULT answer;
  } cases[] = {
      {-1, 2, -2, E_INVALIDARG},
      {0, -1, -2, E_INVALIDARG},
      {1, 3, 0, E_FAIL},   // not a master-track clip
      {0, 0, 3, E_FAIL},   // beyond the last position
      {0, 2, -3, E_FAIL},  // before the first
      {0, 2, -2, S_OK},    // C first: 0 to 10 s, T 2 to 5 s
  };
  for (const auto& c : cases) {
    EXPECT_EQ(player->MoveClip(c.track, c.id, c.offset), c.answer) << c.track << " " << c.id << " " << c.offset;
  }
  PLMClipParams first;
  ASSERT_EQ(player->GetClipAt(0, 0, &first), 0);
  EXPECT_EQ(first.clip_id, 2);
  EXPECT_EQ(first.start, TC(0, 0, 0, 0));
  CPLMTemplateClip* t = object->prepared_template_clips().at(0);
  EXPECT_EQ(t->Start(), TC(0, 0, 2, 0));
  EXPECT_EQ(t->Stop(), TC(0, 0, 5, 0));
}

// ---- Slots 19 and 20 ----

TEST_F(PlayerEditing, UserDataIsCutToItsCountAndCountZeroLeavesNone) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  const struct {
    int32_t track;
    int64_t id;
    const char16_t* text;
    int32_t count;
    HRESULT set_answer;
    int32_t read_count;        // GetClipUserData's count afterwards
    std::u16string read_text;  // what a buffer receives; empty: left as it was
  } cases[] = {
      {0, 1, u"abcdefgh", 6, S_OK, 6, u"abcde"},
      {0, 1, u"xy", 3, S_OK, 3, u"xy"},
      {0, 1, u"xy", 0, S_OK, 0, u""},
      {0, 99, u"xy", 3, E_FAIL, 0, u""},  // no such clip
      {-1, 1, u"xy", 3, E_INVALIDARG, -1, u""},
      {0, -1, u"xy", 3, E_INVALIDARG, -1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.track) + " " + std::to_string(c.id) + " " + std::to_string(c.count));
    EXPECT_EQ(player->SetClipUserData(c.track, c.id, c.text, c.count), c.set_answer);
    int32_t count = -1;
    const HRESULT read = player->GetClipUserData(c.track, c.id, nullptr, &count);
    if (c.read_count < 0) {
      EXPECT_EQ(read, E_INVALIDARG);
      continue;
    }
    ASSERT_EQ(read, S_OK);
    EXPECT_EQ(count, c.read_count);
    std::u16string buffer(16, u'#');
    ASSERT_EQ(player->GetClipUserData(c.track, c.id, buffer.data(), &count), S_OK);
    if (c.read_text.empty()) {
      EXPECT_EQ(buffer, std::u16string(16, u'#'));
    } else {
      EXPECT_EQ(std::u16string(buffer.c_str()), c.read_text);
    }
  }
  // Another clip's data is its own.
  int32_t count = -1;
  ASSERT_EQ(player->GetClipUserData(0, 0, nullptr, &count), S_OK);
  EXPECT_EQ(count, 0);
}

// ---- Slots 17 and 41 ----

TEST_F(PlayerEditing, AnOverlaysHandleLeadsToItsTemplateClipAndThatClipsPrimaryClip) {
  OpenOverlayProject();
  const int32_t t0 = HandleOf(2);
  const int32_t t4 = HandleOf(6);
  ASSERT_NE(t0, t4);

  const struct {
    int32_t handle;
    HRESULT answer;
    int32_t track;  // the outs, -7 when left as they were
    int64_t id;
  } anchors[] = {
      {t4, S_OK, 0, 1},  // T4 lies on B
      {t0, S_OK, 0, 0},  // T0 on A
      {99999, S_OK, -7, -7},
  };
  for (const auto& a : anchors) {
    int32_t track = -7;
    int64_t id = -7;
    EXPECT_EQ(player->FindOverlayClip(a.handle, &track, &id), a.answer) << a.handle;
    EXPECT_EQ(track, a.track) << a.handle;
    EXPECT_EQ(id, a.id) << a.handle;
  }

  PLMClipParams clip{};
  ASSERT_EQ(player->GetOverlayClip(1, t4, &clip), S_OK);
  EXPECT_EQ(clip.clip_id, 6);
  EXPECT_EQ(clip.type, PLM_CLIP_ZUR_TEMPLATE);
  EXPECT_EQ(clip.start, TC(0, 0, 12, 0));
  EXPECT_EQ(clip.stop, TC(0, 0, 15, 0));
  EXPECT_EQ(player->GetOverlayClip(1, 99999, &clip), E_FAIL);
  EXPECT_EQ(player->GetOverlayClip(0, 99999, &clip), E_FAIL);  // not clip 0 (A) either
  EXPECT_EQ(player->GetOverlayClip(0, t4, &clip), E_FAIL);     // the clip is not in that track
  EXPECT_EQ(player->GetOverlayClip(-1, t4, &clip), E_INVALIDARG);
  EXPECT_EQ(player->GetOverlayClip(1, t4, nullptr), E_INVALIDARG);
}

TEST_F(PlayerEditing, WithoutATemplateTrackNoOverlayClipIsFound) {
  ASSERT_EQ(OpenOverBuiltGraph(ThreeClipProject()), 0);
  int32_t track = -7;
  int64_t id = -7;
  EXPECT_EQ(player->FindOverlayClip(1, &track, &id), E_FAIL);
  EXPECT_EQ(track, -7);
  EXPECT_EQ(id, -7);
}

// ---- Slots 49 to 53 and the refresh of the live list ----

TEST_F(PlayerEditing, StackingEditsReorderTheModelAndTheLiveList) {
  OpenOverlayProject();
  enum Op { kForward, kBackward, kFront, kBack, kOrder };
  const struct {
    const char* name;
    Op op;
    int32_t track;
    int64_t id;
    int32_t z;  // kOrder's ZINDEX
    HRESULT answer;
    std::vector<int32_t> orders;  // ZINDEX of T0 to T4 (ids 2 to 6) afterwards
    std::vector<int64_t> live;    // live clip ids, in drawing order
  } rows[] = {
      // Position 0: T3 and T4 do not play, so T2 is on top already.
      {"T2 forward", kForward, 1, 4, 0, S_OK, {0, 1, 2, 3, 4}, {2, 3, 4}},
      {"T0 forward", kForward, 1, 2, 0, S_OK, {1, 0, 2, 3, 4}, {3, 2, 4}},
      {"T2 to back", kBack, 1, 4, 0, S_OK, {2, 1, 0, 3, 4}, {4, 3, 2}},
      {"T0 backward", kBackward, 1, 2, 0, S_OK, {1, 2, 0, 3, 4}, {4, 2, 3}},
      // T3 has not started: the order puts it on screen.
      {"T3 to 1", kOrder, 1, 5, 1, S_OK, {2, 3, 0, 1, 4}, {4, 5, 2, 3}},
      {"T2 to front", kFront, 1, 4, 0, S_OK, {1, 2, 4, 0, 3}, {5, 2, 3, 4}},
      {"unknown clip", kOrder, 1, 99, 0, E_FAIL, {1, 2, 4, 0, 3}, {5, 2, 3, 4}},
      // The model orders a master clip, but it is no template clip.
      {"master clip", kOrder, 0, 0, 0, E_FAIL, {1, 2, 4, 0, 3}, {5, 2, 3, 4}},
  };
  auto run = [this](Op op, int32_t track, int64_t id, int32_t z) {
    switch (op) {
      case kForward:
        return player->BringClipForward(track, id);
      case kBackward:
        return player->SendClipBackward(track, id);
      case kFront:
        return player->BringClipToFront(track, id);
      case kBack:
        return player->SendClipToBack(track, id);
      case kOrder:
        return player->SetClipOrder(track, id, z);
    }
    return E_UNEXPECTED;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(run(row.op, row.track, row.id, row.z), row.answer);
    for (int64_t id = 2; id <= 6; ++id) {
      int32_t order = -1;
      ASSERT_EQ(player->GetClipOrder(1, id, &order), S_OK);
      EXPECT_EQ(order, row.orders[static_cast<size_t>(id - 2)]) << "clip " << id;
      ASSERT_NE(Prepared(id), nullptr);
      EXPECT_EQ(Prepared(id)->ZIndex(), order) << "cached order of clip " << id;
    }
    EXPECT_EQ(LiveIds(), row.live);
  }
  for (Op op : {kForward, kBackward, kFront, kBack, kOrder}) EXPECT_EQ(run(op, -1, 2, 0), E_INVALIDARG) << op;
  // At 13 s no other template clip plays: T4 has no neighbour to pass.
  ASSERT_EQ(player->Seek(TC(0, 0, 13, 0)), S_OK);
  EXPECT_EQ(run(kForward, 1, 6, 0), S_OK);
  EXPECT_EQ(run(kBackward, 1, 6, 0), S_OK);
  for (int64_t id = 2; id <= 6; ++id) {
    int32_t order = -1;
    ASSERT_EQ(player->GetClipOrder(1, id, &order), S_OK);
    EXPECT_EQ(order, rows[5].orders[static_cast<size_t>(id - 2)]) << "clip " << id;
  }
  EXPECT_EQ(object->RefreshClipOrder(1, 99), E_FAIL);
}

// ---- Removing the selected template clip (slot 13) ----

TEST_F(PlayerEditing, RemovingTheSelectedTemplateClipLeavesNoSelection) {
  OpenOverlayProject();
  const int32_t t4 = HandleOf(6);
  int32_t handles[4] = {};
  int32_t count = 4;
  // Removing another clip keeps the selection.
  ASSERT_EQ(player->SelectTemplateClip(1, 6), S_OK);
  ASSERT_EQ(player->RemoveClip(1, 5), S_OK);
  ASSERT_EQ(player->GetOverlays(handles, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(handles[0], t4);

  ASSERT_EQ(player->RemoveClip(1, 6), S_OK);
  EXPECT_EQ(Prepared(6), nullptr);
  count = 4;
  EXPECT_EQ(player->GetOverlays(handles, &count), E_FAIL);
  EXPECT_EQ(player->SetOverlayPosition(t4, 10, 10), E_FAIL);
  EXPECT_EQ(player->RemoveClip(1, 6), E_FAIL);  // gone already
  EXPECT_EQ(player->RemoveClip(-1, 2), E_INVALIDARG);
  EXPECT_EQ(player->RemoveClip(1, -1), E_INVALIDARG);
  // Selecting another clip brings the overlay operations back.
  ASSERT_EQ(player->SelectTemplateClip(1, 2), S_OK);
  count = 4;
  ASSERT_EQ(player->GetOverlays(handles, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(handles[0], HandleOf(2));
}

TEST_F(PlayerEditing, RemovingAPrimaryClipRetimesTheCachedTimesOfTheTemplateClips) {
  OpenOverlayProject();
  ASSERT_EQ(player->RemoveClip(0, 0), S_OK);  // B now lies from 0 to 10 s
  ASSERT_NE(Prepared(6), nullptr);
  EXPECT_EQ(Prepared(6)->Start(), TC(0, 0, 2, 0));
  EXPECT_EQ(Prepared(6)->Stop(), TC(0, 0, 5, 0));
}

// ---- Slot 42 ----

TEST_F(PlayerEditing, TheMixerOpensTheSourceAndItsAnswerIsTheAnswer) {
  std::u16string opened_path;
  HRESULT mixer_answer = S_OK;
  int32_t mixer_opened = 0;
  nav->fake().On<priv::SubstituteAudioMixer::Open>([&](const char16_t* path, int32_t* opened) {
    opened_path = path;
    *opened = mixer_opened;
    return mixer_answer;
  });
  const struct {
    HRESULT answer;
    int32_t opened;
  } cases[] = {{S_OK, 1}, {S_FALSE, 0}, {E_ACCESSDENIED, 0}};
  for (const auto& c : cases) {
    mixer_answer = c.answer;
    mixer_opened = c.opened;
    int32_t opened = -1;
    EXPECT_EQ(player->OpenFilterSource(u"C:\\voice.wav", &opened), c.answer);
    EXPECT_EQ(opened, c.opened);
    EXPECT_EQ(opened_path, u"C:\\voice.wav");
  }
  // No mixer in the graph: the lookup's failure.
  ASSERT_EQ(graph->RemoveFilter(navigator.Get()), S_OK);
  int32_t opened = -1;
  EXPECT_TRUE(FAILED(player->OpenFilterSource(u"C:\\voice.wav", &opened)));
  EXPECT_EQ(opened, -1);
}

// ---- Media paths of clip players ----

TEST_F(PlayerEditing, MediaPathsResolveAgainstTheProjectFolder) {
  // E:\proj holds the project and media\a.mp3; D:\x.mp3 exists as given.
  const std::string proj = lumi::ToNativePath(u"E:\\proj");
  ASSERT_FALSE(proj.empty());
  ASSERT_EQ(mkdir(proj.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((proj + "/media").c_str(), 0700), 0);
  lumi::test::WriteFile(proj + "/media/a.mp3", "a");
  lumi::test::WriteFile(lumi::ToNativePath(u"D:\\x.mp3"), "x");
  auto model = plm_test::NewEngine();
  ASSERT_TRUE(model);
  model->AddTrack(plm_test::Track(PLM_TRACK_MASTER_AUDIOVIDEO, "Main"));
  ASSERT_EQ(model->WriteXml(u"E:\\proj\\p.xml"), 1);
  ASSERT_EQ(OpenOverBuiltGraph("E:\\proj\\p.xml"), 0);
  engine->sourcePath = u"D:\\";

  const struct {
    int32_t type;
    const char16_t* src;
    std::u16string path;
  } cases[] = {
      {1, u"ignored", u"D:\\"},                             // the engine's source
      {3, u"D:\\x.mp3", u"D:\\x.mp3"},                      // exists as given
      {3, u"D:\\media\\a.mp3", u"E:\\proj\\media\\a.mp3"},  // its tail beside the project
      {4, u"D:\\other\\a.mp3", u"E:\\proj\\a.mp3"},         // no such tail: the bare name
      {2, u"\\media\\b.mp3", u"E:\\proj\\media\\b.mp3"},    // rooted: below the folder
      {4, u"c.mp3", u"E:\\proj\\c.mp3"},                    // a bare name, whether or not it exists
      {2, u"", u""},                                        // no source: no clip player
      {5, u"D:\\x.mp3", u""},                               // an overlay clip plays no media
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + lumi::Utf16ToUtf8(c.src));
    CPLMClipInfo clip = plm_test::Clip(c.type, TC(0, 0, 0, 0), TC(0, 0, 5, 0));
    // Only the block of the clip's type counts; the others name a decoy.
    for (char16_t* src : {clip.substitute_av.src, clip.substitute_audio.src, clip.background_audio.src})
      lumi::CopyToField(src, kPLMPathChars, std::u16string(u"D:\\x.mp3"));
    char16_t* own = c.type == 2   ? clip.substitute_av.src
                    : c.type == 3 ? clip.substitute_audio.src
                                  : clip.background_audio.src;
    if (c.type >= 2 && c.type <= 4) lumi::CopyToField(own, kPLMPathChars, std::u16string(c.src));
    EXPECT_EQ(object->ResolveClipPath(clip), c.path);
  }
}

}  // namespace
}  // namespace player_test
