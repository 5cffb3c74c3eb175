/*
 * Supplies processor facts from two interchangeable sources. The hardware one runs CPUID, moves
 * the thread between processors through the kernel's affinity calls and times the clock with busy
 * loops. The fixture one answers from a table that Parse fills, so Parse and SetProcessorCount
 * belong before the queries. Both return zeroed registers where they have nothing to report.
 */
#include "cpuid_source.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
// Off x86 this stays undefined: HasCpuid is then false, Query returns zeros and the clock reads 0.
#define LUMI_HAVE_CPUID 1
#endif

namespace lumi::instavo {
namespace {

int OnlineProcessors() {
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure; falling back to 1 keeps the count positive for callers.
  return n > 0 ? static_cast<int>(n) : 1;
}

class HardwareCpuidSource : public CpuidSource {
 public:
  bool HasCpuid() override {
#ifdef LUMI_HAVE_CPUID
    return __get_cpuid_max(0, nullptr) != 0;
#else
    return false;
#endif
  }

  CpuidRegs Query(uint32_t leaf, uint32_t subleaf) override {
    CpuidRegs regs;
#ifdef LUMI_HAVE_CPUID
    __cpuid_count(leaf, subleaf, regs.eax, regs.ebx, regs.ecx, regs.edx);
#endif
    return regs;
  }

  // Pins the calling thread to one processor, reads the leaf there and restores the saved mask. If
  // the move is refused, the leaf comes from whichever processor the thread is on.
  CpuidRegs QueryOn(int processor, uint32_t leaf, uint32_t subleaf) override {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    const bool have_saved = pthread_getaffinity_np(pthread_self(), sizeof saved, &saved) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0) sched_yield();
    const CpuidRegs regs = Query(leaf, subleaf);
    if (have_saved) pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
    return regs;
  }

  int ProcessorCount() override { return OnlineProcessors(); }

  std::vector<int> ProcessProcessors() override {
    std::vector<int> processors;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // On failure the empty list makes ProcessAffinityIsSystemAffinity false, because
    // OnlineProcessors is at least 1.
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return processors;
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &mask)) processors.push_back(i);
    }
    return processors;
  }

  bool ProcessAffinityIsSystemAffinity() override {
    // Compares the sizes of the two sets, not their members.
    return static_cast<int>(ProcessProcessors().size()) == OnlineProcessors();
  }

  uint32_t MeasureClockMhz(bool has_time_stamp_counter, uint32_t family) override {
#ifdef LUMI_HAVE_CPUID
    using Steady = std::chrono::steady_clock;
    // The performance counter runs at 10 MHz: one tick is 100 ns.
    auto ticks = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count() / 100;
    };
    if (has_time_stamp_counter) {
      std::vector<double> estimates;
      for (int run = 0; run < 20; ++run) {
        // Spins for 50 ticks, 5 microseconds, before each timed run starts.
        const auto align = ticks() + 50;
        while (ticks() < align) {
        }
        const auto start_ticks = ticks();
        const uint64_t start_cycles = __rdtsc();
        auto now = start_ticks;
        // The run lasts at least 1000 ticks, or 100 microseconds. The real elapsed time in now is
        // used below, so overshooting does not skew the estimate.
        while ((now = ticks()) - start_ticks < 1000) {
        }
        const uint64_t cycles = __rdtsc() - start_cycles;
        // Ticks divided by 10 are microseconds, and cycles per microsecond are MHz: 300000 cycles
        // in 1000 ticks give 3000.
        estimates.push_back(static_cast<double>(cycles) / (static_cast<double>(now - start_ticks) / 10.0));
        if (estimates.size() >= 3) {
          const size_t n = estimates.size();
          // The braces select the overload that returns values; the two-argument form returns
          // references.
          const auto [lo, hi] = std::minmax({estimates[n - 1], estimates[n - 2], estimates[n - 3]});
          // Stops once the last three estimates lie within 3 MHz of each other; otherwise the
          // twentieth one is used.
          if (hi - lo <= 3.0) break;
        }
      }
      return static_cast<uint32_t>(estimates.back() + 0.5);
    }
    // Also keeps the table index family - 3 from going below zero.
    if (family < 3) return 0;
    static const uint32_t kCyclesPerStep[] = {115, 47, 43, 38, 38, 38, 38, 38, 38};  // families 3 to 11
    // Family 5 takes index 2, which is 43 cycles; families above 11 count one cycle per step.
    const double cycles_per_step = family <= 11 ? kCyclesPerStep[family - 3] : 1.0;
    double fastest_us = 0;
    for (int run = 0; run < 10; ++run) {
      const auto start = Steady::now();
      // The volatile counter stops the compiler from removing the empty loop.
      for (volatile int step = 0; step < 4000; step = step + 1) {
      }
      const double us = std::chrono::duration<double, std::micro>(Steady::now() - start).count();
      // Interruptions can only lengthen a run, so the shortest is the closest to the true time.
      if (run == 0 || us < fastest_us) fastest_us = us;
    }
    // For family 5, 4000 * 43 = 172000 cycles in 1720 microseconds give 100 MHz. The check avoids
    // dividing by zero.
    return fastest_us > 0 ? static_cast<uint32_t>(4000 * cycles_per_step / fastest_us) : 0;
