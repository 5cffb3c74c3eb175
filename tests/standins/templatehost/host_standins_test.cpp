// The host stand-ins as the player meets them: the template host through a
// template clip and the overlay manager, the title and picture-in-picture
// hosts through the manager's library calls (bare names, found beside the
// platform library in the staged tree).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>

#include "com/com_runtime.h"
#include "standins/support/font_cache_leaks.h"
#include "picture_fixtures.h"
#include "support/test_support.h"
#include "timeline/plm_engine.h"
#include "timeline/plm_overlay_manager.h"
#include "timeline/plm_template_clip.h"
#include "timeline_fixtures.h"

using namespace plm_test;

namespace {

// Drives a template host from two sides and checks what comes out. Apart from the title test, each
// test calls Open first, which builds a clip from a script and hands its host and entry list to
// the overlay manager; AddPicture, Render and Script depend on that clip. Edits then go through
// the manager or straight to the host's items, both of which act on the same state. Results are
// read back from getters, from the script text, or from a 720 by 480 buffer whose untouched pixels
// keep a known fill value.
constexpr uint32_t kBackground = 0xCCCCCCCC;
// Pixels are 32-bit with alpha in the top byte, then red, green and blue, so this is opaque red.
constexpr uint32_t kRed = 0xFFFF0000;

// ZUR_Template.so from the staged tree, held for the test.
class TemplateLibrary {
 public:
  // A failed load leaves the entry points unresolved without stopping here; the fixture's SetUp is
  // where that becomes a test failure.
  TemplateLibrary() : module_(LoadLibraryA((lumi::test::StageDir() + "/ZUR_Template.so").c_str())) {
    if (!module_) return;
    exports_.get_template_host = reinterpret_cast<GetTemplateHostFn>(GetProcAddress(module_, "GetTemplateHost"));
    exports_.release_template_host =
        reinterpret_cast<ReleaseTemplateHostFn>(GetProcAddress(module_, "ReleaseTemplateHost"));
  }
  ~TemplateLibrary() {
    if (module_) FreeLibrary(module_);
  }
  // The pointer refers to a member of this object, so whatever uses it has to be gone before the
  // object is.
  const PLMTemplateLibrary* get() const { return &exports_; }

