// The Blu-ray thin table of contents over playlists written as bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "disc_builders.h"
#include "support/test_support.h"
#include "thintoc/bd_thin_toc.h"
#include "thintoc/mpls_playlist.h"
#include "thintoc/toc_runtime.h"

namespace {

using namespace lumi::test;
using namespace lumi::thintoc;

// Builds a disc folder in a temporary directory, runs the thin table of contents over it and
// compares the text or the failure code. Tests describe playlists as specs, turn them into bytes
// with BuildMpls and store them with Put; Generate then runs the builder on the folder that root_
// names. OnlyTitle moves root_ to a new folder with a single playlist, so a test can try many
// playlists in a loop. The runtime is initialized before each test and shut down after it.
class BdThinTocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on an
    // uninitialized runtime.
    ASSERT_EQ(gninit_initialize_ecddb(), kTocOk);
    root_ = MakeTempDir("bd");
  }
  void TearDown() override { gninit_shutdown_ecddb(); }

  std::string PlaylistPath(const std::string& name) const {
    return root_ + "/BDMV/PLAYLIST/" + name;
  }
  void Put(const std::string& name, const std::string& bytes) { WriteFile(PlaylistPath(name), bytes); }

  // Runs the builder and also checks what it owes its caller on every run: the parse error flag is
  // cleared, and the text is set on success and null on failure. An empty root stands for root_.
  TocResult Generate(std::string* text, const std::string& root = {}) {
    // Starts as a pointer that is neither null nor valid, and the flag below starts as true, so
    // the checks pass only if the builder writes both itself, on failure as well.
    char* toc = reinterpret_cast<char*>(1);
    bool parse_error = true;
    const TocResult code =
        BuildBdThinToc((root.empty() ? root_ : root).c_str(), &toc, 7, &parse_error);
    EXPECT_FALSE(parse_error);
    if (code == kTocOk) {
      EXPECT_NE(toc, nullptr);
      *text = toc ? toc : "";
    } else {
      EXPECT_EQ(toc, nullptr);
    }
    // Runs after failures too, where the pointer is expected to be null. The text was copied into
    // the caller's string before this.
    gn_dvd_smart_free_thin_toc(&toc);
    return code;
  }

  // The TITLE of a folder holding only this playlist, or the failure code.
  TocResult OnlyTitle(const std::string& bytes, std::string* title) {
    // A new folder for each call, so playlists from an earlier call cannot end up in this
    // document.
    root_ = MakeTempDir("bd");
    Put("00000.mpls", bytes);
    std::string text;
    const TocResult code = Generate(&text);
    // Cuts from the display rate up to the indentation of the closing tag, which is exactly the
    // piece that Title builds, with its last line end. A failed run leaves the text empty, so the
    // title is empty too.
    const size_t start = text.find("<DISP_RATE>");
    const size_t end = text.find("    </TITLE>");
    *title = start == std::string::npos ? "" : text.substr(start, end - start);
    return code;
  }

  // The expected inside of one TITLE element. The lengths are written out by hand and the count is
  // passed separately, so a wrong count in the document shows up even when the lengths are right.
  static std::string Title(const std::string& rate, const std::string& lengths, int count) {
    return "<DISP_RATE>" + rate + "</DISP_RATE>\n      <FRAME_RATE>45000</FRAME_RATE>\n      " +
           "<TITLE_ARRAY N=\"" + std::to_string(count) + "\">" + lengths + "</TITLE_ARRAY>\n";
  }

  std::string root_;
};

