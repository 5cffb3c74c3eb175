// Template clips and the overlay manager over the recording template host.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "fake_template_host.h"
#include "imaging/imaging.h"
#include "picture_fixtures.h"
#include "support/test_support.h"
#include "timeline/plm_overlay_manager.h"
#include "timeline/plm_template_clip.h"
#include "timeline_fixtures.h"

using namespace plm_test;

namespace {

// Valid only for clips built with FakeTemplateLibrary, whose hosts are of this class.
FakeTemplateHost* FakeOf(const CPLMTemplateClip& clip) { return static_cast<FakeTemplateHost*>(clip.Host()); }

// A template clip of `script` on a 3:2 canvas (pixel aspect factor 1),
// selected in a fresh manager.
class Overlays : public ::testing::Test {
 protected:
  // May be called again within a test. The new clip is built before the old one is destroyed,
  // SetHost then points the manager at the new one, and handles and host pointers taken earlier
  // must not be used any more. Handles keep counting up, since the manager stays the same.
  void Open(const std::string& script, int32_t ax = 3, int32_t ay = 2) {
    clip = std::make_unique<CPLMTemplateClip>(&library, &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 0, TC(0, 0, 10, 0),
                                              TC(0, 0, 20, 0), U(script), ax, ay);
    ASSERT_NE(clip->Host(), nullptr);
    ASSERT_EQ(manager.SetHost(clip->Host(), clip->Entries()), S_OK);
    host = FakeOf(*clip);
  }
  // Uses EXPECT because the ASSERT macros return without a value and so cannot stand in a function
  // that returns one. A failed add gives 0.
  int32_t Add(int32_t kind) {
    int32_t handle = 0;
    EXPECT_EQ(manager.AddOverlay(kind, 0, &handle), S_OK);
    return handle;
  }
  // The z orders in list order, so {1, 0, 2} means that the first entry lies above the second.
  std::vector<int32_t> Orders() {
    std::vector<int32_t> out;
    for (const PLMOverlayEntry& e : *clip->Entries()) out.push_back(e.z_order);
    return out;
  }

  // The library and manager are declared before the clip, so they outlive it.
  const PLMTemplateLibrary library = FakeTemplateLibrary();
  CPLMOverlayManager manager;
  std::unique_ptr<CPLMTemplateClip> clip;
  FakeTemplateHost* host = nullptr;
};

// The "X:" item is loaded by the host but gives no overlay, so there are two entries for three
// items. Handles start from 1 in item order.
TEST(TemplateClip, ItemsOfTypesOneTwoThreeBecomeTextAndPictureInPictureOverlays) {
  const PLMTemplateLibrary library = FakeTemplateLibrary();
  CPLMOverlayManager manager;
  {
    // The inner block ends the clip's life before the final check of the live host count.
    CPLMTemplateClip clip(&library, &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 3, TC(0, 0, 1, 0), TC(0, 0, 2, 0),
                          u"T:hello|a.png|X:other", 16, 9);
    const PLMOverlayList& e = *clip.Entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, PLM_OVERLAY_TEXT);
    EXPECT_EQ(e[0].z_order, 0);
    EXPECT_EQ(e[0].handle, 1);
    EXPECT_EQ(e[1].kind, PLM_OVERLAY_PIP);
    EXPECT_EQ(e[1].z_order, 1);
    EXPECT_EQ(e[1].handle, 2);
    EXPECT_EQ(e[1].associated_clip_id, 0);
    const PLMCanvas& c = FakeOf(clip)->canvas;
    // The fake's canvas starts as 1 to 9. Only its 7 and 8 are still there, so the player has to
    // read the canvas and change it, not write a fresh one.
    const int32_t want[9] = {720, 480, 0, 16, 9, 1, 7, 8, 0};
    EXPECT_EQ(std::vector<int32_t>(c.values, c.values + 9), std::vector<int32_t>(want, want + 9));
    EXPECT_EQ(FakeOf(clip)->Calls("LoadScript"), 1u);
    EXPECT_EQ(LiveFakeHosts(), 1);
  }
  EXPECT_EQ(LiveFakeHosts(), 0);  // released once, through the library's export
}

TEST(TemplateClip, WithoutLibraryOrHostThereIsNothing) {
  CPLMOverlayManager manager;
  CPLMTemplateClip none(nullptr, &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 0, 0, 0, u"a.png", 16, 9);
  EXPECT_EQ(none.Host(), nullptr);
  EXPECT_TRUE(none.Entries()->empty());
  // A lambda without captures converts to the plain function pointer the library record needs.
  // This library loads but has no host to give.
  const PLMTemplateLibrary no_host = {[](int32_t) -> IPLMTemplateHost* { return nullptr; }, &ReleaseFakeTemplateHost};
  CPLMTemplateClip empty(&no_host, &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 0, 0, 0, u"a.png", 16, 9);
  EXPECT_EQ(empty.Host(), nullptr);
  EXPECT_TRUE(empty.Entries()->empty());
  // The first handle is still free, so neither clip took one for its script's picture.
  EXPECT_EQ(manager.NewHandle(), 1);  // no handle was taken
}

