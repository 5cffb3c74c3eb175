// The DVD thin table of contents over small discs written as bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "disc_builders.h"
#include "support/test_support.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

namespace {

using namespace lumi::test;
using namespace lumi::thintoc;

void ByteWriterPatch(std::string& data, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) data[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

std::string VideoAttr(const std::string& indent, int t0, int t1, int t2, int t3, int t4, int t5,
                      int t6, int t7, int t8) {
  const char* names[] = {"COMPRESSION_MODE", "TV_SYSTEM", "ASPECT_RATIO",
                         "DISP_MODE", "CC_FIELD1", "CC_FIELD2",
                         "SRC_PIC_RESOLUTION", "SRC_PIC_LETTERBOXED", "FILM_CAMERA_MODE"};
  const int types[] = {t0, t1, t2, t3, t4, t5, t6, t7, t8};
  std::string text = indent + "<VIDEO_ATTR>\n";
  for (int i = 0; i < 9; ++i) {
    text += indent + "  <" + names[i] + " TYPE=\"" + std::to_string(types[i]) + "\"></" +
            names[i] + ">\n";
  }
  return text + indent + "</VIDEO_ATTR>\n";
}

DvdCell Cell(int h, int m, int s, int f, int block_type = 0) {
  DvdCell cell;
  cell.hours = h;
  cell.minutes = m;
  cell.seconds = s;
  cell.frames = f;
  cell.block_type = block_type;
  return cell;
}

// A title set with one 30 fps chain of three programs:
// 40, 1800 + 108029 = 109829 and 65 frames.
DvdTitleSet PlainTitleSet() {
  DvdTitleSet set;
  DvdChain chain;
  chain.rate_code = 3;
  chain.program_map = {1, 2, 4};
  chain.cells = {Cell(0, 0, 1, 10), Cell(0, 1, 0, 0), Cell(1, 0, 0, 29), Cell(0, 0, 2, 5)};
  set.chains.push_back(chain);
  set.units.push_back({{{1, 1}, {1, 2}, {1, 3}}});
  return set;
}

class DvdThinTocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gninit_initialize_ecddb(), kTocOk);
    root_ = MakeTempDir("dvd");
  }
  void TearDown() override { gninit_shutdown_ecddb(); }

  // Writes the disc; `patch` may change a title set's file before it lands.
  void WriteDisc(const DvdDisc& disc,
                 const std::function<void(int, std::string&)>& patch = nullptr) {
    WriteFile(root_ + "/VIDEO_TS/VIDEO_TS.IFO", VmgIfo(disc));
    for (size_t i = 0; i < disc.title_sets.size(); ++i) {
      std::string ifo = VtsIfo(disc.title_sets[i]);
      if (patch) patch(static_cast<int>(i + 1), ifo);
      char name[40];
      std::snprintf(name, sizeof name, "/VIDEO_TS/VTS_%02d_0.IFO", static_cast<int>(i + 1));
      if (!ifo.empty()) WriteFile(root_ + name, ifo);
    }
  }

  TocResult Generate(bool strict, std::string* text, bool* parse_error = nullptr,
                     const std::string& root = {}) {
    char* toc = reinterpret_cast<char*>(1);
    const TocResult code =
        gn_dvd_gen_thin_toc((root.empty() ? root_ : root).c_str(), &toc, strict, parse_error);
    if (code == kTocOk) {
      EXPECT_NE(toc, nullptr);
      *text = toc ? toc : "";
    } else {
      EXPECT_EQ(toc, nullptr);
    }
    gn_dvd_smart_free_thin_toc(&toc);
    return code;
  }

  // The TITLE_UNIT_ARRAY of the only title set, in strict or lax mode.
  std::string OnlyUnits(bool strict, TocResult* code) {
    std::string text;
    *code = Generate(strict, &text);
    const size_t start = text.find("<TITLE_UNIT_ARRAY");
    const size_t end = text.find("</VTS>");
    return start == std::string::npos ? "" : text.substr(start, end - start);
  }

  std::string root_;
};

