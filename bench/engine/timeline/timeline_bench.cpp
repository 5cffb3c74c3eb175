// Timeline project file figures: loading and saving a project of 5,000
// clips against a plain DOM parse of the same file (targets: load and save
// each under 100 ms).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "support/bench_setup.h"
#include "timeline/plm_engine.h"
#include "types/text.h"

namespace {

constexpr int kClips = 5000;

std::string g_dir;
std::u16string g_project;
std::string g_bytes;

// 2,000 primary clips of 2 s, then 1,000 clips on each other track.
void MakeProject() {
  const std::string root = lumi::bench::MakeBenchRoot();
  if (root.empty()) std::abort();
  g_dir = root;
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
  std::ifstream in(g_dir + "/project.xml", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  g_bytes = text.str();
}

double LoadOnce(CPLMEngine& engine) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!engine.LoadFile(g_project)) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double SaveOnce(CPLMEngine& engine) {
  const std::u16string out = lumi::Utf8ToUtf16(g_dir + "/saved.xml");
  const auto t0 = std::chrono::steady_clock::now();
  if (!engine.WriteXml(out)) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PlainParseOnce() {
  xercesc::XercesDOMParser parser;
  const auto t0 = std::chrono::steady_clock::now();
  xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(g_bytes.data()), g_bytes.size(), u"");
  parser.parse(source);
  if (!parser.getDocument()) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LoadProject(benchmark::State& state) {
  std::unique_ptr<CPLMEngine> engine;
  CPLMEngine::Create(&engine);
  for (auto _ : state) LoadOnce(*engine);
  state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(BM_LoadProject)->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
  std::unique_ptr<CPLMEngine> engine;
  CPLMEngine::Create(&engine);
  LoadOnce(*engine);
  for (auto _ : state) SaveOnce(*engine);
  state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond);

void BM_PlainParse(benchmark::State& state) {
  lumi::XmlLibraryRef library;
  library.Acquire();
  for (auto _ : state) PlainParseOnce();
  state.SetItemsProcessed(state.iterations() * kClips);
}
BENCHMARK(BM_PlainParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MakeProject();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // The three in turn, best of each, so that a busy machine weighs on all
  // of them alike.
  std::unique_ptr<CPLMEngine> engine;
  CPLMEngine::Create(&engine);
  lumi::XmlLibraryRef library;
  library.Acquire();
  double load = 1e9, save = 1e9, parse = 1e9;
  for (int round = 0; round < 7; ++round) {
    parse = std::min(parse, PlainParseOnce());
    load = std::min(load, LoadOnce(*engine));
    save = std::min(save, SaveOnce(*engine));
  }
  std::printf("\nProject of %d clips, %zu bytes\n", kClips, g_bytes.size());
  std::printf("Load:         %8.1f ms  %10.0f clips/s  load/parse = %.2f  (target < 100 ms)\n", load * 1e3,
              kClips / load, load / parse);
  std::printf("Save:         %8.1f ms  %10.0f clips/s  save/parse = %.2f  (target < 100 ms)\n", save * 1e3,
              kClips / save, save / parse);
  std::printf("Plain parse:  %8.1f ms  %10.0f clips/s\n", parse * 1e3, kClips / parse);
  std::printf("Targets met:  %s\n", load < 0.1 && save < 0.1 ? "yes" : "no");
  benchmark::Shutdown();
  return 0;
}
