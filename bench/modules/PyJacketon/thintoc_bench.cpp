// Generating the DVD thin table of contents of a disc of 99 titles with 99
// chapters each, against libdvdread opening the same disc (the video
// manager and every title set's information file). Prints both and their
// ratio. The disc is authored once with ffmpeg and dvdauthor.
#include <benchmark/benchmark.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "support/bench_setup.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

namespace {

constexpr int kTitles = 99;
constexpr int kChapters = 99;

std::string g_disc;

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// 99 titles of one 40-second PAL clip with a GOP (and so a VOBU, where
// chapters can start) every 0.4 s; chapters every 0.4 s, 99 per title.
bool AuthorDisc(const std::string& work) {
  const std::string clip = work + "/clip.mpg";
  if (!Run("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=black:size=352x288:rate=25 "
           "-t 40 -target pal-dvd -s 352x288 -aspect 4:3 -an -g 10 -bf 0 -b:v 100k '" + clip + "'")) {
    return false;
  }
  std::string chapters = "0";
  for (int i = 1; i < kChapters; ++i) {
    char point[16];
    std::snprintf(point, sizeof point, ",%.1f", i * 0.4);
    chapters += point;
  }
  std::ofstream xml(work + "/disc.xml");
  xml << "<dvdauthor dest=\"" << work << "/DVD\"><vmgm/><titleset><titles>"
      << "<video format=\"pal\" aspect=\"4:3\"/>";
  for (int t = 0; t < kTitles; ++t) {
    xml << "<pgc><vob file=\"" << clip << "\" chapters=\"" << chapters << "\"/></pgc>";
  }
  xml << "</titles></titleset></dvdauthor>\n";
  xml.close();
  return Run("VIDEO_FORMAT=PAL dvdauthor -x '" + work + "/disc.xml' >/dev/null 2>&1");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void BM_ThinTocDocument(benchmark::State& state) {
  for (auto _ : state) {
    char* toc = nullptr;
    if (gn_dvd_gen_thin_toc(g_disc.c_str(), &toc, false, nullptr) != 0) {
      state.SkipWithError("the generator failed");
      break;
    }
    benchmark::DoNotOptimize(toc);
    gn_dvd_smart_free_thin_toc(&toc);
  }
}

void BM_LibdvdreadOpen(benchmark::State& state) {
  // libdvdread prints a notice on every open; keep it off the figures.
  std::fflush(stdout);
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  for (auto _ : state) {
    dvd_reader_t* reader = DVDOpen(g_disc.c_str());
    ifo_handle_t* vmg = reader ? ifoOpen(reader, 0) : nullptr;
    if (!vmg) {
      state.SkipWithError("libdvdread cannot open the disc");
      if (reader) DVDClose(reader);
      break;
    }
    for (int n = 1; n <= vmg->vmgi_mat->vmg_nr_of_title_sets; ++n) {
      ifo_handle_t* vts = ifoOpen(reader, n);
      benchmark::DoNotOptimize(vts);
      if (vts) ifoClose(vts);
    }
    ifoClose(vmg);
    DVDClose(reader);
  }
  std::fflush(stdout);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  close(null);
}

BENCHMARK(BM_ThinTocDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibdvdreadOpen)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string work = lumi::bench::MakeBenchFolder("thintoc-bench");
  if (work.empty() || !AuthorDisc(work)) {
    std::fprintf(stderr, "cannot author the benchmark disc (ffmpeg and dvdauthor needed)\n");
    return 1;
  }
  g_disc = work + "/DVD";
  gninit_initialize_ecddb();
  char* toc = nullptr;
  if (gn_dvd_gen_thin_toc(g_disc.c_str(), &toc, true, nullptr) != 0) {
    std::fprintf(stderr, "the generator failed on the benchmark disc\n");
    return 1;
  }
  const std::string document = toc;
  gn_dvd_smart_free_thin_toc(&toc);
  std::printf("disc: %zu title units, %zu of them with %d chapters\n",
              Count(document, "<TITLE_UNIT "), Count(document, "\" CNT=\"99\">"), kChapters);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.times_["BM_ThinTocDocument"];
  const double theirs = reporter.times_["BM_LibdvdreadOpen"];
  if (ours > 0 && theirs > 0) {
    std::printf("thin TOC document / libdvdread open: %.2f\n", ours / theirs);
  }
  gninit_shutdown_ecddb();
  Run("rm -rf '" + work + "'");
  return 0;
}