TEST_F(Overlays, RemovingZOrderOneOfFourMovesTheLaterOnesDown) {
  Open("a.png|b.png|c.png|d.png");
  const int32_t second = (*clip->Entries())[1].handle;
  // Registered by hand under clip id 7, so that the lookup after the removal shows the handle was
  // dropped.
  manager.RegisterHandles(*clip->Entries(), 7);
  ASSERT_EQ(manager.RemoveOverlay(second), S_OK);
  // The entries that had 2 and 3 now have 1 and 2, which keeps the z orders equal to the host's
  // indexes after its own erase.
  EXPECT_EQ(Orders(), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(host->Calls("RemoveItem 1"), 1u);
  EXPECT_FALSE(manager.FindHandleClip(second, nullptr));
  EXPECT_EQ(manager.RemoveOverlay(second), E_FAIL);  // gone
}

TEST_F(Overlays, AFailingHostRemovalChangesNothing) {
  Open("a.png|b.png");
  manager.RegisterHandles(*clip->Entries(), 7);
  // The fake logs the call and answers this code without erasing, so what changes afterwards could
  // only be the manager's own bookkeeping.
  host->remove_answer = E_ACCESSDENIED;
  const int32_t first = (*clip->Entries())[0].handle;
  EXPECT_EQ(manager.RemoveOverlay(first), E_ACCESSDENIED);
  EXPECT_EQ(clip->Entries()->size(), 2u);
  EXPECT_EQ(Orders(), (std::vector<int32_t>{0, 1}));
  int64_t owner = 0;
  EXPECT_TRUE(manager.FindHandleClip(first, &owner));
  // The handle still leads to clip 7: the registration may be dropped only after the host has
  // removed the item.
  EXPECT_EQ(owner, 7);
}

TEST_F(Overlays, HandlesBelongToEachManagerAndAreNotReused) {
  // An empty script has no items, so no handle is taken and the first added overlay gets 1.
  Open("");
  const int32_t first = Add(PLM_OVERLAY_PICTURE);
  EXPECT_EQ(first, 1);
  ASSERT_EQ(manager.RemoveOverlay(first), S_OK);
  // The removed handle 1 does not come back, so a caller that still holds it cannot reach another
  // overlay by mistake.
  EXPECT_EQ(Add(PLM_OVERLAY_PICTURE), 2);
  // A second player's manager starts from 1 again: handles are per player.
  CPLMOverlayManager other;
  EXPECT_EQ(other.NewHandle(), 1);
  EXPECT_EQ(manager.NewHandle(), 3);
}

// Text and picture kinds each get a host item. A kind the manager does not know gets an entry
// alone, so there are four entries but three host items.
TEST_F(Overlays, AddedOverlaysGetHostItemsByKind) {
  Open("a.png");
  const int32_t text = Add(PLM_OVERLAY_TEXT);
  const int32_t picture = Add(PLM_OVERLAY_PICTURE);
  const int32_t odd = Add(5);
  const PLMOverlayList& e = *clip->Entries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[1].z_order, 1);
  EXPECT_EQ(e[2].z_order, 2);
  EXPECT_EQ(e[3].z_order, 0);  // kind 5: no host item
  EXPECT_EQ(e[3].kind, 5);
  EXPECT_EQ(host->Count(), 3u);
  EXPECT_EQ(host->Calls("Initialize"), 1u);
  // Host index 2 is the added picture, after a.png and the text.
  EXPECT_EQ(host->Picture(2)->setting.second, 2);
  // Starts at -1 so that the expected 0 must have been written by the lookup.
  int64_t owner = -1;
  for (int32_t h : {text, picture, odd}) {
    EXPECT_TRUE(manager.FindHandleClip(h, &owner));
    EXPECT_EQ(owner, 0);  // the selected clip id of a manager given a host directly
  }
  std::vector<int32_t> handles;
  ASSERT_EQ(manager.GetOverlayHandles(&handles), S_OK);
  EXPECT_EQ(handles, (std::vector<int32_t>{e[0].handle, text, picture, odd}));
  int32_t count = 0;
  EXPECT_EQ(manager.GetOverlays(nullptr, &count), S_OK);  // slot 48 without array: count only
  EXPECT_EQ(count, 4);
  manager.ClearHandles();
  EXPECT_FALSE(manager.FindHandleClip(text, nullptr));
}

TEST_F(Overlays, WithoutSelectionEveryOperationFailsAndLocksStayPaired) {
  Open("a.png|T:ab");
  const int32_t h = (*clip->Entries())[0].handle;
  // Only the selection is dropped; the clip and its host live on, which the item count at the end
  // confirms.
  manager.ClearHost();
  int32_t out = 0;
  POINT p = {};
  std::vector<int32_t> handles;
  EXPECT_EQ(manager.AddOverlay(1, 0, &out), E_FAIL);
  EXPECT_EQ(manager.RemoveOverlay(h), E_FAIL);
  EXPECT_EQ(manager.GetOverlayHandles(&handles), E_FAIL);
  EXPECT_EQ(manager.LoadScript(u"a.png"), E_FAIL);
  EXPECT_EQ(manager.GetOverlays(nullptr, &out), E_FAIL);
  EXPECT_EQ(manager.SetOverlayPosition(h, 1, 1), E_FAIL);
  EXPECT_EQ(manager.GetOverlayBounds(h, &p, &p, &p, &p), E_FAIL);
  EXPECT_EQ(manager.GetOverlayOrder(h, &out), E_FAIL);
  EXPECT_EQ(manager.InsertTextLine(h, 0), E_FAIL);
  EXPECT_EQ(manager.FindOverlay(h), -1);
  EXPECT_EQ(manager.Lock(), E_FAIL);
  EXPECT_EQ(manager.Unlock(), E_FAIL);
  // The lock was left: another thread takes it at once.
  std::thread other([&] { EXPECT_EQ(manager.Lock(), E_FAIL), manager.Unlock(); });
  // A std::thread must be joined before it is destroyed, or the program is terminated.
  other.join();
  EXPECT_EQ(host->Count(), 2u);
}