 private:
  HMODULE module_;
  PLMTemplateLibrary exports_;
};

class HostStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LD_LIBRARY_PATH");
    // A fatal failure in SetUp keeps the test body from running, so no clip is ever built on a
    // missing entry point.
    ASSERT_NE(library.get()->get_template_host, nullptr);
    ASSERT_NE(library.get()->release_template_host, nullptr);
    dir = lumi::test::MakeTempDir("standins");
    const auto red = [](int, int) { return lumi::test::Rgba{255, 0, 0, 255}; };
    // Six by four is 3:2, the same shape as the 180 by 120 and 60 by 40 overlays below. One flat
    // colour means that scaling cannot change the value a sample reads.
    lumi::test::WriteFile(dir + "/red.png", lumi::test::MakePng(6, 4, lumi::test::Paint(6, 4, red), true));
  }
  // A template clip on a 3:2 canvas (pixel aspect factor 1), selected.
  void Open(const std::u16string& script) {
    clip = std::make_unique<CPLMTemplateClip>(library.get(), &manager, PLM_CLIP_ZUR_TEMPLATE, 1, 7, 0, 0, 0, script,
                                              3, 2);
    ASSERT_NE(clip->Host(), nullptr);
    // From here on the manager edits this clip's own host and entries, so an overlay added through
    // it appears in what the clip renders and writes. A test that opens another script needs this
    // call again for the new clip.
    ASSERT_EQ(manager.SetHost(clip->Host(), clip->Entries()), S_OK);
  }
  // Adds an overlay of the given kind and sets its size, position and picture, in frame pixels.
  // The position is the top left corner, though key frames on a picture-in-picture overlay place
  // it by its centre instead. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  int32_t AddPicture(int32_t kind, const std::string& file, int32_t w, int32_t h, int32_t x, int32_t y) {
    int32_t handle = 0;
    EXPECT_EQ(manager.AddOverlay(kind, 0, &handle), S_OK);
    EXPECT_EQ(manager.SetOverlaySize(handle, w, h), S_OK);
    EXPECT_EQ(manager.SetOverlayPosition(handle, x, y), S_OK);
    const std::u16string path = U(dir + "/" + file);
    EXPECT_EQ(manager.SetOverlayPicture(handle, path.c_str()), S_OK);
    return handle;
  }
  // Starts from a freshly filled buffer each time, so nothing from an earlier call can pass for
  // new drawing. Progress is the position within the clip, from 0 at its start to 1 at its end.
  std::vector<uint32_t> Render(float progress) {
    std::vector<uint32_t> pixels(720 * 480, kBackground);
    EXPECT_EQ(clip->Host()->Render(pixels.data(), progress), S_OK);
    return pixels;
  }
  // Rows are 720 pixels with no padding: (538, 358) is element 358 x 720 + 538 = 258298. There is
  // no range check, so callers stay inside the frame.
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 720 + x]; }
  // Asks twice: a null buffer yields only the length, then a buffer of that length receives the
  // text. The length counts the terminator, which is cut off at the end so that the result
  // compares equal to a plain string.
  std::u16string Script() {
    int32_t length = 0;
    EXPECT_EQ(clip->Host()->GetScript(nullptr, &length, 0), S_OK);
    std::u16string text(static_cast<size_t>(length), u'\0');
    EXPECT_EQ(clip->Host()->GetScript(&text[0], &length, 0), S_OK);
    text.resize(static_cast<size_t>(length) - 1);
    return text;
  }

  TemplateLibrary library;
  CPLMOverlayManager manager;
  std::unique_ptr<CPLMTemplateClip> clip;
  std::string dir;
};

TEST_F(HostStandins, APictureIsDrawnOverExactlyItsQuadAndOnlyInItsTimeRange) {
  Open(u"");
  const int32_t h = AddPicture(PLM_OVERLAY_PICTURE, "red.png", 180, 120, 360, 240);
  // The quad covers x 360 to 539 and y 240 to 359. Two samples sit one pixel inside opposite
  // corners, and the background samples lie just past the left, bottom and right edges.
  std::vector<uint32_t> pixels = Render(0.5f);
  EXPECT_EQ(At(pixels, 450, 300), kRed);
  EXPECT_EQ(At(pixels, 361, 241), kRed);
  EXPECT_EQ(At(pixels, 538, 358), kRed);
  EXPECT_EQ(At(pixels, 350, 300), kBackground);
  EXPECT_EQ(At(pixels, 450, 370), kBackground);
  EXPECT_EQ(At(pixels, 545, 300), kBackground);
  EXPECT_EQ(At(pixels, 0, 0), kBackground);
  // Progress 0.5 falls before the new start of 0.6, so the next render must leave all 345600
  // pixels alone. The overlay itself stays known to the manager.
  ASSERT_EQ(clip->Host()->SetItemTimeRange(0, 0.6f, 1.0f), S_OK);
  pixels = Render(0.5f);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kBackground), 720 * 480);
  int32_t kind = 0;
  EXPECT_EQ(manager.GetOverlayType(h, &kind), S_OK);
}

