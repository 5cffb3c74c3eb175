// Traylen's start (to its window on the bus) and stop (after SIGTERM)
// against spawning and reaping /bin/true; the agent's string files read by
// CUiStrings::LoadLanguage against a plain Xerces parse of the same files.
// Prints both ratios after the run.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bus/bus_window.h"
#include "support/bench_setup.h"
#include "types/text.h"
#include "ui_strings.h"

extern char** environ;

namespace {

const char* const kFiles[] = {"Movie.xml", "Common.xml", "Music.xml", "Video.xml", "Photo.xml"};
std::string g_root;

pid_t Spawn(const char* program) {
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>(program), nullptr};
  return posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

void BM_SpawnTrue(benchmark::State& state) {
  for (auto _ : state) {
    const pid_t pid = Spawn("/bin/true");
    waitpid(pid, nullptr, 0);
  }
}

void BM_TraylenStartStop(benchmark::State& state) {
  const std::string program = std::string(LUMI_STAGE_DIR) + "/Traylen";
  for (auto _ : state) {
    const pid_t pid = Spawn(program.c_str());
    if (pid < 0) {
      state.SkipWithError("Traylen did not start");
      break;
    }
    while (lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent").empty()) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        state.SkipWithError("Traylen ended before its window was on the bus");
        return;
      }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
}

std::string LanguageFolder() { return g_root + "/Lang/"; }

void WriteStringFiles() {
  const std::string folder = LanguageFolder() + "ENU/";
  std::filesystem::create_directories(folder);
  for (const char* file : kFiles) {
    std::ofstream out(folder + file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Strings>\n";
    for (int i = 0; i < 200; ++i) out << "  <L from=\"Key" << i << "\" to=\"Text number " << i << "\"/>\n";
    out << "  <L from=\"Vistamo\" to=\"Vistamo\"/>\n  <L from=\"Exit\" to=\"Exit\"/>\n</Strings>\n";
  }
}

void BM_LoadLanguage(benchmark::State& state) {
  const std::u16string folder = lumi::Utf8ToUtf16(LanguageFolder());
  for (auto _ : state) {
    CUiStrings strings(folder);
    benchmark::DoNotOptimize(strings.LoadLanguage());
  }
}

void BM_PlainXercesParse(benchmark::State& state) {
  using namespace xercesc;
  XMLPlatformUtils::Initialize();
  for (auto _ : state) {
    for (const char* file : kFiles) {
      std::ifstream in(LanguageFolder() + "ENU/" + file, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      const std::string bytes = content.str();
      XercesDOMParser parser;
      MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"strings");
      parser.parse(input);
      benchmark::DoNotOptimize(parser.getDocument());
    }
  }
  XMLPlatformUtils::Terminate();
}

BENCHMARK(BM_SpawnTrue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TraylenStartStop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainXercesParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLanguage)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's real time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* what, const std::string& slow, const std::string& fast) const {
    const auto a = times_.find(slow), b = times_.find(fast);
    if (a == times_.end() || b == times_.end() || b->second <= 0) {
      std::printf("%s: not measured\n", what);
      return;
    }
    std::printf("%s: %.2f\n", what, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

// A private session bus for the agent's window.
pid_t StartBus() {
  FILE* out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
  if (!out) return -1;
  char address[512] = {}, pid[32] = {};
  if (!std::fgets(address, sizeof(address), out) || !std::fgets(pid, sizeof(pid), out)) {
    pclose(out);
    return -1;
  }
  pclose(out);
  std::string text = address;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  setenv("DBUS_SESSION_BUS_ADDRESS", text.c_str(), 1);
  return static_cast<pid_t>(std::atoi(pid));
}

}  // namespace

int main(int argc, char** argv) {
  g_root = lumi::bench::MakeBenchRoot();
  if (g_root.empty()) return 1;
  setenv("LANG", "en_US.UTF-8", 1);
  const pid_t bus = StartBus();
  WriteStringFiles();

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("Traylen start and stop / spawn of /bin/true", "BM_TraylenStartStop", "BM_SpawnTrue");
  reporter.PrintRatio("CUiStrings::LoadLanguage / plain Xerces parse", "BM_LoadLanguage", "BM_PlainXercesParse");
  benchmark::Shutdown();

  if (bus > 0) kill(bus, SIGTERM);
  std::filesystem::remove_all(g_root);
  return 0;
}
