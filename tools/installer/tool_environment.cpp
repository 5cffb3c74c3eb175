/*
 * Builds the ToolEnvironment the tool works from and resolves the folders it uses.
 * LoadToolEnvironment trims the tool folder, reads the OS identity, then takes the remaining
 * settings through Setting, which looks at an environment variable before os.ini. The fixture path
 * and processor count are read first because MakeCpuidSource needs both to choose between the
 * plain hardware, the hardware with a configured count, and a fixture file. GetModuleFolder works
 * on the stored Windows form alone, whereas GetShellFolderPath goes to the disk and may create
 * folders.
 */
#include "tool_environment.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/dump_msg.h"
#include "ini/ini.h"

namespace lumi::instavo {
namespace {

std::string Setting(const IniFile& ini, const char* env_name, const char* section, const char* key) {
  const char* value = std::getenv(env_name);
  // A variable that is set but empty counts as unset, so it cannot be used to blank an ini value.
  if (value && *value) return value;
  return ini.Get(section, key);
}

// A source that keeps the hardware's CPUID but reports a configured number
// of processors, all of them open to the process.
class ConfiguredCountSource : public CpuidSource {
 public:
  ConfiguredCountSource(std::unique_ptr<CpuidSource> inner, int processors)
      : inner_(std::move(inner)), processors_(processors) {}
  bool HasCpuid() override { return inner_->HasCpuid(); }
  CpuidRegs Query(uint32_t leaf, uint32_t subleaf) override { return inner_->Query(leaf, subleaf); }
  // The processor number is dropped: a configured count can exceed the real one, and such an index
  // would name no processor of this machine.
  CpuidRegs QueryOn(int, uint32_t leaf, uint32_t subleaf) override { return inner_->Query(leaf, subleaf); }
  int ProcessorCount() override { return processors_; }
  std::vector<int> ProcessProcessors() override {
    std::vector<int> all;
    // A count of 4 gives 0, 1, 2 and 3, in keeping with ProcessorCount.
    for (int i = 0; i < processors_; ++i) all.push_back(i);
    return all;
  }
  bool ProcessAffinityIsSystemAffinity() override { return true; }
  uint32_t MeasureClockMhz(bool tsc, uint32_t family) override { return inner_->MeasureClockMhz(tsc, family); }

 private:
  std::unique_ptr<CpuidSource> inner_;
  int processors_;
};

int ParseProcessorCount(const std::string& text) {
  if (text.empty()) return 0;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  // A result of 0 means no configured count. "8" gives 8, while "8x" stops at the x and gives 0,
  // and "0" and "4097" fall outside the range. A number too large for long is clamped by strtol
  // and fails the same range test.
  if (*end != '\0' || n < 1 || n > 4096) {
    DumpMsgA("[Instavo] processor count \"%s\" ignored", text.c_str());
    return 0;
  }
  return static_cast<int>(n);
}

std::unique_ptr<CpuidSource> MakeCpuidSource(const std::string& fixture_path, int processors) {
  if (fixture_path.empty()) {
    auto hardware = MakeHardwareCpuidSource();
    // The wrapper takes ownership of the hardware source and passes CPUID queries and the clock
    // measurement on to it.
    if (processors > 0) return std::make_unique<ConfiguredCountSource>(std::move(hardware), processors);
    return hardware;
  }
  auto fixture = std::make_unique<FixtureCpuidSource>();
  // Without a configured count the fixture is set to one processor, not to the number this machine
  // has.
  fixture->SetProcessorCount(processors > 0 ? processors : 1);
  std::ifstream in(fixture_path, std::ios::binary);
  std::string error;
  // A fixture that cannot be read stands for a processor without CPUID,
  // so nothing is concluded from it.
  if (!in.is_open()) {
    error = "cannot read";
  } else {
    std::ostringstream text;
    text << in.rdbuf();
    if (fixture->Parse(text.str(), error)) return fixture;
  }
  // Logged before the next Parse, which is handed the same error string and could overwrite the
  // reason.
  DumpMsgA("[Instavo] CPUID fixture %s: %s", fixture_path.c_str(), error.c_str());
  fixture->Parse("none", error);
  return fixture;
}

}  // namespace

ToolEnvironment LoadToolEnvironment(const std::string& tool_folder) {
  ToolEnvironment env;
  // Trailing separators are cut before the conversion below, but the size test keeps a lone "/"
  // intact.
  env.toolFolder = tool_folder;
  while (env.toolFolder.size() > 1 && env.toolFolder.back() == '/') env.toolFolder.pop_back();
  env.toolFolderWindows = ToWindowsPath(env.toolFolder);
  while (env.toolFolderWindows.size() > 1 && env.toolFolderWindows.back() == '\\') env.toolFolderWindows.pop_back();
  env.os = CurrentOsIdentity();

  IniFile ini;
  ini.Load(Root() + "/os.ini");
  const std::string fixture = Setting(ini, "LUMIDISC_CPUID", "Hardware", "Cpuid");
  const int processors = ParseProcessorCount(Setting(ini, "LUMIDISC_PROCESSORS", "Hardware", "Processors"));
  env.cpu = MakeCpuidSource(fixture, processors);
  env.boardNameFile = Setting(ini, "LUMIDISC_BOARD_NAME_FILE", "Hardware", "BoardNameFile");
  if (env.boardNameFile.empty()) env.boardNameFile = "/sys/class/dmi/id/board_name";
  // Stays empty when neither source names a program, and StartMceRegistration then returns at
  // once.
  env.registerMceProgram = Setting(ini, "LUMIDISC_REGISTERMCEAPP", "Programs", "RegisterMceApp");
  return env;
}

std::string GetModuleFolder(const ToolEnvironment& env, bool trailing_separator) {
  std::string folder = env.toolFolderWindows;
  if (trailing_separator) {
    // An empty folder gets the separator too, so the result is then a single '\'.
    if (folder.empty() || folder.back() != '\\') folder += '\\';
  } else if (!folder.empty() && folder.back() == '\\') {
    folder.pop_back();
  }
  return folder;
}

std::string GetShellFolderPath(KnownFolder folder) {
  const std::string path = KnownFolderPath(folder);
  if (EnsureFolder(path)) return path;
  const std::string documents = KnownFolderPath(KnownFolder::Personal);
  // The result is not checked: the documents path is returned even when that folder cannot be made
  // either, and a caller finds out only on using it.
  EnsureFolder(documents);
  return documents;
}

}  // namespace lumi::instavo