TEST_F(HostStandins, AHalfTransparentPictureBlendsOverTheRows) {
  const auto half = [](int, int) { return lumi::test::Rgba{0, 0, 255, 128}; };
  lumi::test::WriteFile(dir + "/half.png", lumi::test::MakePng(2, 2, lumi::test::Paint(2, 2, half), true));
  Open(u"");
  AddPicture(PLM_OVERLAY_PICTURE, "half.png", 100, 100, 0, 0);
  // The picture's pixels are blue 128 at alpha 128 once premultiplied; over
  // a straight-alpha pixel of alpha da the result has alpha
  // (128 x 255 + da x 127 + 127) / 255 and each colour its weighted mean.
  struct Case {
    uint32_t under, over;
  };
  // For half red, da is 128: (32640 + 16256 + 127) / 255 gives alpha 192. Blue contributes 128 of
  // that 192, which scales to 170, and red the other 64, which scales to 85.
  for (const Case c : {Case{0xFF000000u, 0xFF000080u},    // opaque black: stays opaque
                       Case{0x80FF0000u, 0xC05500AAu}}) {  // half red: 192, red 85, blue 170
    SCOPED_TRACE(c.under);
    std::vector<uint32_t> pixels(720 * 480, c.under);
    ASSERT_EQ(clip->Host()->Render(pixels.data(), 0.0f), S_OK);
    EXPECT_EQ(At(pixels, 50, 50), c.over);
    EXPECT_EQ(At(pixels, 97, 50), c.over);  // the last group of a row's span
    EXPECT_EQ(At(pixels, 150, 50), c.under);
  }
}

TEST_F(HostStandins, PictureKeyFramesMoveThePictureAndKeysComeFromTheKeyFrameFile) {
  // The first key frame leaves rotation out and the second gives it, so the reader has to accept
  // both forms.
  lumi::test::WriteFile(dir + "/moves.xml",
                        "<PiPKeyframes><Keyframe key=\"0\" x=\"180\" y=\"240\"/>"
                        "<Keyframe key=\"1000\" x=\"540\" y=\"240\" rotation=\"0\"/></PiPKeyframes>");
  Open(u"");
  // The position (0, 0) is not where the picture ends up, because the loaded key frames take over
  // its placement.
  const int32_t pip = AddPicture(PLM_OVERLAY_PIP, "red.png", 60, 40, 0, 0);
  const std::u16string source = U(dir + "/moves.xml");
  ASSERT_EQ(manager.LoadPiPSource(pip, source.c_str()), S_OK);
  PLMKeyframe frames[2] = {};
  int32_t count = 0;
  ASSERT_EQ(manager.GetPiPKeyframes(pip, frames, &count), S_OK);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(frames[1].key, 1000);
  EXPECT_EQ(frames[0].centre_x, 180);
  EXPECT_EQ(frames[1].centre_x, 540);
  EXPECT_EQ(frames[1].centre_y, 240);
  EXPECT_EQ(frames[1].width, 60);  // the overlay's size
  EXPECT_EQ(frames[1].height, 40);
  // At 60 pixels wide and centred on x 180, the picture spans about 150 to 210, well clear of 360.
  // Progress 0.5 corresponds to key 500, midway between the two frames: 180 + (540 - 180) / 2 =
  // 360.
  std::vector<uint32_t> pixels = Render(0.0f);
  EXPECT_EQ(At(pixels, 180, 240), kRed);
  EXPECT_EQ(At(pixels, 360, 240), kBackground);
  pixels = Render(0.5f);  // half way: centre (360, 240)
  EXPECT_EQ(At(pixels, 360, 240), kRed);
  EXPECT_EQ(At(pixels, 180, 240), kBackground);
  // A missing or unreadable file fails and keeps the key frames.
  lumi::test::WriteFile(dir + "/bad.xml", "<PiPKeyframes><Keyframe key=\"x\" x=\"1\" y=\"2\"/></PiPKeyframes>");
  for (const char* name : {"missing.xml", "bad.xml"}) {
    const std::u16string path = U(dir + "/" + std::string(name));
    EXPECT_EQ(manager.LoadPiPSource(pip, path.c_str()), E_FAIL) << name;
    // A null array asks for the count alone.
    EXPECT_EQ(manager.GetPiPKeyframes(pip, nullptr, &count), S_OK);
    EXPECT_EQ(count, 2);
  }
}

