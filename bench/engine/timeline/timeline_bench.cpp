// Timeline project file figures, a project of 5,000 clips: its load against
// a bare SAX2 parse of the same file (target: at most 1.2 times), its save
// against writing the same bytes from memory with the same syncs (target:
// at most 1.5 times), and each under 100 ms. The sides alternate and each
// checks what it did.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>

#include "support/bare_save.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "timeline/plm_engine.h"
#include "types/text.h"

namespace {

constexpr int kClips = 5000;
constexpr int kPairs = 9;
constexpr double kCeilingMs = 100;

std::string g_dir;
std::u16string g_project;
std::string g_bytes;

// 2,000 primary clips of 2 s, then 1,000 clips on each other track, in
// the folder `dir`.
void MakeProject(const std::string& dir) {
  g_dir = dir;
  std::unique_ptr<CPLMEngine> engine;
  if (FAILED(CPLMEngine::Create(&engine))) std::abort();
  engine->SetUIData(u"<ui/>", 6);
  const int32_t tracks[4] = {
      engine->AddTrack(PLMTrackInfo{PLM_TRACK_MASTER_AUDIOVIDEO, u"main"}),
      engine->AddTrack(PLMTrackInfo{PLM_TRACK_SUBSTITUTE_AUDIO, u"voice"}),
      engine->AddTrack(PLMTrackInfo{PLM_TRACK_BACKGROUND_AUDIO, u"music"}),
      engine->AddTrack(PLMTrackInfo{PLM_TRACK_ZUR_TEMPLATE, u"titles"}),
  };
  CPLMProject& project = engine->Project();
  project.BeginBatch();
  for (int i = 0; i < 2000; ++i) {
    CPLMClipInfo clip;
    clip.Reset(PLM_CLIP_PRIMARY_AUDIOVIDEO);
    clip.SetName(u"scene");
    clip.start = TimeToTimecode(i * 60, 30);
    clip.stop = TimeToTimecode(i * 60 + 60, 30);
    clip.primary.title = 1;
    project.AddClip(tracks[0], clip);
  }
  const int32_t types[3] = {PLM_CLIP_SUBSTITUTE_AUDIO, PLM_CLIP_BACKGROUND_AUDIO, PLM_CLIP_ZUR_TITLE};
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 1000; ++i) {
      CPLMClipInfo clip;
      clip.Reset(types[k]);
      clip.SetName(u"item");
      clip.start = TimeToTimecode(i * 120 + 10, 30);
      clip.stop = TimeToTimecode(i * 120 + 50, 30);
      lumi::CopyToField(clip.substitute_audio.src, kPLMPathChars, u"Z:\\media\\voice.wav");
      lumi::CopyToField(clip.background_audio.src, kPLMPathChars, u"Z:\\media\\song.mp3");
      clip.script = u"<title text='hello'/>";
      project.AddClip(tracks[k + 1], clip);
    }
  }
  project.EndBatch();
  g_project = lumi::Utf8ToUtf16(g_dir + "/project.xml");
  if (!engine->WriteXml(g_project)) std::abort();
  g_bytes = lumi::bench::ReadWhole(g_dir + "/project.xml");
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int ClipCount(CPLMEngine& engine) {
  int clips = 0;
  for (int32_t track = 0; track < engine.GetTrackCount(); ++track) clips += engine.GetClipCount(track);
  return clips;
}

// One load of the file; 0 when it failed or lost clips.
double LoadMs(CPLMEngine& engine) {
  const auto start = std::chrono::steady_clock::now();
  if (!engine.LoadFile(g_project)) return 0;
  const double ms = MsSince(start);
  return ClipCount(engine) == kClips ? ms : 0;
}

// One save of the loaded project; 0 when it failed or wrote other bytes.
double SaveMs(CPLMEngine& engine) {
  const std::string out = g_dir + "/saved.xml";
  const auto start = std::chrono::steady_clock::now();
  if (!engine.WriteXml(lumi::Utf8ToUtf16(out))) return 0;
  const double ms = MsSince(start);
  return lumi::bench::ReadWhole(out) == g_bytes ? ms : 0;
}

// The file read and parsed by a bare SAX2 reader that only counts the
// elements; 0 when the count is off.
double BareSaxParseMs() {
  struct Counter : xercesc::DefaultHandler {
    void startElement(const XMLCh*, const XMLCh*, const XMLCh*, const xercesc::Attributes&) override { ++elements; }
    size_t elements = 0;
  } counter;
  std::unique_ptr<xercesc::SAX2XMLReader> reader(xercesc::XMLReaderFactory::createXMLReader());
  reader->setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
  reader->setContentHandler(&counter);
  const auto start = std::chrono::steady_clock::now();
  const std::string bytes = lumi::bench::ReadWhole(g_dir + "/project.xml");
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"");
  reader->parse(source);
  const double ms = MsSince(start);
  // PROJECT, INFORMATION, TIMELINE, 4 tracks, and per clip its unit, its
  // extra data and 10 (primary), 10 (voice), 6 (music) or 1 (title) PARAMs.
  const size_t expected = 7 + 2000 * 12 + 1000 * 12 + 1000 * 8 + 1000 * 3;
  return counter.elements == expected ? ms : 0;
}

double BareSaveMs() {
  const auto start = std::chrono::steady_clock::now();
  lumi::bench::BareSave(g_dir + "/bare.xml", g_bytes, true);
  return MsSince(start);
}

void BM_LoadAgainstBareSaxParse(benchmark::State& state) {
  std::unique_ptr<CPLMEngine> engine;
  CPLMEngine::Create(&engine);
  lumi::XmlLibraryRef library;
  library.Acquire();
  lumi::bench::MeasurePair(state, kPairs, [&] { return LoadMs(*engine); }, BareSaxParseMs, 1.2,
                           "a load lost clips or the parse miscounted", lumi::bench::Goal::kAtMost, kCeilingMs);
  state.SetItemsProcessed(kClips);
}
BENCHMARK(BM_LoadAgainstBareSaxParse)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SaveAgainstBareWrite(benchmark::State& state) {
  std::unique_ptr<CPLMEngine> engine;
  CPLMEngine::Create(&engine);
  if (!engine->LoadFile(g_project)) std::abort();
  lumi::bench::MeasurePair(state, kPairs, [&] { return SaveMs(*engine); }, BareSaveMs, 1.5,
                           "a save wrote other bytes", lumi::bench::Goal::kAtMost, kCeilingMs);
  state.SetItemsProcessed(kClips);
}
BENCHMARK(BM_SaveAgainstBareWrite)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const lumi::bench::BenchRoot root;
  if (!root.ok()) return 1;
  MakeProject(root.path());
  return lumi::bench::RunBenchmarks(&argc, argv);
}