TEST_F(DvdThinTocTest, WholeDocument) {
  DvdDisc disc;
  disc.region = 0xFE;
  // Title set 1: rates, BCD times, angle blocks, chapters across chains.
  DvdTitleSet first = PlainTitleSet();
  first.video_attr[0] = 0x4D;  // coding 1, NTSC 0, aspect 3, display mode 1
  first.video_attr[1] = 0x95;  // CC1 1, CC2 0, resolution 2, letterboxed 1, film 1
  DvdChain angles;             // 25 fps; its cells carry the 30 fps code, which is not used
  angles.rate_code = 1;
  angles.program_map = {1, 4};
  angles.cells = {Cell(0, 0, 10, 0, 1), Cell(0, 0, 10, 0, 1), Cell(0, 0, 1, 0),
                  Cell(0, 0, 2, 0, 1),  Cell(0, 0, 0, 20),    Cell(0, 0, 4, 0, 1),
                  Cell(0, 0, 4, 0, 1)};
  for (auto& cell : angles.cells) cell.rate_code = 3;
  first.chains.push_back(angles);
  // Program 1: 250 (block) + 25; program 2: 50 (block) + 20 + 100 (new block).
  // Program 0 and a program above the count are 0.
  first.units.push_back({{{2, 1}, {2, 2}, {1, 3}, {2, 0}, {2, 3}}});
  disc.title_sets.push_back(first);
  // Title set 2: its file is missing.
  disc.title_sets.push_back(PlainTitleSet());
  // Title set 3: unit 1 uses a chain with frame-rate code 0.
  DvdTitleSet third;
  DvdChain bad_rate;
  bad_rate.rate_code = 0;
  bad_rate.program_map = {1};
  bad_rate.cells = {Cell(0, 0, 1, 0)};
  DvdChain short_chain;
  short_chain.rate_code = 3;
  short_chain.program_map = {1};
  short_chain.cells = {Cell(0, 0, 0, 15)};
  third.chains = {bad_rate, short_chain};
  third.units = {{{{1, 1}}}, {{{2, 1}, {2, 1}}}};
  disc.title_sets.push_back(third);
  // Title set 4: no title units.
  disc.title_sets.push_back(DvdTitleSet());
  WriteDisc(disc, [](int n, std::string& ifo) {
    if (n == 2) ifo.clear();
  });

  const std::string expected =
      std::string(kHeader) +
      "<DVD_THIN_TOC VER=\"1\" ANGLED=\"FALSE\">\n"
      "  <VIDEO_TS>\n"
      "    <REGION>FE</REGION>\n"
      "    <VTS_ATTR CNT=\"4\" PARSE_ERROR=\"TRUE\">\n"
      "      <VTS N=\"1\">\n" +
      VideoAttr("        ", 1, 0, 3, 1, 1, 0, 2, 1, 1) +
      "        <TITLE_UNIT_ARRAY CNT=\"2\">\n"
      "          <TITLE_UNIT N=\"1\" CNT=\"3\">40 109829 65</TITLE_UNIT>\n"
      "          <TITLE_UNIT N=\"2\" CNT=\"5\">275 170 65 0 0</TITLE_UNIT>\n"
      "        </TITLE_UNIT_ARRAY>\n"
      "      </VTS>\n"
      "      <VTS N=\"3\">\n" +
      VideoAttr("        ", 0, 0, 0, 0, 0, 0, 0, 0, 0) +
      "        <TITLE_UNIT_ARRAY CNT=\"2\" PARSE_ERROR=\"TRUE\">\n"
      "          <TITLE_UNIT N=\"2\" CNT=\"2\">15 15</TITLE_UNIT>\n"
      "        </TITLE_UNIT_ARRAY>\n"
      "      </VTS>\n"
      "      <VTS N=\"4\">\n" +
      VideoAttr("        ", 0, 0, 0, 0, 0, 0, 0, 0, 0) +
      "        <TITLE_UNIT_ARRAY CNT=\"0\"></TITLE_UNIT_ARRAY>\n"
      "      </VTS>\n"
      "    </VTS_ATTR>\n"
      "  </VIDEO_TS>\n"
      "</DVD_THIN_TOC>\n";

  std::string text;
  bool parse_error = false;
  ASSERT_EQ(Generate(false, &text, &parse_error), kTocOk);
  EXPECT_EQ(text, expected);
  EXPECT_TRUE(parse_error);

  // Strict: the missing title set ends the call.
  EXPECT_EQ(Generate(true, &text), kFileNotFound);
}