TEST_F(HostStandins, TextGeometryComesFromTheLayoutThatDraws) {
  Open(u"");
  int32_t h = 0;
  ASSERT_EQ(manager.AddOverlay(PLM_OVERLAY_TEXT, 0, &h), S_OK);
  ASSERT_EQ(manager.InsertText(h, 0, 0, u"AB"), S_OK);
  ASSERT_EQ(manager.SetOverlayPosition(h, 90, 60), S_OK);
  POINT q[4];
  ASSERT_EQ(manager.GetTextCharRect(h, 0, 1, &q[0], &q[1], &q[2], &q[3]), S_OK);
  // Corners 0 and 2 are opposite, so their mean is the middle of the second character. Looking
  // that point up must lead back to column 1, which ties the two queries to one layout.
  const int32_t cx = (q[0].x + q[2].x) / 2, cy = (q[0].y + q[2].y) / 2;
  int32_t line = -1, column = -1;
  ASSERT_EQ(manager.GetTextPositionAt(h, cx, cy, &line, &column), S_OK);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(column, 1);
  POINT b[4];
  ASSERT_EQ(manager.GetOverlayBounds(h, &b[0], &b[1], &b[2], &b[3]), S_OK);
  EXPECT_EQ(b[0].x, 90);
  EXPECT_EQ(b[0].y, 60);
  // In whole pixels this means that the box reaches at least as far right as the last character
  // does.
  EXPECT_GT(b[2].x, q[2].x - 1);
  // The text is drawn inside its box, in white, and nowhere else.
  const std::vector<uint32_t> pixels = Render(0.5f);
  size_t inside = 0, outside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 720; ++x) {
      if (At(pixels, x, y) == kBackground) continue;
      // The box is widened by one pixel on every side, so drawing that spills slightly over its
      // edge still counts as inside.
      const bool in_box = x >= b[0].x - 1 && x <= b[2].x + 1 && y >= b[0].y - 1 && y <= b[2].y + 1;
      ++(in_box ? inside : outside);
    }
  }
  // Without this lower bound, a render that drew nothing would satisfy the check on outside
  // pixels.
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(outside, 0u);
}