// On this canvas 720 x 480 pixels map to 0 to 1 on both axes, and the host holds a centre where
// the caller gives a top left corner.
TEST_F(Overlays, PicturePlacementConvertsPixelsOnAThreeByTwoCanvas) {
  Open("a.png");
  const int32_t h = (*clip->Entries())[0].handle;
  // The size goes first because the centre depends on it: the left edge 360 plus half of 180 is
  // 450, and 450 / 720 is 0.625; down the picture, 240 plus 60 is 300, and 300 / 480 is 0.625 too.
  ASSERT_EQ(manager.SetOverlaySize(h, 180, 120), S_OK);
  ASSERT_EQ(manager.SetOverlayPosition(h, 360, 240), S_OK);
  const PLMPlacement& p = host->Picture(0)->placement;
  EXPECT_FLOAT_EQ(p.centre_x, 0.625f);
  EXPECT_FLOAT_EQ(p.centre_y, 0.625f);
  EXPECT_FLOAT_EQ(p.width, 0.25f);
  EXPECT_FLOAT_EQ(p.height, 0.25f);
  int32_t x = 0, y = 0;
  ASSERT_EQ(manager.GetOverlayPosition(h, &x, &y), S_OK);
  EXPECT_EQ(x, 360);
  EXPECT_EQ(y, 240);
  ASSERT_EQ(manager.GetOverlaySize(h, &x, &y), S_OK);
  EXPECT_EQ(x, 180);
  EXPECT_EQ(y, 120);
  POINT q[4];
  ASSERT_EQ(manager.GetOverlayBounds(h, &q[0], &q[1], &q[2], &q[3]), S_OK);
  // Top left, top right, bottom right, bottom left.
  const LONG want[4][2] = {{360, 240}, {540, 240}, {540, 360}, {360, 360}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].x, want[i][0]) << i;
    EXPECT_EQ(q[i].y, want[i][1]) << i;
  }
  // Turned by 90 degrees about its centre (450, 300), y downwards: the top
  // left corner (-90, -60) from the centre goes to (+60, -90).
  ASSERT_EQ(manager.SetOverlayRotation(h, 90), S_OK);
  ASSERT_EQ(manager.GetOverlayBounds(h, &q[0], &q[1], &q[2], &q[3]), S_OK);
  EXPECT_EQ(q[0].x, 510);
  EXPECT_EQ(q[0].y, 210);
  // The bottom right corner, (+90, +60) from the centre, goes to (-60, +90), which is (390, 390).
  EXPECT_EQ(q[2].x, 390);
  EXPECT_EQ(q[2].y, 390);
  int32_t degrees = 0;
  ASSERT_EQ(manager.GetOverlayRotation(h, &degrees), S_OK);
  EXPECT_EQ(degrees, 90);
}

TEST_F(Overlays, TextFramePositionRoundTripsThroughTheSmallFrame) {
  Open("T:ab");
  const int32_t h = (*clip->Entries())[0].handle;
  ASSERT_EQ(manager.SetOverlayPosition(h, 90, 60), S_OK);
  // A text position is kept in a smaller frame: 90 x 320 / 720 is 40, and 60 x 240 / 480 is 30.
  EXPECT_FLOAT_EQ(host->Text(0)->frame.x, 40.0f);
  EXPECT_FLOAT_EQ(host->Text(0)->frame.y, 30.0f);
  EXPECT_EQ(host->Calls("Refresh"), 1u);
  int32_t x = 0, y = 0;
  ASSERT_EQ(manager.GetOverlayPosition(h, &x, &y), S_OK);
  // Must come from the stored frame and not from the box, since the fake's box still begins at (0,
  // 0).
  EXPECT_EQ(x, 90);
  EXPECT_EQ(y, 60);
  ASSERT_EQ(manager.GetOverlaySize(h, &x, &y), S_OK);  // the box's width and height
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 50);
}

// Giving corners changes how the picture is described: its corners can then be read back, but
// bounds and hit tests no longer apply to it. Picture-in-picture overlays do not offer corners at
// all.
TEST_F(Overlays, CornersSwitchAPictureToCornerMode) {
  Open("");
  const int32_t picture = Add(PLM_OVERLAY_PICTURE);
  const int32_t pip = Add(PLM_OVERLAY_PIP);
  ASSERT_EQ(manager.SetOverlayCorners(picture, 0, 0, 180, 0, 180, 120, 0, 120), S_OK);
  const PLMCornerRecord& c = host->Picture(0)->corners;
  // The centre of the quad: (90, 60) in pixels is 90 / 720 and 60 / 480, both 0.125. The corner
  // values are offsets from it, so the top left is -0.125 on both axes.
  EXPECT_FLOAT_EQ(c.values[9], 0.125f);
  EXPECT_FLOAT_EQ(c.values[10], 0.125f);
  EXPECT_FLOAT_EQ(c.values[0], -0.125f);
  EXPECT_FLOAT_EQ(c.values[1], -0.125f);
  EXPECT_EQ(host->Picture(0)->setting.first, 1);
  POINT q[4];
  ASSERT_EQ(manager.GetOverlayCorners(picture, &q[0], &q[1], &q[2], &q[3]), S_OK);
  const LONG want[4][2] = {{0, 0}, {180, 0}, {180, 120}, {0, 120}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].x, want[i][0]) << i;
    EXPECT_EQ(q[i].y, want[i][1]) << i;
  }
  EXPECT_EQ(manager.GetOverlayBounds(picture, &q[0], &q[1], &q[2], &q[3]), E_FAIL);
  std::vector<int32_t> hits;
  int32_t top = 0;
  // The point is the middle of the quad, so only the corner mode can keep it from being a hit.
  manager.HitTestOverlays(90, 60, PLM_OVERLAY_PICTURE, &hits, &top);
  EXPECT_TRUE(hits.empty());
  EXPECT_EQ(manager.SetOverlayCorners(pip, 0, 0, 1, 0, 1, 1, 0, 1), E_NOTIMPL);
  EXPECT_EQ(manager.GetOverlayCorners(pip, &q[0], &q[1], &q[2], &q[3]), E_NOTIMPL);
}