#else
    return 0;
#endif
  }
};

// The whole token must be a number of at most 32 bits: "12g" and "100000000" both fail, and value
// is then left untouched.
bool ParseHex(const std::string& token, uint32_t& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  const unsigned long long parsed = std::strtoull(token.c_str(), &end, 16);
  if (*end != '\0' || parsed > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

std::unique_ptr<CpuidSource> MakeHardwareCpuidSource() { return std::make_unique<HardwareCpuidSource>(); }

// Replaces the earlier table. A bad line stops the parse with its number in error, and the leaves
// read before it stay in the table.
bool FixtureCpuidSource::Parse(const std::string& text, std::string& error) {
  has_cpuid_ = true;
  leaves_.clear();
  std::istringstream lines(text);
  std::string line;
  int line_number = 0;
  bool said_none = false;
  while (std::getline(lines, line)) {
    ++line_number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;) tokens.push_back(word);
    if (tokens.empty()) continue;
    if (tokens.size() == 1 && tokens[0] == "none") {
      said_none = true;
      continue;
    }
    int processor = -1;
    size_t first = 0;
    if (tokens[0] == "cpu") {
      uint32_t n = 0;
      // The processor number is hexadecimal too, so "cpu 10" means processor 16.
      if (tokens.size() < 2 || !ParseHex(tokens[1], n) || n > 1023) {
        error = "line " + std::to_string(line_number) + ": bad processor number";
        return false;
      }
      processor = static_cast<int>(n);
      first = 2;
    }
    uint32_t values[6];
    // The subtraction cannot wrap, since the "cpu" branch has already required two tokens.
    if (tokens.size() - first != 6) {
      error = "line " + std::to_string(line_number) + ": expected leaf, subleaf and four registers";
      return false;
    }
    for (size_t i = 0; i < 6; ++i) {
      if (!ParseHex(tokens[first + i], values[i])) {
        error = "line " + std::to_string(line_number) + ": bad number '" + tokens[first + i] + "'";
        return false;
      }
    }
    // A later line for the same processor, leaf and subleaf replaces the earlier one.
    leaves_[Key{processor, values[0], values[1]}] = CpuidRegs{values[2], values[3], values[4], values[5]};
  }
  // Checked after the loop, so "none" conflicts with leaves on either side of it.
  if (said_none) {
    if (!leaves_.empty()) {
      error = "\"none\" cannot be mixed with leaves";
      return false;
    }
    has_cpuid_ = false;
  }
  return true;
}

CpuidRegs FixtureCpuidSource::Query(uint32_t leaf, uint32_t subleaf) { return QueryOn(-1, leaf, subleaf); }

CpuidRegs FixtureCpuidSource::QueryOn(int processor, uint32_t leaf, uint32_t subleaf) {
  auto found = leaves_.find(Key{processor, leaf, subleaf});
  // A line for one processor wins over the line for all, so a fixture need only list the leaves
  // that differ, such as leaf 1 with its APIC id.
  if (found == leaves_.end() && processor >= 0) found = leaves_.find(Key{-1, leaf, subleaf});
  return found == leaves_.end() ? CpuidRegs{} : found->second;
}

std::vector<int> FixtureCpuidSource::ProcessProcessors() {
  std::vector<int> processors;
  for (int i = 0; i < processors_; ++i) processors.push_back(i);
  return processors;
}

}  // namespace lumi::instavo