TEST_F(HostStandins, AScriptRoundTripsEveryRecordByteForByte) {
  Open(u"");
  int32_t text = 0, picture = 0;
  ASSERT_EQ(manager.AddOverlay(PLM_OVERLAY_TEXT, 0, &text), S_OK);
  ASSERT_EQ(manager.AddOverlay(PLM_OVERLAY_PIP, 0, &picture), S_OK);
  // The text holds characters that XML must escape, and a carriage return that an XML parser would
  // turn into a plain line feed if it were written raw.
  ASSERT_EQ(manager.InsertText(text, 0, 0, u"a <b> & \"c\"\r\nline two"), S_OK);
  void* item = nullptr;
  int32_t type = 0;
  // Items are numbered in the order they were added, so the text is item 0 and the picture item 1.
  // GetItem returns an untyped pointer, and the cast has to match the item's type.
  ASSERT_EQ(clip->Host()->GetItem(1, &type, &item), S_OK);
  auto* p = static_cast<IPLMPictureItem*>(item);
  PLMAttribute2 a2;
  // Filling the whole record with a non-zero byte makes any part the script drops show up in the
  // later memcmp, even a field no test names.
  std::memset(&a2, 0x5A, sizeof a2);
  ASSERT_EQ(p->SetAttribute2(&a2), S_OK);
  PLMPictureInfo info;
  std::memset(&info, 0x33, sizeof info);
  ASSERT_EQ(p->SetPictureInfo(&info), S_OK);
  // A value like 0.1 has no exact binary form, so a script that rounded its numbers would fail the
  // byte comparison.
  PLMPlacement key = {0.25f, 0.5f, 0.125f, 0.1f, 12.5f, 1, {7, 8, 9}, {1, 2, 3, 4}};
  ASSERT_EQ(p->AddKeyframe(250, &key), S_OK);
  ASSERT_EQ(clip->Host()->GetItem(0, &type, &item), S_OK);
  auto* t = static_cast<IPLMTextItem*>(item);
  // Zeroing the record first gives the bytes after the text's terminator a known value, which
  // matters because the whole record is compared.
  PLMTextKeyRecord tk = {};
  std::strcpy(tk.text, "key text");
  tk.value = -3;
  ASSERT_EQ(t->AddKeyframe(0, 9, &tk), S_OK);
  PLMTextAttribute2 ta2 = {{1, -2, 3, -4, 5, -6}};
  ASSERT_EQ(t->SetTextAttribute2(&ta2), S_OK);
  ASSERT_EQ(clip->Host()->SetItemTimeRange(1, 0.125f, 0.875f), S_OK);
  const std::u16string first = Script();

  // A second host, taken directly from the library, reads the script with no state shared with the
  // first. It belongs to the test and goes back through release_template_host at the end.
  IPLMTemplateHost* other = library.get()->get_template_host(0);
  ASSERT_EQ(other->LoadScript(first.c_str(), 0), S_OK);
  ASSERT_EQ(other->GetItemCount(), 2);
  ASSERT_EQ(other->GetItem(1, &type, &item), S_OK);
  ASSERT_EQ(type, PLM_ITEM_PICTURE);
  auto* q = static_cast<IPLMPictureItem*>(item);
  PLMAttribute2 a2_back = {};
  PLMPictureInfo info_back = {};
  int32_t key_back = 0;
  PLMPlacement placement_back = {};
  ASSERT_EQ(q->GetAttribute2(&a2_back), S_OK);
  ASSERT_EQ(q->GetPictureInfo(&info_back), S_OK);
  ASSERT_EQ(q->GetFirstKeyframe(&key_back, &placement_back), S_OK);
  EXPECT_EQ(std::memcmp(&a2_back, &a2, sizeof a2), 0);
  EXPECT_EQ(std::memcmp(&info_back, &info, sizeof info), 0);
  EXPECT_EQ(key_back, 250);
  EXPECT_EQ(std::memcmp(&placement_back, &key, sizeof key), 0);
  float start = 0, end = 0;
  ASSERT_EQ(other->GetItemTimeRange(1, &start, &end), S_OK);
  EXPECT_EQ(start, 0.125f);
  EXPECT_EQ(end, 0.875f);
  ASSERT_EQ(other->GetItem(0, &type, &item), S_OK);
  auto* u = static_cast<IPLMTextItem*>(item);
  // GetTextLength leaves out the terminator, hence the extra element.
  std::vector<char16_t> buffer(static_cast<size_t>(u->GetTextLength(0)) + 1);
  ASSERT_EQ(u->GetText(0, buffer.data()), S_OK);
  EXPECT_EQ(std::u16string(buffer.data()), u"a <b> & \"c\"\r\nline two");
  PLMTextKeyRecord tk_back = {};
  ASSERT_EQ(u->GetFirstKeyframe(0, &key_back, &tk_back), S_OK);
  EXPECT_EQ(std::memcmp(&tk_back, &tk, sizeof tk), 0);
  PLMTextAttribute2 ta2_back = {};
  ASSERT_EQ(u->GetTextAttribute2(0, 0, &ta2_back), S_OK);
  EXPECT_EQ(std::memcmp(&ta2_back, &ta2, sizeof ta2), 0);
  // Written back, the script is what was read.
  int32_t length = 0;
  ASSERT_EQ(other->GetScript(nullptr, &length, 0), S_OK);
  std::u16string second(static_cast<size_t>(length), u'\0');
  ASSERT_EQ(other->GetScript(&second[0], &length, 0), S_OK);
  second.resize(static_cast<size_t>(length) - 1);
  EXPECT_EQ(second, first);
  library.get()->release_template_host(other);
}

TEST_F(HostStandins, AScriptThatDoesNotReadComesBackUnchanged) {
  // The four cases fail at different depths: text that is not XML, a wrong root element, an
  // unknown item type, and a placement too short to fill its record. None may leave a partly built
  // item behind, and the original text must still come back from GetScript.
  for (const std::u16string& script : {std::u16string(u"not a script <"), std::u16string(u"<Other/>"),
                                       std::u16string(u"<TemplateScript><Item type=\"9\"/></TemplateScript>"),
                                       std::u16string(u"<TemplateScript><Item type=\"2\"><Placement>00</Placement>"
                                                      u"</Item></TemplateScript>")}) {
    Open(script);
    EXPECT_TRUE(clip->Entries()->empty());
    EXPECT_EQ(clip->Host()->GetItemCount(), 0);
    EXPECT_EQ(Script(), script);
  }
}