// The limit of ten pixels holds for picture-in-picture and text overlays. For text it is tested
// before the kind is refused, so 9 gives E_INVALIDARG while 90 gives E_FAIL.
TEST_F(Overlays, SizesBelowTenPixelsAreRefusedExceptForPictures) {
  Open("T:ab");
  const int32_t text = (*clip->Entries())[0].handle;
  const int32_t pip = Add(PLM_OVERLAY_PIP);
  const int32_t picture = Add(PLM_OVERLAY_PICTURE);
  EXPECT_EQ(manager.SetOverlaySize(pip, 9, 100), E_INVALIDARG);
  // The refused size must not reach the host, whose placement is still zero.
  EXPECT_EQ(host->Picture(1)->placement.width, 0.0f);
  EXPECT_EQ(manager.SetOverlaySize(picture, 9, 100), S_OK);
  EXPECT_FLOAT_EQ(host->Picture(2)->placement.width, 9.0f / 720.0f);
  EXPECT_EQ(manager.SetOverlaySize(text, 9, 100), E_INVALIDARG);
  EXPECT_EQ(manager.SetOverlaySize(text, 90, 100), E_FAIL);
}

// Reading a size divides by the first aspect term and setting one by the second, so each zero
// breaks its own direction, for key frames as well as for the overlay.
TEST_F(Overlays, AZeroAspectTermFailsWhereItDivides) {
  Open("a.png", 0, 2);
  const int32_t h = (*clip->Entries())[0].handle;
  int32_t w = -1, ht = -1;
  EXPECT_EQ(manager.GetOverlaySize(h, &w, &ht), E_FAIL);
  // The outputs keep the caller's values on failure.
  EXPECT_EQ(w, -1);
  PLMKeyframe k = {};
  int32_t count = 0;
  EXPECT_EQ(manager.GetPiPKeyframes(h, &k, &count), E_FAIL);
  Open("a.png", 3, 0);
  // The second Open made a new clip, so its handle has to be fetched again.
  const int32_t g = (*clip->Entries())[0].handle;
  EXPECT_EQ(manager.SetOverlaySize(g, 100, 100), E_FAIL);
  EXPECT_EQ(manager.SetPiPKeyframes(g, &k, 1), E_FAIL);
}

