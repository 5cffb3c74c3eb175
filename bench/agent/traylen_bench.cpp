// Traylen's start (to its window on the bus) and stop (after SIGTERM)
// against spawning and reaping /bin/true; the agent's string files read by
// CUiStrings::LoadLanguage against a plain Xerces parse of the same files
// (target: ratio at most 1.2). Each pair alternates its two sides.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bus/bus_window.h"
#include "support/bench_setup.h"
#include "support/pairs.h"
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

constexpr int kPairs = 7;
constexpr int kStarts = 5;
constexpr int kLoads = 20;

// ms per spawn and reap of /bin/true; -1 when one fails.
double SpawnTrueMs() {
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kStarts; ++i) {
    const pid_t pid = Spawn("/bin/true");
    int status = 0;
    right = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && right;
  }
  return right ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kStarts
               : -1;
}

// ms per start of Traylen (to its window on the bus) and stop (SIGTERM,
// reaped); -1 when one does not show its window or end.
double TraylenStartStopMs() {
  const std::string program = std::string(LUMI_STAGE_DIR) + "/Traylen";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kStarts; ++i) {
    const pid_t pid = Spawn(program.c_str());
    if (pid < 0) return -1;
    while (lumi::bus::FindWindow("Lumidisc Tray Icon class", "QX Lumidisc agent").empty()) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    }
    kill(pid, SIGTERM);
    if (waitpid(pid, nullptr, 0) != pid) return -1;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / kStarts;
}

std::string LanguageFolder() { return g_root + "/Lang/"; }

void WriteStringFiles() {
  const std::string folder = LanguageFolder() + "ENU/";
  std::filesystem::create_directories(folder);
  for (const char* file : kFiles) {
    std::ofstream out(folder + file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Strings>\n";
    for (int i = 0; i < 200; ++i) out << "  <L from=\"Key" << i << "\" to=\"Text number " << i << "\"/>\n";
    out << "  <L from=\"Vistamo\" to=\"Vistamo\"/>\n  <L from=\"Exit\" to=\"Exit\"/>\n"
        << "  <L from=\"tv.recording.start\" to=\"Recording starts\"/>\n</Strings>\n";
  }
}

// us per language load; -1 when a load misses a text of the files.
double LoadLanguageUs() {
  const std::u16string folder = lumi::Utf8ToUtf16(LanguageFolder());
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoads; ++i) {
    CUiStrings strings(folder);
    std::u16string text;
    right = strings.LoadLanguage() == 1 && strings.GetString(u"tv.recording.start", text) == 1 &&
            text == u"Recording starts" && right;
  }
  return right ? std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kLoads
               : -1;
}

// us per plain Xerces parse of the same five files, the library held;
// -1 when a file gives no document.
double PlainXercesParseUs() {
  using namespace xercesc;
  XMLPlatformUtils::Initialize();
  bool right = true;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoads; ++i) {
    for (const char* file : kFiles) {
      std::ifstream in(LanguageFolder() + "ENU/" + file, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      const std::string bytes = content.str();
      XercesDOMParser parser;
      MemBufInputSource input(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size(), u"strings");
      parser.parse(input);
      right = parser.getDocument() && parser.getDocument()->getDocumentElement() && right;
    }
  }
  const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kLoads;
  XMLPlatformUtils::Terminate();
  return right ? us : -1;
}

// Traylen's start and stop against spawning /bin/true (shown, no target).
void BM_TraylenStartStopAgainstSpawn(benchmark::State& state) {
  lumi::bench::PairFigures figures;
  for (auto _ : state) figures = lumi::bench::PairedRuns(kPairs, TraylenStartStopMs, SpawnTrueMs);
  if (figures.ours <= 0 || figures.anchor <= 0) {
    state.SkipWithError("Traylen or /bin/true did not start and end");
    return;
  }
  state.counters["traylen_ms"] = figures.ours;
  state.counters["spawn_ms"] = figures.anchor;
  state.counters["time_ratio"] = figures.ours / figures.anchor;
}
BENCHMARK(BM_TraylenStartStopAgainstSpawn)->Iterations(1)->Unit(benchmark::kMillisecond);

// The agent's string files of one language against a plain parse of them.
void BM_LoadLanguageAgainstPlainParse(benchmark::State& state) {
  lumi::bench::MeasurePair(state, kPairs, LoadLanguageUs, PlainXercesParseUs, 1.2, "a load or a parse came out wrong");
}
BENCHMARK(BM_LoadLanguageAgainstPlainParse)->Iterations(1)->Unit(benchmark::kMillisecond);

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

  lumi::bench::RunBenchmarks(&argc, argv);

  if (bus > 0) kill(bus, SIGTERM);
  std::filesystem::remove_all(g_root);
  return 0;
}