TEST_F(HostStandins, BadInputIsRefused) {
  Open(u"");
  IPLMTemplateHost* host = clip->Host();
  EXPECT_EQ(host->GetCanvas(nullptr), E_INVALIDARG);
  EXPECT_EQ(host->SetCanvas(nullptr), E_INVALIDARG);
  EXPECT_EQ(host->Render(nullptr, 0.5f), E_INVALIDARG);
  EXPECT_EQ(host->LoadScript(nullptr, 0), E_INVALIDARG);
  // The host has no items yet, so even index 0 is out of range.
  EXPECT_EQ(host->RemoveItem(0), E_INVALIDARG);
  EXPECT_EQ(host->SwapItems(0, 1), E_INVALIDARG);
  EXPECT_EQ(host->AddItem(3, nullptr), E_INVALIDARG);
  void* item = nullptr;
  // AddItem returns the index of the new item, 0 here and 1 for the text item further down, not
  // S_OK.
  ASSERT_EQ(host->AddItem(PLM_ITEM_PICTURE, &item), 0);
  auto* p = static_cast<IPLMPictureItem*>(item);
  EXPECT_EQ(p->SetPlacement(nullptr), E_INVALIDARG);
  EXPECT_EQ(p->GetPicture(nullptr), E_INVALIDARG);
  EXPECT_EQ(p->AddKeyframe(0, nullptr), E_INVALIDARG);
  PLMPictureRecord record;
  std::fill(std::begin(record.file_name), std::end(record.file_name), u'n');  // no terminator
  record.source_type = 1;
  ASSERT_EQ(p->SetPicture(&record), S_OK);
  PLMPictureRecord back = {};
  ASSERT_EQ(p->GetPicture(&back), S_OK);
  // The unterminated name comes back cut to 259 characters, which leaves room for a terminator.
  EXPECT_EQ(std::u16string(back.file_name), std::u16string(259, u'n'));
  ASSERT_EQ(host->AddItem(PLM_ITEM_TEXT, &item), 1);
  auto* t = static_cast<IPLMTextItem*>(item);
  // The new text item is empty, so column 5 lies past its end and there is no character to delete
  // either.
  EXPECT_EQ(t->InsertText(0, 5, u"x"), E_INVALIDARG);
  EXPECT_EQ(t->DeleteText(0, 0, 1), E_INVALIDARG);
  EXPECT_EQ(t->SetFont(nullptr), E_INVALIDARG);
  std::vector<uint32_t> pixels(720 * 480, kBackground);
  EXPECT_EQ(host->Render(pixels.data(), 0.5f), S_OK);  // a picture that does not load shows nothing
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kBackground), 720 * 480);
}

TEST_F(HostStandins, RelativePictureNamesResolveAgainstTheBaseFolder) {
  Open(u"");
  int32_t h = 0;
  ASSERT_EQ(manager.AddOverlay(PLM_OVERLAY_PICTURE, 0, &h), S_OK);
  ASSERT_EQ(manager.SetOverlaySize(h, 100, 100), S_OK);
  ASSERT_EQ(manager.SetOverlayPosition(h, 0, 0), S_OK);
  ASSERT_EQ(manager.SetOverlayPicture(h, u"red.png"), S_OK);
  // Setting a bare name succeeds even though the file cannot be found yet; the picture simply does
  // not show.
  EXPECT_EQ(At(Render(0.5f), 50, 50), kBackground);
  const std::u16string base = U(dir);
  ASSERT_EQ(clip->Host()->SetBaseFolder(base.c_str()), S_OK);
  // The picture is not set again: the same item finds its file once the base folder is known.
  EXPECT_EQ(At(Render(0.5f), 50, 50), kRed);
}