TEST_F(Overlays, OrderMovesSwapWithTheNearestNeighbour) {
  Open("a.png|b.png|c.png");
  const PLMOverlayList& e = *clip->Entries();
  // Taken before the moves: a handle stays with its overlay while the z orders change.
  const int32_t top = e[2].handle, bottom = e[0].handle;
  // The topmost and the lowest overlay have no neighbour on that side, which is a failure and not
  // a silent success.
  EXPECT_EQ(manager.BringOverlayForward(top), E_FAIL);
  EXPECT_EQ(manager.SendOverlayBackward(bottom), E_FAIL);
  EXPECT_EQ(Orders(), (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(manager.BringOverlayForward(bottom), S_OK);
  // The list entries keep their places and only the z orders of the two are exchanged.
  EXPECT_EQ(Orders(), (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(host->Calls("SwapItems 0 1"), 1u);
  // The host's items were swapped as well, so a.png is now at index 1, the z order of its entry.
  EXPECT_EQ(host->Picture(1)->file(), u"a.png");
  int32_t z = -1, kind = 0;
  ASSERT_EQ(manager.GetOverlayOrder(bottom, &z), S_OK);
  EXPECT_EQ(z, 1);
  ASSERT_EQ(manager.GetOverlayType(bottom, &kind), S_OK);
  EXPECT_EQ(kind, PLM_OVERLAY_PIP);
  EXPECT_EQ(manager.GetOverlayType(bottom, nullptr), E_INVALIDARG);
}

TEST_F(Overlays, KeyFramesConvertToTheHostFormAndBack) {
  Open("a.png");
  const int32_t h = (*clip->Entries())[0].handle;
  // The four extra values are pixels too, alternating between width and height, so 72 and 48 both
  // become 0.1.
  const PLMKeyframe in = {7, 360, 240, 180, 120, 30, 1, {0, 0, 0}, {72.0f, 48.0f, 36.0f, 24.0f}};
  ASSERT_EQ(manager.SetPiPKeyframes(h, &in, 1), S_OK);
  ASSERT_EQ(host->Picture(0)->keyframes.size(), 1u);
  const PLMPlacement& p = host->Picture(0)->keyframes[0].second;
  EXPECT_EQ(host->Picture(0)->keyframes[0].first, 7);
  // A key frame's x and y are taken as they are: 360 / 720 is 0.5. SetOverlayPosition with the
  // same numbers and size stores 0.625, as it adds half the size.
  EXPECT_FLOAT_EQ(p.centre_x, 0.5f);
  EXPECT_FLOAT_EQ(p.centre_y, 0.5f);
  EXPECT_FLOAT_EQ(p.width, 0.25f);
  EXPECT_FLOAT_EQ(p.height, 0.25f);
  EXPECT_FLOAT_EQ(p.rotation, 30.0f);
  EXPECT_EQ(p.flag, 1);
  EXPECT_FLOAT_EQ(p.extra[0], 0.1f);
  EXPECT_FLOAT_EQ(p.extra[1], 0.1f);
  int32_t count = 0;
  // With a null array the call gives the count alone, which tells the caller how much room to
  // provide.
  ASSERT_EQ(manager.GetPiPKeyframes(h, nullptr, &count), S_OK);
  ASSERT_EQ(count, 1);
  PLMKeyframe out = {};
  ASSERT_EQ(manager.GetPiPKeyframes(h, &out, &count), S_OK);
  // Compares the bytes before the padding only; the fields in front of it must come back exactly.
  // The values after it are floats and are compared with a tolerance.
  EXPECT_EQ(std::memcmp(&out, &in, offsetof(PLMKeyframe, pad)), 0);
  EXPECT_FLOAT_EQ(out.extra[0], 72.0f);
  EXPECT_FLOAT_EQ(out.extra[3], 24.0f);
  ASSERT_EQ(manager.ClearPiPKeyframes(h), S_OK);
  // No key frames left is answered with E_FAIL, not with a count of 0.
  EXPECT_EQ(manager.GetPiPKeyframes(h, nullptr, &count), E_FAIL);
  EXPECT_EQ(manager.SetPiPKeyframes(h, nullptr, 1), E_INVALIDARG);
}

TEST_F(Overlays, RecordsAreCopiedFieldByFieldWithFlagBytesAlone) {
  Open("a.png|T:ab");
  const int32_t picture = (*clip->Entries())[0].handle;
  const int32_t text = (*clip->Entries())[1].handle;
  PLMAttribute1 a = {};
  // Fills the padding as well, so that a plain copy of the whole record would show up in the pad
  // check below.
  std::memset(&a, 0xAB, sizeof a);
  a.flag = 5;
  ASSERT_EQ(manager.SetOverlayAttribute1(picture, &a), S_OK);
  const PLMAttribute1& stored = host->Picture(0)->attribute1;
  EXPECT_EQ(stored.flag, 5);
  EXPECT_EQ(stored.pad[0], 0);  // the bytes after a flag are not passed
  EXPECT_EQ(stored.tail[3], a.tail[3]);
  PLMAttribute2 b = {};
  std::memset(&b, 0x11, sizeof b);
  ASSERT_EQ(manager.SetOverlayAttribute2(text, &b), S_OK);
  const PLMAttribute2& held = host->Text(1)->attribute2;
  EXPECT_EQ(held.head[4], b.head[4]);
  EXPECT_EQ(held.tail[0], 0);  // a text item holds only the part before +24
  // The 2 matches the two characters of "ab": the record is set first and then applied to the
  // text.
  EXPECT_EQ(host->Calls("ApplyAttribute2 2"), 1u);
  PLMAttribute2 back;
  // A different pattern from the one sent, so that written and untouched bytes can be told apart.
  std::memset(&back, 0x77, sizeof back);
  ASSERT_EQ(manager.GetOverlayAttribute2(text, &back), S_OK);
  EXPECT_EQ(back.head[0], b.head[0]);
  EXPECT_EQ(back.tail[0], 0x77777777);  // left as the client had it
  PLMFontRecord font = {};
  const std::u16string face(40, u'F');  // longer than the field
  // Fills the field to its last unit with no terminator, so the name has to be cut by one: 31
  // letters and a terminator in 32 units.
  std::memcpy(font.face_name, face.data(), sizeof font.face_name);
  font.values[4] = 12;
  ASSERT_EQ(manager.SetTextFont(text, &font), S_OK);
  EXPECT_EQ(std::u16string(host->Text(1)->font.face_name), std::u16string(31, u'F'));
  EXPECT_EQ(host->Text(1)->font.values[4], 12);
  EXPECT_EQ(host->Calls("ApplyFont 2"), 1u);
  // The host's refusal has to come back as it is and not as a general failure.
  host->Text(1)->font_answer = E_UNEXPECTED;
  EXPECT_EQ(manager.SetTextFont(text, &font), E_UNEXPECTED);
  EXPECT_EQ(manager.SetTextFont(text, nullptr), E_INVALIDARG);
  // The record is null here too, yet the answer is E_FAIL: the overlay's kind is checked before
  // the pointer.
  EXPECT_EQ(manager.SetPictureInfo(text, nullptr), E_FAIL);  // picture slot on a text overlay
  EXPECT_EQ(manager.SetTextOption(picture, 1), E_FAIL);       // text slot on a picture overlay
  EXPECT_EQ(manager.SetOverlayAttribute1(picture, nullptr), E_INVALIDARG);
}

TEST_F(Overlays, TextKeyFramesPassTheirKeysAndValues) {
  Open("T:ab");
  const int32_t h = (*clip->Entries())[0].handle;
  PLMTextKeyframe in[2] = {};
  in[0].key = 3;
  std::memset(in[0].text, 'k', sizeof in[0].text);  // unterminated: cut to 259
  in[0].value = 9;
  in[1].key = 4;
  std::strcpy(in[1].text, "two");
  ASSERT_EQ(manager.SetTextKeyframes(h, in, 2), S_OK);
  // Stops the test here if frames are missing, as the next line indexes the vector.
  ASSERT_EQ(host->Text(0)->keyframes.size(), 2u);
  EXPECT_EQ(std::string(host->Text(0)->keyframes[0].second.text), std::string(259, 'k'));
  // Goes in as 0 and comes back as 2, so it does not limit the copy; the array must already have
  // room for all key frames.
  int32_t count = 0;
  PLMTextKeyframe out[2] = {};
  ASSERT_EQ(manager.GetTextKeyframes(h, out, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(out[0].key, 3);
  EXPECT_EQ(out[0].value, 9);
  EXPECT_STREQ(out[1].text, "two");
  ASSERT_EQ(manager.ClearTextKeyframes(h), S_OK);
  EXPECT_EQ(manager.GetTextKeyframes(h, out, &count), E_FAIL);
}

// A hit needs a point inside or on the edge, a kind within the mask and an overlay with some area.
// The topmost hit is given separately from the list.
TEST_F(Overlays, HitTestsCountEdgesAndSkipKindsOutsideTheMask) {
  Open("T:ab");  // text box (0, 0)-(100, 50)
  const int32_t text = (*clip->Entries())[0].handle;
  int32_t handles[4] = {};
  // The 99 shows below that a miss leaves the count alone, so callers have to go by S_FALSE and
  // not by the count.
  int32_t count = 99, top = 0;
  // (100, 50) is the box's bottom right corner itself, which counts as inside, while 101 is
  // already out.
  ASSERT_EQ(manager.HitTestOverlays(100, 50, 1, handles, &count, &top), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(handles[0], text);
  EXPECT_EQ(top, text);
  count = 99;
  EXPECT_EQ(manager.HitTestOverlays(101, 50, 1, handles, &count, &top), S_FALSE);
  EXPECT_EQ(count, 99);
  EXPECT_EQ(manager.HitTestOverlays(50, 25, PLM_OVERLAY_PICTURE, handles, &count, &top), S_FALSE);

  const int32_t pip = Add(PLM_OVERLAY_PIP);  // 180 x 120 at (0, 0), above the text
  ASSERT_EQ(manager.SetOverlaySize(pip, 180, 120), S_OK);
  ASSERT_EQ(manager.SetOverlayPosition(pip, 0, 0), S_OK);
  // Mask 1 takes in both the text and the picture-in-picture overlay, and the later one, with the
  // higher z order, is on top.
  ASSERT_EQ(manager.HitTestOverlays(50, 25, 1, handles, &count, &top), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(top, pip);
  // Given the host and list directly, this has to agree with the count found through the
  // selection.
  EXPECT_EQ(manager.CountOverlaysAt(host, clip->Entries(), 50, 25, 1), 2);

  const int32_t flat = Add(PLM_OVERLAY_PICTURE);  // 0 x 0 at (10, 10)
  ASSERT_EQ(manager.SetOverlaySize(flat, 0, 0), S_OK);
  ASSERT_EQ(manager.SetOverlayPosition(flat, 10, 10), S_OK);
  // The point is exactly the picture's corner, but a flat overlay has no inside to hit.
  EXPECT_EQ(manager.HitTestOverlays(10, 10, PLM_OVERLAY_PICTURE, handles, &count, &top), S_FALSE);
}

// The flat shapes need a rule of their own: their edges pass through the tested points, and an
// edge test alone would accept them.
TEST(OverlayQuad, EdgesAreInsideAndFlatQuadsHoldNothing) {
  const POINT square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(CPLMOverlayManager::IsPointInQuad(0, 0, square));
  EXPECT_TRUE(CPLMOverlayManager::IsPointInQuad(10, 5, square));
  EXPECT_FALSE(CPLMOverlayManager::IsPointInQuad(10.5f, 5, square));
  const POINT line[4] = {{0, 0}, {10, 0}, {10, 0}, {0, 0}};
  EXPECT_FALSE(CPLMOverlayManager::IsPointInQuad(5, 0, line));
  const POINT dot[4] = {{3, 3}, {3, 3}, {3, 3}, {3, 3}};
  EXPECT_FALSE(CPLMOverlayManager::IsPointInQuad(3, 3, dot));
}

// Text lines: each case starts from its text and runs one operation.
struct LineCase {
  // Printed when a check fails, as the loop shares its lines between all cases.
  const char* name;
  std::u16string text;
  // Gets the manager and the handle of the text overlay that the loop has just opened.
  std::function<HRESULT(CPLMOverlayManager&, int32_t)> run;
  HRESULT answer;
  // The whole text expected afterwards; for a failing case it equals the text before, so a
  // half-done edit would show.
  std::u16string after;
};

TEST_F(Overlays, TextLinesFollowCrLf) {
  // Lines are parted by CR LF only. Deleting the last line also takes the break before it,
  // deleting the first takes the break after it, and deletions within a line stop before its
  // break. A column past the end is cut to the end, while a line number too high or a negative
  // column for a deletion is refused.
  const std::vector<LineCase> cases = {
      {"append line", u"ab", [](CPLMOverlayManager& m, int32_t h) { return m.InsertTextLine(h, -1); }, S_OK,
       u"ab\r\n"},
      {"line before line 1", u"ab\r\ncd", [](CPLMOverlayManager& m, int32_t h) { return m.InsertTextLine(h, 1); },
       S_OK, u"ab\r\n\r\ncd"},
      {"delete last line", u"ab\r\ncd", [](CPLMOverlayManager& m, int32_t h) { return m.DeleteTextLine(h, 1); },
       S_OK, u"ab"},
      {"delete first line", u"ab\r\ncd", [](CPLMOverlayManager& m, int32_t h) { return m.DeleteTextLine(h, 0); },
       S_OK, u"cd"},
      {"delete only line", u"ab", [](CPLMOverlayManager& m, int32_t h) { return m.DeleteTextLine(h, 0); }, E_FAIL,
       u"ab"},
      {"lone CR", u"a\rb\r\nc", [](CPLMOverlayManager& m, int32_t h) { return m.InsertText(h, 1, 0, u"x"); },
       E_FAIL, u"a\rb\r\nc"},
      {"column past end", u"ab", [](CPLMOverlayManager& m, int32_t h) { return m.InsertText(h, 0, 5, u"x"); }, S_OK,
       u"abx"},
      {"negative line is last", u"ab\r\ncd",
       [](CPLMOverlayManager& m, int32_t h) { return m.InsertText(h, -1, 1, u"x"); }, S_OK, u"ab\r\ncxd"},
      {"line past count", u"ab\r\ncd", [](CPLMOverlayManager& m, int32_t h) { return m.InsertText(h, 3, 0, u"x"); },
       E_INVALIDARG, u"ab\r\ncd"},
      {"delete rest of line", u"abc\r\nd",
       [](CPLMOverlayManager& m, int32_t h) { return m.DeleteText(h, 0, 1, -1); }, S_OK, u"a\r\nd"},
      {"delete cut to line", u"abc\r\nd", [](CPLMOverlayManager& m, int32_t h) { return m.DeleteText(h, 0, 2, 9); },
       S_OK, u"ab\r\nd"},
      {"negative column", u"abc", [](CPLMOverlayManager& m, int32_t h) { return m.DeleteText(h, 0, -1, 1); },
       E_INVALIDARG, u"abc"},
  };
  for (const LineCase& c : cases) {
    // A new clip for each case, so no case sees what another left behind; the case's own text then
    // replaces the "x".
    Open("T:x");
    host->Text(0)->text = c.text;
    const int32_t h = (*clip->Entries())[0].handle;
    EXPECT_EQ(c.run(manager, h), c.answer) << c.name;
    EXPECT_EQ(host->Text(0)->text, c.after) << c.name;
  }
}

TEST_F(Overlays, TextLinesAndCharactersAreFoundByPosition) {
  Open("T:x");
  host->Text(0)->text = u"ab\r\ncde";
  const int32_t h = (*clip->Entries())[0].handle;
  int32_t length = 0;
  char16_t buffer[8] = {};
  // Either output may be null: the first call asks for the length alone, the second for the text
  // alone. The length of 3 leaves out the terminator.
  ASSERT_EQ(manager.GetTextLine(h, 1, nullptr, &length), S_OK);
  EXPECT_EQ(length, 3);
  ASSERT_EQ(manager.GetTextLine(h, 1, buffer, nullptr), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"cde");
  int32_t count = 0;
  ASSERT_EQ(manager.GetTextLineCount(h, &count), S_OK);
  EXPECT_EQ(count, 2);
  // Character cells are 10 x 20 from the box's corner: the second character
  // of the first line covers (10, 0)-(20, 20).
  int32_t line = 9, column = 9;
  ASSERT_EQ(manager.GetTextPositionAt(h, 15, 10, &line, &column), S_OK);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 1);
  // Row 30 / 20 is 1 and column 25 / 10 is 2, so the point lies in the cell of "e", (20, 20)-(30,
  // 40).
  ASSERT_EQ(manager.GetTextPositionAt(h, 25, 30, &line, &column), S_OK);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 2);
  // Finding no character is still S_OK; a caller has to look at the -1 values.
  ASSERT_EQ(manager.GetTextPositionAt(h, 300, 300, &line, &column), S_OK);
  EXPECT_EQ(line, -1);
  EXPECT_EQ(column, -1);
  POINT q[4];
  ASSERT_EQ(manager.GetTextCharRect(h, 1, 9, &q[0], &q[1], &q[2], &q[3]), S_OK);  // column cut to the line
  // Column 9 is cut to 3, the end of "cde", so this is the empty cell after the last letter: x is
  // 3 x 10 and y is 1 x 20.
  EXPECT_EQ(q[0].x, 30);
  EXPECT_EQ(q[0].y, 20);
  // Unlike InsertText, where a negative line means the last one, this call refuses it.
  EXPECT_EQ(manager.GetTextCharRect(h, -1, 0, &q[0], &q[1], &q[2], &q[3]), E_INVALIDARG);
  EXPECT_EQ(manager.GetTextCharRect(h, 0, -1, &q[0], &q[1], &q[2], &q[3]), E_INVALIDARG);
  EXPECT_EQ(manager.GetTextCharRect(h, 3, 0, &q[0], &q[1], &q[2], &q[3]), E_INVALIDARG);
}

// The model side: master clip 0 from 0 to 30 s, template clip 1 from 10 to
// 20 s (30 ticks a second), prepared as the player does.
class OverlaySelection : public ::testing::Test {
 protected:
  // The order matters: the clips must be in the model before the live clip can be built with the
  // title's id, and its host must exist before it can be written into the model's record.
  void SetUp() override {
    engine = NewEngine();
    ASSERT_TRUE(engine);
    master = engine->AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
    templates = engine->AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "t"));
    engine->AddClip(master, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 0, 0), TC(0, 0, 30, 0)), -1);
    title = engine->AddClip(templates, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 10, 0), TC(0, 0, 20, 0)), -1);
    // Stays without a host and a list, to stand for a clip that was not prepared.
    plain = engine->AddClip(templates, Clip(PLM_CLIP_ZUR_TITLE, TC(0, 0, 21, 0), TC(0, 0, 22, 0)), -1);
    live = std::make_unique<CPLMTemplateClip>(&library, &manager, PLM_CLIP_ZUR_TITLE, templates, title, 0,
                                              TC(0, 0, 10, 0), TC(0, 0, 20, 0), u"a.png", 3, 2);
    CPLMClipInfo record;
    // The record is read, changed and written back, so the other fields of the clip stay as
    // AddClip left them.
    ASSERT_TRUE(engine->GetClip(templates, title, &record));
    record.template_host = live->Host();
    record.overlay_list = live->Entries();
    // The model now refers to the host and the overlay list, but live owns them, so it has to stay
    // alive while a test selects this clip.
    ASSERT_TRUE(engine->UpdateClip(templates, title, record, -1));
    manager.RegisterHandles(*live->Entries(), title);
  }

  const PLMTemplateLibrary library = FakeTemplateLibrary();
  std::unique_ptr<CPLMEngine> engine;
  // Has no engine: it hands out and registers the live clip's handles, while the tests select
  // through a second manager that has one.
  CPLMOverlayManager manager{nullptr};
  std::unique_ptr<CPLMTemplateClip> live;
  int32_t master = 0, templates = 0;
  int64_t title = 0, plain = 0;
};