TEST_F(BdThinTocTest, WholeDocumentInPlaylistOrder) {
  // Two marks in one play item: 1350000 - 900000 and 2250000 - 1350000.
  Put("00001.mpls", BuildMpls(SimpleMpls(1, 2250000, {{1, 0, 900000}, {1, 0, 1350000}})));
  // Marks over two play items each run to their own item's OUT time; the
  // IN time of the second item is not subtracted; every mark type counts.
  MplsSpec two = SimpleMpls(4, 180000, {{1, 0, 0}, {2, 0, 90000}, {1, 1, 45000}});
  // Its one mark, at 45000, runs to this item's end at 450000 and gives 405000. The two marks of
  // the first item give 90000 - 0 and 180000 - 90000, hence "90000 90000 405000".
  MplsItemSpec second = two.items[0];
  second.in_time = 45000;
  second.out_time = 450000;
  two.items.push_back(second);
  // Written after 00001.mpls but expected as title 1, so the order comes from the names and not
  // from the order of writing.
  Put("00000.mpls", BuildMpls(two));
  // The suffix in capitals counts as a playlist too.
  Put("00800.MPLS", BuildMpls(SimpleMpls(6, 45000, {{1, 0, 0}})));
  // Nothing else in the folder is a playlist.
  Put("readme.txt", "not a playlist");
  // Too few digits, too many digits, and a further suffix. Reading any of these files would fail
  // the whole document, so success alone already shows that they were passed over.
  Put("1.mpls", "not a playlist");
  Put("000001.mpls", "not a playlist");
  Put("00002.mpls.bak", "not a playlist");
  ::mkdir(PlaylistPath("00003.mpls").c_str(), 0755);

  // Titles are numbered by their position from 1, not by the file's number: 00800.MPLS is title 3.
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<BD_THIN_TOC VER=\"1\">\n"
      "  <TITLES>\n"
      "    <TITLE N=\"1\">\n"
      "      " + Title("29.97", "90000 90000 405000", 3) +
      "    </TITLE>\n"
      "    <TITLE N=\"2\">\n"
      "      " + Title("23.97", "450000 900000", 2) +
      "    </TITLE>\n"
      "    <TITLE N=\"3\">\n"
      "      " + Title("50", "45000", 1) +
      "    </TITLE>\n"
      "  </TITLES>\n"
      "</BD_THIN_TOC>\n";
  std::string text;
  ASSERT_EQ(Generate(&text), kTocOk);
  EXPECT_EQ(text, expected);
  std::string with_separator;
  // A root that ends in a backslash must give the same document as one without a separator.
  ASSERT_EQ(Generate(&with_separator, root_ + "\\"), kTocOk);
  EXPECT_EQ(with_separator, expected);
}

TEST_F(BdThinTocTest, DisplayRates) {
  // A null text marks a code that must be refused. The list covers the gap at 5 and values on both
  // sides of the accepted range.
  const struct {
    uint8_t code;
    const char* text;
  } rates[] = {{1, "23.97"}, {2, "24"}, {3, "25"}, {4, "29.97"}, {6, "50"}, {7, "59.94"},
               {0, nullptr}, {5, nullptr}, {8, nullptr}, {15, nullptr}};
  for (const auto& rate : rates) {
    SCOPED_TRACE(rate.code);
    std::string title;
    // One mark at 0 in an item that ends at 900 gives the single length 900, so the rate is all
    // that changes between rounds.
    const TocResult code = OnlyTitle(BuildMpls(SimpleMpls(rate.code, 900, {{1, 0, 0}})), &title);
    if (rate.text) {
      ASSERT_EQ(code, kTocOk);
      EXPECT_EQ(title, Title(rate.text, "900", 1));
    } else {
      EXPECT_EQ(code, kBdInvalidData);
    }
  }
}