TEST_F(HostStandins, AProjectSavedAndReloadedKeepsItsOverlays) {
  Open(u"");
  AddPicture(PLM_OVERLAY_PICTURE, "red.png", 180, 120, 360, 240);
  int32_t text = 0;
  ASSERT_EQ(manager.AddOverlay(PLM_OVERLAY_TEXT, 0, &text), S_OK);
  ASSERT_EQ(manager.InsertText(text, 0, 0, u"Title"), S_OK);
  const std::u16string script = Script();

  auto engine = NewEngine();
  ASSERT_TRUE(engine);
  engine->SetTemplateLibrary(library.get());
  const int32_t master = engine->AddTrack(Track(PLM_TRACK_MASTER_AUDIOVIDEO, "m"));
  const int32_t overlays = engine->AddTrack(Track(PLM_TRACK_ZUR_TEMPLATE, "t"));
  engine->AddClip(master, Clip(PLM_CLIP_PRIMARY_AUDIOVIDEO, TC(0, 0, 0, 0), TC(0, 0, 30, 0)), -1);
  CPLMClipInfo title = Clip(PLM_CLIP_ZUR_TEMPLATE, TC(0, 0, 5, 0), TC(0, 0, 9, 0));
  // The overlays travel only as this script text inside the clip, so the project file has to
  // preserve it through its own XML escaping.
  title.script = script;
  const int64_t id = engine->AddClip(overlays, title, -1);
  const std::u16string path = U(dir + "/project.xml");
  ASSERT_TRUE(engine->WriteXml(path));

  auto reloaded = NewEngine();
  ASSERT_TRUE(reloaded);
  reloaded->SetTemplateLibrary(library.get());
  ASSERT_TRUE(reloaded->LoadFile(path));
  CPLMClipInfo back;
  ASSERT_TRUE(reloaded->GetClip(overlays, id, &back));
  // Builds a live clip from the reloaded record in the way Open does, with the same 3:2 canvas so
  // that the picture lands on the same pixels.
  CPLMTemplateClip live(library.get(), &manager, back.type, overlays, id, 0, back.start, back.stop, back.script, 3,
                        2);
  ASSERT_EQ(live.Entries()->size(), 2u);
  // The picture was added as PLM_OVERLAY_PICTURE, but entries rebuilt from a script list a picture
  // item as PLM_OVERLAY_PIP.
  EXPECT_EQ((*live.Entries())[0].kind, PLM_OVERLAY_PIP);
  EXPECT_EQ((*live.Entries())[1].kind, PLM_OVERLAY_TEXT);
  std::vector<uint32_t> pixels(720 * 480, kBackground);
  ASSERT_EQ(live.Host()->Render(pixels.data(), 0.5f), S_OK);
  EXPECT_EQ(At(pixels, 450, 300), kRed);
}

TEST_F(HostStandins, TheTitleStandInDrawsItsTextAtTheTitleFrame) {
  // The buffer starts at zero, so any non-zero pixel counts as drawn. This test needs no clip,
  // since the manager makes the title call itself.
  std::vector<uint32_t> target(720 * 480, 0);
  const PLMTitleStyle style = {{0, 0, 0, 24, 0, 0, 0, 0}};
  ASSERT_EQ(manager.DrawTitleText3(target.data(), 1, &style, 160, 120, nullptr, 0, nullptr), S_OK);
  size_t inside = 0, outside = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 720; ++x) {
      if (target[y * 720 + x] == 0) continue;
      // The expected box starts at the frame's centre, (360, 240), and is 24 wide and 32 high: x
      // 360 to 383, y 240 to 271. No margin is allowed here.
      const bool in_box = x >= 360 && x < 360 + 24 && y >= 240 && y < 240 + 32;
      ++(in_box ? inside : outside);
    }
  }
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(manager.DrawTitleText(5), E_FAIL);  // no second entry in the stand-in
}

}  // namespace