TEST_F(OverlaySelection, SelectingReadsTheClipThroughTheEngine) {
  CPLMOverlayManager selecting(engine.get());
  // The manager is given only the track and clip ids here; the host and the overlay list have to
  // come from the model's record.
  EXPECT_EQ(selecting.SelectTemplateClip(templates, title), S_OK);
  EXPECT_EQ(selecting.SelectedTrack(), templates);
  EXPECT_EQ(selecting.SelectedClipId(), title);
  int32_t count = 0;
  EXPECT_EQ(selecting.GetOverlays(nullptr, &count), S_OK);
  EXPECT_EQ(count, 1);
  // An existing clip that is not prepared: 0, but nothing is selected.
  EXPECT_EQ(selecting.SelectTemplateClip(templates, plain), S_OK);
  // The earlier selection is dropped as well, so overlay calls cannot go on changing the clip
  // chosen before.
  EXPECT_EQ(selecting.SelectedTrack(), -1);
  EXPECT_EQ(selecting.SelectedClipId(), -1);
  EXPECT_EQ(selecting.GetOverlays(nullptr, &count), E_FAIL);
  EXPECT_EQ(selecting.SelectTemplateClip(templates, 99), E_FAIL);
  int32_t order = -1;
  EXPECT_EQ(selecting.GetClipOrder(templates, plain, &order), S_OK);
  // The plain clip starts at 21 s, after the title at 10 s, so it is second on the track and
  // counting begins at 0.
  EXPECT_EQ(order, 1);
  EXPECT_EQ(selecting.GetClipOrder(-1, plain, &order), E_INVALIDARG);
  EXPECT_EQ(selecting.GetClipOrder(templates, 99, &order), E_FAIL);
}