TEST_F(DvdThinTocTest, RootFormsGiveTheSameDocument) {
  DvdDisc disc;
  disc.title_sets.push_back(PlainTitleSet());
  WriteDisc(disc);
  std::string plain, with_separator, windows_form;
  bool parse_error = true;
  ASSERT_EQ(Generate(true, &plain, &parse_error), kTocOk);
  EXPECT_FALSE(parse_error);
  EXPECT_NE(plain.find("<TITLE_UNIT N=\"1\" CNT=\"3\">40 109829 65</TITLE_UNIT>"),
            std::string::npos);
  ASSERT_EQ(Generate(true, &with_separator, nullptr, root_ + "\\"), kTocOk);
  std::string backslashed = root_;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  ASSERT_EQ(Generate(true, &windows_form, nullptr, backslashed), kTocOk);
  EXPECT_EQ(with_separator, plain);
  EXPECT_EQ(windows_form, plain);
}

// One broken table of a title set's file: strict mode returns the code;
// lax mode leaves the title unit out and marks its list.
TEST_F(DvdThinTocTest, BrokenTitleUnitTables) {
  const size_t pgci = size_t{PgciSector(PlainTitleSet())} * 2048;
  const size_t chain = pgci + 16;  // after the header and one search pointer
  const struct {
    const char* what;
    std::function<void(std::string&)> patch;
    TocResult code;
  } cases[] = {
      {"frame-rate code 0", [&](std::string& f) { f[chain + 7] = 0; }, kDvdInvalidData},
      {"frame-rate code 2", [&](std::string& f) { f[chain + 7] = char(0x80); }, kDvdInvalidData},
      {"100 programs", [&](std::string& f) { f[chain + 2] = 100; }, kDvdInvalidData},
      {"map not increasing", [&](std::string& f) { f[chain + 236 + 1] = 1; }, kDvdInvalidData},
      {"entry cell 0", [&](std::string& f) { f[chain + 236] = 0; }, kDvdInvalidArg},
      {"entry beyond the cells", [&](std::string& f) { f[chain + 3] = 2; }, kDvdInvalidArg},
      {"chain number 0", [&](std::string& f) { f[kPttOffset + 12 + 1] = 0; }, kDvdInvalidArg},
      {"chain number 2 of 1", [&](std::string& f) { f[kPttOffset + 12 + 1] = 2; },
       kDvdInvalidArg},
      {"unit offset at the end",
       [&](std::string& f) { ByteWriterPatch(f, kPttOffset + 8, 0x18); }, kDvdInvalidData},
      // End address far past the file: bounded before anything is allocated.
      {"table end past the file",
       [&](std::string& f) { ByteWriterPatch(f, kPttOffset + 4, 0xFFFFFFF0u); }, kDvdShortRead},
      // The last unit's entries end past the end of the file, though their
      // whole entries (none, one) lie inside it.
      {"no whole entry, end past the file",
       [&](std::string& f) {
         const uint32_t end_address = static_cast<uint32_t>(f.size() - kPttOffset);
         ByteWriterPatch(f, kPttOffset + 4, end_address);
         ByteWriterPatch(f, kPttOffset + 8, end_address - 1);
       },
       kDvdShortRead},
      {"one whole entry, end past the file",
       [&](std::string& f) {
         const uint32_t end_address = static_cast<uint32_t>(f.size() - kPttOffset);
         ByteWriterPatch(f, kPttOffset + 4, end_address);
         ByteWriterPatch(f, kPttOffset + 8, end_address - 5);
       },
       kDvdShortRead},
      // Past the end of the file the chain header reads as zeros: rate code 0.
      {"chain past the end of the file",
       [&](std::string& f) { ByteWriterPatch(f, pgci + 12, 0x7FFFFFFF); }, kDvdInvalidData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DvdDisc disc;
    disc.title_sets.push_back(PlainTitleSet());
    WriteDisc(disc, [&](int, std::string& ifo) { c.patch(ifo); });
    TocResult code;
    OnlyUnits(true, &code);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(OnlyUnits(false, &code),
              "<TITLE_UNIT_ARRAY CNT=\"1\" PARSE_ERROR=\"TRUE\"></TITLE_UNIT_ARRAY>\n      ");
    EXPECT_EQ(code, kTocOk);
  }
}

// The chain table's end address limits nothing: with it at 0, chains, maps
// and cells are still read where their offsets point.
TEST_F(DvdThinTocTest, ChainTableEndAddressBoundsNothing) {
  const auto end_address_zero = [](int, std::string& ifo) {
    const size_t pgci = size_t{static_cast<uint8_t>(ifo[0xCF])} * 2048;
    ByteWriterPatch(ifo, pgci + 4, 0);
  };
  // Chain 1 at 25 fps: 0:01:24 and 15 frames = 84 * 25 + 15 = 2115.
  // Chain 2 at 30 fps: 0:00:02 = 60.
  DvdTitleSet two_chains;
  DvdChain first, second;
  first.rate_code = 1;
  first.program_map = {1};
  first.cells = {Cell(0, 1, 24, 15)};
  second.rate_code = 3;
  second.program_map = {1};
  second.cells = {Cell(0, 0, 2, 0)};
  two_chains.chains = {first, second};
  two_chains.units.push_back({{{1, 1}, {2, 1}}});
  {
    DvdDisc disc;
    disc.title_sets.push_back(two_chains);
    WriteDisc(disc, end_address_zero);
    for (bool strict : {false, true}) {
      SCOPED_TRACE(strict);
      TocResult code;
      EXPECT_EQ(OnlyUnits(strict, &code),
                "<TITLE_UNIT_ARRAY CNT=\"1\">\n          <TITLE_UNIT N=\"1\" CNT=\"2\">2115 60"
                "</TITLE_UNIT>\n        </TITLE_UNIT_ARRAY>\n      ");
      EXPECT_EQ(code, kTocOk);
    }
  }
  // A program map of 00 03 lying past the end address is still read: entry
  // cell 0 is an invalid index, not invalid data.
  DvdTitleSet bad_map = PlainTitleSet();
  bad_map.chains[0].program_map = {0, 3};
  DvdDisc disc;
  disc.title_sets.push_back(bad_map);
  WriteDisc(disc, end_address_zero);
  TocResult code;
  OnlyUnits(true, &code);
  EXPECT_EQ(code, 0x90070004u);
}

TEST_F(DvdThinTocTest, UnitCountBeyondItsTable) {
  DvdDisc disc;
  disc.title_sets.push_back(PlainTitleSet());
  // 65535 units claimed in a table that holds one: each fails on its own,
  // bounded by the table, and the disc still gives its document.
  WriteDisc(disc, [](int, std::string& ifo) { ifo[kPttOffset] = ifo[kPttOffset + 1] = char(0xFF); });
  TocResult code;
  EXPECT_EQ(OnlyUnits(false, &code),
            "<TITLE_UNIT_ARRAY CNT=\"65535\" PARSE_ERROR=\"TRUE\"></TITLE_UNIT_ARRAY>\n      ");
  EXPECT_EQ(code, kTocOk);
}

TEST_F(DvdThinTocTest, TitleUnitAndChapterLimits) {
  // A title set holds at most 99 title units, a title unit 999 chapters.
  DvdTitleSet set = PlainTitleSet();
  set.units.assign(100, DvdTitleUnit{{{1, 3}}});
  set.units[1].chapters.assign(1000, {1, 3});
  set.units[2].chapters.assign(999, {1, 3});
  DvdDisc disc;
  disc.title_sets.push_back(set);
  WriteDisc(disc);
  std::string text;
  ASSERT_EQ(Generate(false, &text), kTocOk);
  EXPECT_NE(text.find("<TITLE_UNIT_ARRAY CNT=\"100\" PARSE_ERROR=\"TRUE\">"), std::string::npos);
  EXPECT_NE(text.find("<TITLE_UNIT N=\"1\" CNT=\"1\">65</TITLE_UNIT>"), std::string::npos);
  EXPECT_EQ(text.find("<TITLE_UNIT N=\"2\""), std::string::npos);
  EXPECT_NE(text.find("<TITLE_UNIT N=\"3\" CNT=\"999\">65 65 "), std::string::npos);
  EXPECT_NE(text.find("<TITLE_UNIT N=\"99\" CNT=\"1\">65</TITLE_UNIT>"), std::string::npos);
  EXPECT_EQ(text.find("<TITLE_UNIT N=\"100\""), std::string::npos);
  EXPECT_EQ(Generate(true, &text), kDvdInvalidData);
}

TEST_F(DvdThinTocTest, DamagedTitleSetsAreSkipped) {
  DvdDisc disc;
  disc.title_sets = {PlainTitleSet(), PlainTitleSet(), PlainTitleSet()};
  WriteDisc(disc, [](int n, std::string& ifo) {
    if (n == 1) ifo[0] = 'X';                     // wrong identifier
    if (n == 2) ifo.resize(kPttOffset + 10);      // cut inside its title-unit table
  });
  std::string text;
  bool parse_error = false;
  ASSERT_EQ(Generate(false, &text, &parse_error), kTocOk);
  EXPECT_TRUE(parse_error);
  EXPECT_NE(text.find("<VTS_ATTR CNT=\"3\" PARSE_ERROR=\"TRUE\">"), std::string::npos);
  EXPECT_EQ(text.find("<VTS N=\"1\">"), std::string::npos);
  EXPECT_NE(text.find("<VTS N=\"2\">"), std::string::npos);  // its unit fails, not the set
  EXPECT_NE(text.find("<TITLE_UNIT_ARRAY CNT=\"1\" PARSE_ERROR=\"TRUE\"></TITLE_UNIT_ARRAY>"),
            std::string::npos);
  EXPECT_NE(text.find("<VTS N=\"3\">"), std::string::npos);
  EXPECT_EQ(Generate(true, &text), kDvdInvalidData);
}

TEST_F(DvdThinTocTest, TitleSetCountAboveTheLastPossibleSet) {
  DvdDisc disc;
  disc.title_sets.push_back(PlainTitleSet());
  WriteDisc(disc);
  std::string vmg = VmgIfo(disc);
  vmg[0x3E] = char(0xFF);
  vmg[0x3F] = char(0xFF);
  WriteFile(root_ + "/VIDEO_TS/VIDEO_TS.IFO", vmg);
  std::string text;
  ASSERT_EQ(Generate(false, &text), kTocOk);
  EXPECT_NE(text.find("<VTS_ATTR CNT=\"65535\" PARSE_ERROR=\"TRUE\">"), std::string::npos);
  EXPECT_NE(text.find("<VTS N=\"1\">"), std::string::npos);
  EXPECT_EQ(text.find("<VTS N=\"2\">"), std::string::npos);
}

TEST_F(DvdThinTocTest, DiscLevelFailures) {
  std::string text;
  char* toc = nullptr;
  EXPECT_EQ(gn_dvd_gen_thin_toc(nullptr, &toc, false, nullptr), kDvdInvalidArg);
  EXPECT_EQ(gn_dvd_gen_thin_toc(root_.c_str(), nullptr, false, nullptr), kDvdInvalidArg);

  EXPECT_EQ(Generate(false, &text), kFileNotFound);  // empty folder
  WriteFile(root_ + "/VIDEO_TS", "a file where the folder should be");
  EXPECT_EQ(Generate(false, &text), kFileNotFound);
  EXPECT_EQ(Generate(false, &text, nullptr, root_ + "/VIDEO_TS"), kFileNotFound);

  const std::string other = MakeTempDir("dvd-magic");
  WriteFile(other + "/video_ts/video_ts.ifo", std::string("DVDVIDEO-VTS") + std::string(2000, '\0'));
  EXPECT_EQ(Generate(false, &text, nullptr, other), kDvdInvalidData);

  // A manager file cut after its identifier reads as zeros: no title sets.
  const std::string cut = MakeTempDir("dvd-cut");
  WriteFile(cut + "/VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG");
  ASSERT_EQ(Generate(true, &text, nullptr, cut), kTocOk);
  EXPECT_NE(text.find("<REGION>00</REGION>\n    <VTS_ATTR CNT=\"0\"></VTS_ATTR>"),
            std::string::npos);
}

}  // namespace
