// Generating the DVD thin table of contents of a disc of 99 titles with 99
// chapters each, against libdvdread opening the same disc (the video
// manager and every title set's information file). The target is the
// generator's calls per table read: the file is opened again for every
// table it reads, and each such read makes exactly three calls (the open,
// one positioned read, the close), counted over one document. The time of
// both sides and their ratio are printed as figures. The disc is authored
// once with ffmpeg and dvdauthor.
#include <benchmark/benchmark.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/bench_setup.h"
#include "support/file_calls.h"
#include "support/pairs.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_runtime.h"

namespace {

constexpr int kTitles = 99;
constexpr int kChapters = 99;
// Calls per table read: open, one positioned read, close.
constexpr double kCallsPerTableRead = 3;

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

constexpr int kDocumentsPerRun = 5;
constexpr int kPairs = 9;  // alternating runs of each side
size_t g_document_size = 0;  // the first document's length: every run's must match
lumi::bench::FileCalls g_calls;  // the file system calls of one document

// Microseconds per document over kDocumentsPerRun; negative when one is
// wrong.
double DocumentUs() {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDocumentsPerRun; ++i) {
    char* toc = nullptr;
    const bool made = gn_dvd_gen_thin_toc(g_disc.c_str(), &toc, false, nullptr) == 0 && toc;
    const bool right = made && std::strlen(toc) == g_document_size;
    gn_dvd_smart_free_thin_toc(&toc);
    if (!right) return -1;
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() /
         kDocumentsPerRun;
}

// Microseconds per open of the disc and every title set by libdvdread,
// over kDocumentsPerRun; negative when one fails.
double LibdvdreadUs() {
  // libdvdread prints a notice on every open; keep it off the figures.
  std::fflush(stdout);
  const int saved_out = dup(STDOUT_FILENO);
  const int saved_err = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kDocumentsPerRun && right; ++i) {
    dvd_reader_t* reader = DVDOpen(g_disc.c_str());
    ifo_handle_t* vmg = reader ? ifoOpen(reader, 0) : nullptr;
    right = vmg && vmg->vmgi_mat->vmg_nr_of_title_sets == 1;
    for (int n = 1; right && n <= vmg->vmgi_mat->vmg_nr_of_title_sets; ++n) {
      ifo_handle_t* vts = ifoOpen(reader, n);
      right = vts && vts->vts_ptt_srpt && vts->vts_ptt_srpt->nr_of_srpts == kTitles;
      if (vts) ifoClose(vts);
    }
    if (vmg) ifoClose(vmg);
    if (reader) DVDClose(reader);
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kDocumentsPerRun;
  std::fflush(stdout);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  close(null);
  return right ? us : -1;
}

// Each table read is one positioned read; met when every one came with
// exactly one open and one close and nothing else touched an opened file.
bool EveryTableReadIsThreeCalls(const lumi::bench::FileCalls& calls) {
  return calls.positioned_reads > 0 && calls.opens == calls.positioned_reads &&
         calls.closes == calls.positioned_reads && calls.file_calls == 0 && calls.repeated_path_calls == 0;
}

double CallsPerTableRead(const lumi::bench::FileCalls& calls) {
  const long on_files = calls.opens + calls.positioned_reads + calls.closes + calls.file_calls +
                        calls.repeated_path_calls;
  return calls.positioned_reads > 0 ? static_cast<double>(on_files) / calls.positioned_reads : 0;
}

// The generator's document against libdvdread opening the same files,
// alternating; per document, in microseconds. Judged on the calls per table
// read.
void BM_ThinTocAgainstLibdvdread(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, DocumentUs, LibdvdreadUs, 0,
                           "a document or a libdvdread open came out wrong");
  lumi::bench::SetCountTarget(state, CallsPerTableRead(g_calls), kCallsPerTableRead,
                              EveryTableReadIsThreeCalls(g_calls), "table read");
}
BENCHMARK(BM_ThinTocAgainstLibdvdread)->Iterations(1)->Unit(benchmark::kMillisecond);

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

  g_document_size = document.size();
  {
    const lumi::bench::FileCallCount count;
    char* counted = nullptr;
    const bool same = gn_dvd_gen_thin_toc(g_disc.c_str(), &counted, false, nullptr) == 0 && counted &&
                      std::strlen(counted) == g_document_size;
    gn_dvd_smart_free_thin_toc(&counted);
    g_calls = count.calls();
    if (!same) {
      std::fprintf(stderr, "the generator's counted document differs\n");
      return 1;
    }
  }
  std::printf("one document: %ld table reads; %ld opens, %ld positioned reads, %ld closes, %ld other calls on "
              "opened files; %ld calls finding the files\n",
              g_calls.positioned_reads, g_calls.opens, g_calls.positioned_reads, g_calls.closes,
              g_calls.file_calls + g_calls.repeated_path_calls, g_calls.path_calls - g_calls.repeated_path_calls);
  lumi::bench::RunBenchmarks(&argc, argv);
  gninit_shutdown_ecddb();
  Run("rm -rf '" + work + "'");
  return 0;
}