TEST_F(OverlaySelection, TimeRangesCacheTheMasterClipAndItsOffsets) {
  CPLMOverlayManager selecting(engine.get());
  ASSERT_EQ(selecting.SelectTemplateClip(templates, title), S_OK);
  PLMOverlayEntry& entry = (*live->Entries())[0];
  // A wrong id is planted so that the 0 expected below, the id of the master clip, must have been
  // written by the call.
  entry.associated_clip_id = 5;
  ASSERT_EQ(selecting.SetOverlayTimeRange(entry.handle, 0.25f, 0.75f), S_OK);
  // The range is a share of the clip: a quarter of its 10 s is 2.5 s, which after the start at 10
  // s gives 12 s and 15 ticks. Three quarters give 17 s and 15 ticks in the same way. The master
  // clip starts at 0, so offset and timeline time are equal here.
  EXPECT_EQ(entry.start_offset, TC(0, 0, 12, 15));
  EXPECT_EQ(entry.stop_offset, TC(0, 0, 17, 15));
  EXPECT_EQ(entry.associated_clip_id, 0);
  float start = 0, end = 0;
  ASSERT_EQ(selecting.GetOverlayTimeRange(entry.handle, &start, &end), S_OK);
  EXPECT_FLOAT_EQ(start, 0.25f);
  EXPECT_FLOAT_EQ(end, 0.75f);
  // With the selected clip gone from the model the slot fails.
  ASSERT_TRUE(engine->RemoveClip(templates, title, -1));
  // The manager still has its selection, but the clip's times are needed for the sum, and they can
  // no longer be read.
  EXPECT_EQ(selecting.SetOverlayTimeRange(entry.handle, 0.0f, 1.0f), E_FAIL);
}

