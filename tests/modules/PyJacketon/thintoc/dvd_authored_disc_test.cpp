// A DVD-Video folder authored with dvdauthor from a clip made with ffmpeg:
// the document's title units and chapter lengths agree with libdvdread's
// reading of the same folder.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

namespace {

using namespace lumi::thintoc;

bool HaveTool(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

unsigned Bcd(uint8_t value) { return (value >> 4) * 10u + (value & 0x0F); }

// Chapter lengths in frames the way a player counts them: the title unit's
// PTT entries name a chain and a program; a program's cells run from its
// entry in the program map to the next program's entry; a cell's frames
// come from its BCD time at the chain's integer rate; inside an angle block
// only the first cell counts.
std::vector<std::vector<uint32_t>> ReferenceUnits(ifo_handle_t* vts) {
  std::vector<std::vector<uint32_t>> units;
  const vts_ptt_srpt_t* ptt = vts->vts_ptt_srpt;
  for (int i = 0; i < ptt->nr_of_srpts; ++i) {
    std::vector<uint32_t> chapters;
    for (int j = 0; j < ptt->title[i].nr_of_ptts; ++j) {
      const int chain = ptt->title[i].ptt[j].pgcn;
      const int program = ptt->title[i].ptt[j].pgn;
      const pgc_t* pgc = vts->vts_pgcit->pgci_srp[chain - 1].pgc;
      const uint32_t rate = (pgc->playback_time.frame_u >> 6) == 1 ? 25 : 30;
      const int first = pgc->program_map[program - 1];
      const int last = program < pgc->nr_of_programs ? pgc->program_map[program] - 1
                                                     : pgc->nr_of_cells;
      uint32_t frames = 0;
      bool in_block = false;
      for (int cell = first; cell <= last; ++cell) {
        const cell_playback_t& playback = pgc->cell_playback[cell - 1];
        const bool angle = playback.block_type == 1;
        if (in_block && angle) continue;
        in_block = angle;
        const dvd_time_t& t = playback.playback_time;
        frames += ((t.frame_u >> 4) & 3) * 10 + (t.frame_u & 0x0F) +
                  (Bcd(t.hour) * 3600 + Bcd(t.minute) * 60 + Bcd(t.second)) * rate;
      }
      chapters.push_back(frames);
    }
    units.push_back(chapters);
  }
  return units;
}

TEST(DvdAuthoredDiscTest, AgreesWithLibdvdread) {
  if (!HaveTool("dvdauthor") || !HaveTool("ffmpeg")) GTEST_SKIP() << "dvdauthor or ffmpeg missing";
  const std::string work = lumi::test::MakeTempDir("authored");
  // 4 s of PAL video, a GOP every 12 frames: 100 frames.
  const std::string clip = work + "/clip.mpg";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi "
                         "-i testsrc=size=352x288:rate=25 -t 4 -target pal-dvd -s 352x288 "
                         "-aspect 4:3 -an -g 12 -b:v 800k '" + clip + "'").c_str()),
            0);
  // Three titles in the first title set, a second title set of two clips.
  lumi::test::WriteFile(
      work + "/disc.xml",
      "<dvdauthor dest=\"" + work + "/DVD\"><vmgm/>"
      "<titleset><titles><video format=\"pal\" aspect=\"4:3\"/>"
      "<pgc><vob file=\"" + clip + "\" chapters=\"0,1.2,2.5\"/></pgc>"
      "<pgc><vob file=\"" + clip + "\" chapters=\"0,2\"/></pgc>"
      "<pgc><vob file=\"" + clip + "\"/></pgc>"
      "</titles></titleset>"
      "<titleset><titles><video format=\"pal\" aspect=\"4:3\"/>"
      "<pgc><vob file=\"" + clip + "\" chapters=\"0,1,2.5\"/>"
      "<vob file=\"" + clip + "\" chapters=\"0,1.5\"/></pgc>"
      "</titles></titleset></dvdauthor>\n");
  ASSERT_EQ(std::system(("VIDEO_FORMAT=PAL dvdauthor -x '" + work + "/disc.xml' >'" + work +
                         "/dvdauthor.log' 2>&1").c_str()),
            0);
  const std::string disc = work + "/DVD";

  ASSERT_EQ(gninit_initialize_ecddb(), kTocOk);
  char* toc = nullptr;
  bool parse_error = true;
  ASSERT_EQ(gn_dvd_gen_thin_toc(disc.c_str(), &toc, true, &parse_error), kTocOk);
  const std::string document = toc;
  gn_dvd_smart_free_thin_toc(&toc);
  gninit_shutdown_ecddb();
  EXPECT_FALSE(parse_error);

  dvd_reader_t* reader = DVDOpen(disc.c_str());
  ASSERT_NE(reader, nullptr);
  ifo_handle_t* vmg = ifoOpen(reader, 0);
  ASSERT_NE(vmg, nullptr);
  const int title_sets = vmg->vmgi_mat->vmg_nr_of_title_sets;
  EXPECT_EQ(title_sets, 2);
  EXPECT_NE(document.find("<VTS_ATTR CNT=\"" + std::to_string(title_sets) + "\">"),
            std::string::npos);
  char region[8];
  std::snprintf(region, sizeof region, "%.2X", (vmg->vmgi_mat->vmg_category >> 16) & 0xFF);
  EXPECT_NE(document.find(std::string("<REGION>") + region + "</REGION>"), std::string::npos);

  const std::vector<size_t> clips_per_title[] = {{1, 1, 1}, {2}};
  for (int n = 1; n <= title_sets; ++n) {
    ifo_handle_t* vts = ifoOpen(reader, n);
    ASSERT_NE(vts, nullptr);
    const auto units = ReferenceUnits(vts);
    ifoClose(vts);
    std::string expected = "<TITLE_UNIT_ARRAY CNT=\"" + std::to_string(units.size()) + "\">\n";
    for (size_t i = 0; i < units.size(); ++i) {
      std::string lengths;
      for (uint32_t frames : units[i]) lengths += (lengths.empty() ? "" : " ") + std::to_string(frames);
      expected += "          <TITLE_UNIT N=\"" + std::to_string(i + 1) + "\" CNT=\"" +
                  std::to_string(units[i].size()) + "\">" + lengths + "</TITLE_UNIT>\n";
      // Each title plays its clips whole: 100 frames a clip.
      ASSERT_LT(i, clips_per_title[n - 1].size());
      EXPECT_EQ(std::accumulate(units[i].begin(), units[i].end(), 0u),
                100u * clips_per_title[n - 1][i]);
    }
    expected += "        </TITLE_UNIT_ARRAY>\n      </VTS>";
    const size_t vts_start = document.find("<VTS N=\"" + std::to_string(n) + "\">");
    ASSERT_NE(vts_start, std::string::npos);
    EXPECT_EQ(document.find(expected, vts_start),
              document.find("<TITLE_UNIT_ARRAY", vts_start))
        << "title set " << n << " expected:\n" << expected << "\ndocument:\n" << document;
  }
  // Chapter counts as authored: 3, 2, 1 and 3 + 2.
  EXPECT_NE(document.find("<TITLE_UNIT N=\"1\" CNT=\"3\">"), std::string::npos);
  EXPECT_NE(document.find("<TITLE_UNIT N=\"2\" CNT=\"2\">"), std::string::npos);
  EXPECT_NE(document.find("<TITLE_UNIT N=\"3\" CNT=\"1\">100</TITLE_UNIT>"), std::string::npos);
  EXPECT_NE(document.find("<TITLE_UNIT N=\"1\" CNT=\"5\">"), std::string::npos);
  ifoClose(vmg);
  DVDClose(reader);
}

}  // namespace