// A playlist with every stream kind, entry type and attribute coding, a
// multi-angle play item and multi-clip sub paths: every field lands where
// the layout puts it.
MplsSpec EveryStreamKind() {
  MplsSpec spec = SimpleMpls(3, 900000, {{1, 0, 0}, {1, 1, 100}});
  // This reference is used up to the copy into second. The push_back on spec.items further down
  // may move the items, so nothing may go through it after that.
  MplsItemSpec& item = spec.items[0];
  item.more_angles = {"00011", "00012"};
  MplsStreamSpec video2;
  video2.entry_type = 2;
  video2.sub_path_id = 1;
  video2.sub_clip_id = 2;
  video2.pid = 0x1B00;
  video2.coding = 0xEA;
  // Two values in one byte: the upper four bits give format 4 and the lower four give rate 7, as
  // the parsing test checks.
  video2.attr = 0x47;
  item.video.push_back(video2);
  MplsStreamSpec audio;
  audio.pid = 0x1100;
  audio.coding = 0x80;
  audio.attr = 0x31;
  audio.language = "fra";
  // Copied to keep the 0x31 attribute, so the second stream must also parse with format 3 although
  // its coding differs.
  MplsStreamSpec audio2 = audio;
  audio2.coding = 0xA2;
  audio2.language = "deu";
  item.audio = {audio, audio2};
  MplsStreamSpec pg;
  pg.pid = 0x1200;
  pg.coding = 0x90;
  pg.language = "spa";
  MplsStreamSpec text = pg;
  text.entry_type = 3;
  text.sub_path_id = 4;
  text.pid = 0x1801;
  text.coding = 0x92;
  text.char_code = 0x11;
  text.language = "jpn";
  item.subtitles = {pg, text};
  MplsStreamSpec pip = pg;
  pip.pid = 0x1240;
  pip.language = "ita";
  item.pip_subtitles = {pip};
  MplsStreamSpec ig = pg;
  ig.pid = 0x1400;
  ig.coding = 0x91;
  ig.language = "nld";
  item.graphics = {ig};
  MplsStreamSpec secondary_audio = audio;
  secondary_audio.pid = 0x1A00;
  secondary_audio.coding = 0xA1;
  secondary_audio.refs = {0, 1, 2};  // odd: one padding byte follows
  item.secondary_audio = {secondary_audio};
  MplsStreamSpec secondary_video = video2;
  secondary_video.entry_type = 1;
  secondary_video.pid = 0x1B01;
  // The first list comes back as audio references and the second as subtitle references. One has
  // an odd and the other an even number of entries, so both padded and unpadded lists are read.
  secondary_video.refs = {0};
  secondary_video.second_refs = {0, 1};
  item.secondary_video = {secondary_video};
  // Repeats all the streams in a second play item with a single angle and an earlier end. It can
  // be parsed correctly only if the first item was read to its exact end.
  MplsItemSpec second = item;
  second.more_angles.clear();
  second.clip = "00002";
  second.out_time = 450000;
  spec.items.push_back(second);
  MplsSubPathSpec path;
  MplsSubItemSpec sub_item;
  sub_item.more_clips = {"00021", "00022", "00023"};
  // The default sub item follows one with several clips, so a wrong clip count would shift its
  // fields.
  path.items = {sub_item, MplsSubItemSpec()};
  spec.sub_paths = {path, MplsSubPathSpec()};
  return spec;
}