TEST_F(Overlays, SettingAPictureProbesItsAlphaAndKeepsTheFileName) {
  Open("a.png|T:ab");
  const int32_t h = (*clip->Entries())[0].handle;
  const std::string dir = lumi::test::MakeTempDir("pictures");
  // Both PNG files are painted with the same half-transparent red and differ in the last argument
  // of MakePng, so the expected flag follows from the file's format and not from its colours.
  const auto red = [](int, int) { return lumi::test::Rgba{255, 0, 0, 128}; };
  lumi::test::WriteFile(dir + "/rgba.png", lumi::test::MakePng(2, 2, lumi::test::Paint(2, 2, red), true));
  lumi::test::WriteFile(dir + "/rgb.png", lumi::test::MakePng(2, 2, lumi::test::Paint(2, 2, red), false));
  Gdiplus::Bitmap plain(2, 2);
  std::string jpeg;
  ASSERT_EQ(plain.SaveJpeg(&jpeg), Gdiplus::Ok);
  lumi::test::WriteFile(dir + "/photo.jpg", jpeg);
  struct Case {
    const char* file;
    int32_t alpha_before;
    int32_t alpha_after;
  };
  // The PNG with alpha sets the flag to 1 and the one without leaves 0. For the JPEG and the
  // missing file the odd starting values 7 and 3 must survive, and setting the picture still
  // succeeds.
  for (const Case& c : {Case{"rgba.png", 0, 1}, Case{"rgb.png", 0, 0}, Case{"photo.jpg", 7, 7},
                        Case{"missing.png", 3, 3}}) {
    FakePicture* picture = host->Picture(0);
    picture->record.alpha = c.alpha_before;
    // A leftover value that the call has to clear; unlike the alpha flag, it is not carried over.
    picture->record.trailing[2] = 9;
    const std::u16string path = U(dir + "/" + c.file);
    ASSERT_EQ(manager.SetOverlayPicture(h, path.c_str()), S_OK) << c.file;
    EXPECT_EQ(picture->record.alpha, c.alpha_after) << c.file;
    EXPECT_EQ(picture->record.source_type, 1) << c.file;
    EXPECT_EQ(picture->record.trailing[2], 0) << c.file;
    // GetOverlayPicture takes no size, so the buffer has to have room for the longest name, 259
    // characters and a terminator.
    char16_t name[260] = {};
    ASSERT_EQ(manager.GetOverlayPicture(h, name), S_OK);
    EXPECT_EQ(std::u16string(name), path) << c.file;
  }
  // A name longer than the field is cut to 259 characters.
  const std::u16string longer(300, u'n');
  ASSERT_EQ(manager.SetOverlayPicture(h, longer.c_str()), S_OK);
  EXPECT_EQ(host->Picture(0)->file(), std::u16string(259, u'n'));
  EXPECT_EQ(manager.SetOverlayPicture(h, nullptr), E_FAIL);
  const int32_t text = (*clip->Entries())[1].handle;
  // A text overlay has no picture, so a valid name fails on it as well.
  EXPECT_EQ(manager.SetOverlayPicture(text, u"a.png"), E_FAIL);
}

}  // namespace
