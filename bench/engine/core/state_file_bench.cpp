// A per-disc save into a state file that holds 500 other discs, against
// copying that file's streams with libgsf into a new file that is synced and
// renamed into place, its folder synced, as the save does (target: at most
// 1.5). The two alternate; both check what they did.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <gsf/gsf.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cmmapi.h"
#include "core/playback_state.h"
#include "fake_navigator.h"
#include "media/storage.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
#include "types/bstr.h"
#include "types/text.h"

namespace {

std::string g_folder;
std::string g_file;

// The state file with 500 discs, each stream as the test navigator writes it.
void MakeStateFile() {
  g_folder = lumi::bench::MakeBenchFolder("lumi-state-bench");
  g_file = g_folder + "/DVDTitles.bmk";
  const std::u16string wide = lumi::Utf8ToUtf16(g_file);
  IStorage* storage = nullptr;
  StgCreateDocfile(wide.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, &storage);
  auto* state = new navtest::FakeDvdState("title1-chapter3", 8);
  for (uint64_t disc = 1; disc <= 500; ++disc) {
    const std::u16string name = DiscStreamName(0x1000000 + disc, 1);
    IStream* stream = nullptr;
    storage->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE, 0, 0, &stream);
    state->Save(stream, FALSE);
    stream->Release();
  }
  storage->Commit(0);
  storage->Release();
  state->Release();
}

constexpr int kRuns = 20;
constexpr int kPairs = 7;

// Flushes a file or folder to the disc, as the project's save does.
bool Sync(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

// Microseconds per save of one disc's stream; -1 when a save fails.
double SaveUs() {
  static CMMAPI* engine = CMMAPI::Create();
  const std::u16string wide = lumi::Utf8ToUtf16(g_file);
  auto* state = new navtest::FakeDvdState("title2-chapter9", 8);
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) right = SaveDiscStreamSettings(engine, wide.c_str(), 0xABCDEF, state) == S_OK && right;
  const auto stop = std::chrono::steady_clock::now();
  state->Release();
  return right ? std::chrono::duration<double, std::micro>(stop - start).count() / kRuns : -1;
}

// Microseconds per copy of every stream with libgsf into a new file, synced and
// renamed into place with its folder synced, as a save is; -1 when a copy
// misses a stream.
double CopyUs() {
  const std::string copy = g_folder + "/copy.bmk";
  const std::string renamed = g_folder + "/renamed.bmk";
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < kRuns; ++run) {
    GError* error = nullptr;
    GsfInput* input = gsf_input_stdio_new(g_file.c_str(), &error);
    GsfInfile* infile = input ? gsf_infile_msole_new(input, &error) : nullptr;
    if (!infile) return -1;
    GsfOutput* output = gsf_output_stdio_new(copy.c_str(), &error);
    GsfOutfile* outfile = gsf_outfile_msole_new(output);
    const int count = gsf_infile_num_children(infile);
    for (int i = 0; i < count; ++i) {
      GsfInput* child = gsf_infile_child_by_index(infile, i);
      GsfOutput* target = gsf_outfile_new_child(outfile, gsf_infile_name_by_index(infile, i), FALSE);
      gsf_input_copy(child, target);
      gsf_output_close(target);
      g_object_unref(target);
      g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(outfile));
    g_object_unref(outfile);
    g_object_unref(output);
    g_object_unref(infile);
    g_object_unref(input);
    right = count >= 500 && Sync(copy, O_RDONLY) && std::rename(copy.c_str(), renamed.c_str()) == 0 &&
            Sync(g_folder, O_RDONLY | O_DIRECTORY) && right;
  }
  const auto stop = std::chrono::steady_clock::now();
  return right ? std::chrono::duration<double, std::micro>(stop - start).count() / kRuns : -1;
}

void BM_SaveOneDiscAgainstGsfCopy(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, SaveUs, CopyUs, 1.5, "a save failed or a copy missed streams");
}
BENCHMARK(BM_SaveOneDiscAgainstGsfCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (lumi::bench::MakeBenchRoot().empty()) return 1;
  MakeStateFile();
  lumi::bench::RunBenchmarks(&argc, argv);
  return 0;
}