TEST_F(BdThinTocTest, EveryStreamKindParses) {
  const std::string bytes = BuildMpls(EveryStreamKind());
  Put("00000.mpls", bytes);
  MplsPlaylist playlist;
  // The path uses backslashes and small letters while Put wrote BDMV/PLAYLIST with slashes, so
  // this also checks that the reader finds the file regardless of both.
  ASSERT_EQ(ReadMplsFile((root_ + "\\bdmv\\playlist\\00000.mpls").c_str(), &playlist), kTocOk);
  // Sizes are asserted before elements are used, so a wrong count ends the test instead of reading
  // past the end of a vector.
  ASSERT_EQ(playlist.play_items.size(), 2u);
  const MplsPlayItem& item = playlist.play_items[0];
  EXPECT_TRUE(item.multi_angle);
  ASSERT_EQ(item.angles.size(), 2u);
  EXPECT_EQ(item.angles[1].file_name, "00012");
  EXPECT_TRUE(item.seamless_angle_change);
  const MplsStnTable& stn = item.stn;
  ASSERT_EQ(stn.primary_video.size(), 2u);
  EXPECT_EQ(stn.primary_video[1].entry.type, 2);
  EXPECT_EQ(stn.primary_video[1].entry.sub_path_id, 1);
  EXPECT_EQ(stn.primary_video[1].entry.sub_clip_id, 2);
  EXPECT_EQ(stn.primary_video[1].entry.pid, 0x1B00);
  // The two halves of the attribute byte 0x47.
  EXPECT_EQ(stn.primary_video[1].attributes.format, 4);
  EXPECT_EQ(stn.primary_video[1].attributes.rate, 7);
  ASSERT_EQ(stn.primary_audio.size(), 2u);
  EXPECT_EQ(stn.primary_audio[0].attributes.language, "fra");
  EXPECT_EQ(stn.primary_audio[1].attributes.language, "deu");
  EXPECT_EQ(stn.primary_audio[1].attributes.format, 3);
  ASSERT_EQ(stn.subtitles.size(), 2u);
  EXPECT_EQ(stn.subtitles[0].attributes.language, "spa");
  EXPECT_EQ(stn.subtitles[1].entry.type, 3);
  EXPECT_EQ(stn.subtitles[1].entry.sub_path_id, 4);
  EXPECT_EQ(stn.subtitles[1].entry.pid, 0x1801);
  EXPECT_EQ(stn.subtitles[1].attributes.char_code, 0x11);
  EXPECT_EQ(stn.subtitles[1].attributes.language, "jpn");
  // Picture-in-picture subtitles sit between the subtitles and the
  // interactive graphics.
  ASSERT_EQ(stn.pip_subtitles.size(), 1u);
  EXPECT_EQ(stn.pip_subtitles[0].entry.pid, 0x1240);
  EXPECT_EQ(stn.pip_subtitles[0].attributes.language, "ita");
  ASSERT_EQ(stn.interactive_graphics.size(), 1u);
  EXPECT_EQ(stn.interactive_graphics[0].entry.pid, 0x1400);
  EXPECT_EQ(stn.interactive_graphics[0].attributes.language, "nld");
  ASSERT_EQ(stn.secondary_audio.size(), 1u);
  EXPECT_EQ(stn.secondary_audio[0].audio_refs, (std::vector<uint8_t>{0, 1, 2}));
  ASSERT_EQ(stn.secondary_video.size(), 1u);
  // These streams follow the secondary audio, whose three references are padded to an even length.
  // Without skipping that byte, this pid would be read one byte off.
  EXPECT_EQ(stn.secondary_video[0].entry.pid, 0x1B01);
  EXPECT_EQ(stn.secondary_video[0].audio_refs, (std::vector<uint8_t>{0}));
  EXPECT_EQ(stn.secondary_video[0].subtitle_refs, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(playlist.play_items[1].clip.file_name, "00002");
  EXPECT_EQ(playlist.play_items[1].out_time, 450000u);
  ASSERT_EQ(playlist.sub_paths.size(), 2u);
  ASSERT_EQ(playlist.sub_paths[0].items.size(), 2u);
  EXPECT_TRUE(playlist.sub_paths[0].items[0].multi_clip);
  ASSERT_EQ(playlist.sub_paths[0].items[0].clips.size(), 3u);
  EXPECT_EQ(playlist.sub_paths[0].items[0].clips[2].file_name, "00023");
  // The end time of a default sub item, which the spec did not set.
  EXPECT_EQ(playlist.sub_paths[0].items[1].out_time, 90000u);
  ASSERT_EQ(playlist.marks.size(), 2u);
  EXPECT_EQ(playlist.marks[1].play_item_ref, 1);
  EXPECT_EQ(playlist.marks[1].time_stamp, 100u);

  std::string title;
  // The same bytes again, now through the whole builder. The marks give 900000 - 0 in the first
  // item and 450000 - 100 in the second.
  ASSERT_EQ(OnlyTitle(bytes, &title), kTocOk);
  EXPECT_EQ(title, Title("25", "900000 449900", 2));
}

TEST_F(BdThinTocTest, StreamKindsAreCountedEachByItsOwnCount) {
  // Secondary audio without secondary video, and version 0100.
  MplsSpec spec = SimpleMpls(2, 9000, {{1, 0, 0}});
  spec.version = "0100";
  MplsStreamSpec secondary_audio;
  secondary_audio.coding = 0x83;
  secondary_audio.refs = {1, 2};
  // Two equal streams with two references each, so no padding follows them, and with no secondary
  // video after them.
  spec.items[0].secondary_audio = {secondary_audio, secondary_audio};
  std::string title;
  ASSERT_EQ(OnlyTitle(BuildMpls(spec), &title), kTocOk);
  EXPECT_EQ(title, Title("24", "9000", 1));
}

TEST_F(BdThinTocTest, InvalidPlaylists) {
  // Starts from the spec that EveryStreamKindParses shows to be valid and changes one thing, so a
  // refusal can be put down to that change.
  auto bytes_of = [](const std::function<void(MplsSpec&)>& change) {
    MplsSpec spec = EveryStreamKind();
    change(spec);
    return BuildMpls(spec);
  };
  const std::string good = BuildMpls(EveryStreamKind());
  // Overwrites raw bytes of the valid playlist, for damage to the layout itself rather than to a
  // field of the spec.
  auto patched = [&](size_t at, char value, size_t count = 1) {
    std::string bytes = good;
    for (size_t i = 0; i < count; ++i) bytes[at + i] = value;
    return bytes;
  };
  // The limits sit just past what the spec allows: there are two play items, so a mark for index 2
  // has none, and the second item ends at 450000, so a mark at 450001 lies beyond it.
  const struct {
    const char* what;
    std::string bytes;
    TocResult code;
  } cases[] = {
      {"version 0300", bytes_of([](MplsSpec& s) { s.version = "0300"; }), kBdInvalidData},
      {"wrong magic", patched(0, 'X'), kBdInvalidData},
      {"no play items", bytes_of([](MplsSpec& s) { s.items.clear(); s.marks.clear(); }),
       kBdInvalidData},
      {"stream entry type 4",
       bytes_of([](MplsSpec& s) { s.items[0].graphics[0].entry_type = 4; }), kBdInvalidData},
      {"coding type 0x24",
       bytes_of([](MplsSpec& s) { s.items[1].secondary_video[0].coding = 0x24; }),
       kBdInvalidData},
      {"no marks", bytes_of([](MplsSpec& s) { s.marks.clear(); }), kBdInvalidData},
      {"mark of a missing play item", bytes_of([](MplsSpec& s) { s.marks[1].item = 2; }),
       kBdInvalidData},
      {"first mark's item has no video",
       bytes_of([](MplsSpec& s) { s.items[0].video.clear(); }), kBdInvalidData},
      {"mark after its item's end", bytes_of([](MplsSpec& s) { s.marks[1].time = 450001; }),
       kBdInvalidData},
      {"marks going back", bytes_of([](MplsSpec& s) { s.marks = {{1, 0, 500}, {1, 0, 100}}; }),
       kBdInvalidData},
      {"cut in the header", good.substr(0, 20), kBdInvalidData},
      {"cut in the play items", good.substr(0, 200), kBdInvalidData},
      {"cut in the marks", good.substr(0, good.size() - 10), kBdInvalidData},
      {"playlist start past the end", patched(8, 0x7F), kBdInvalidData},
      {"65535 marks in a short file", patched(good.size() - 30, char(0xFF), 2), kBdInvalidData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string title;
    // The code alone matters here; Generate has already checked that no text was handed out.
    EXPECT_EQ(OnlyTitle(c.bytes, &title), c.code);
  }
}

TEST_F(BdThinTocTest, FolderFailures) {
  std::string text;
  char* toc = nullptr;
  // The null checks come with a null parse error pointer as well, so a refused call must not need
  // it.
  EXPECT_EQ(BuildBdThinToc(nullptr, &toc, 0, nullptr), kDvdInvalidArg);
  EXPECT_EQ(BuildBdThinToc(root_.c_str(), nullptr, 0, nullptr), kDvdInvalidArg);
  EXPECT_EQ(Generate(&text), kDirectoryNotEnumerable);  // no BDMV\PLAYLIST
  // With a plain file in the folder's place the answer is the same as with no folder at all.
  WriteFile(root_ + "/BDMV/PLAYLIST", "a file where the folder should be");
  EXPECT_EQ(Generate(&text), kDirectoryNotEnumerable);

  // Needs a folder of its own, because PLAYLIST under root_ is now a file.
  const std::string empty = MakeTempDir("bd-empty");
  ::mkdir((empty + "/BDMV").c_str(), 0755);
  ::mkdir((empty + "/BDMV/PLAYLIST").c_str(), 0755);
  ASSERT_EQ(Generate(&text, empty), kTocOk);
  // An empty folder is a success, and its TITLES element opens and closes on one line.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<BD_THIN_TOC VER=\"1\">\n"
            "  <TITLES></TITLES>\n</BD_THIN_TOC>\n");

  // One bad playlist fails the whole document.
  root_ = empty;
  // A valid playlist comes first in order, so the failure of the second shows that no partial
  // document is returned. The second has the eight bytes of magic and version and then ends.
  Put("00001.mpls", BuildMpls(SimpleMpls(1, 900, {{1, 0, 0}})));
  Put("00002.mpls", "MPLS0200");
  EXPECT_EQ(Generate(&text), kBdInvalidData);
}

}  // namespace
