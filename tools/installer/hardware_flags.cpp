/*
 * Derives two interface flags from the hardware and stores them in the registry. DoDetectCPU
 * combines the name and counts from the CPU code, while UpdateLowProfileFlag looks up the board
 * name in an ini whitelist and writes under a key path that itself comes from startup.ini. Both
 * take the CPU source and file locations from ToolEnvironment.
 */
#include "hardware_flags.h"

#include <fstream>

#include "cpu_info.h"
#include "common/dump_msg.h"
#include "ini_file.h"
#include "registry_key.h"
#include "types/text.h"

namespace lumi::instavo {

void DoDetectCPU(ToolEnvironment& env) {
  CpuInfo info;
  GetCpuName(*env.cpu, info);
  std::string name;
  GetCpuNameText(info, name);
  const ProcessorCounts counts = CountProcessors(*env.cpu);
  DumpMsgA("[Instavo] CPU \"%s\" physical %d cores %d logical per core %d", name.c_str(), counts.physical,
           counts.cores, counts.logicalPerCore);
  // Without CPUID the name is empty, so the AMD test fails and nothing is written.
  if (counts.physical <= 1 && counts.cores <= 1 && counts.logicalPerCore <= 1 &&
      AsciiUpper(name).find("AMD") != std::string::npos) {
    CreateKeyAndSetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Ardentis\\Media\\DVD", "UI_AMDSingleCore", 1);
  }
}

bool QueryBoardProduct(const ToolEnvironment& env, std::string& product) {
  product.clear();
  std::ifstream in(env.boardNameFile, std::ios::binary);
  if (!in.is_open()) return false;
  std::string line;
  std::getline(in, line);
  const size_t first = line.find_first_not_of(" \t\r");
  // A blank first line counts as no name, which makes the whitelist check return 0.
  if (first == std::string::npos) return false;
  const size_t last = line.find_last_not_of(" \t\r");
  product = line.substr(first, last - first + 1);
  return true;
}

int IsBoardInDxvaWhitelist(const ToolEnvironment& env, const std::string& ini_path) {
  std::string product;
  if (!QueryBoardProduct(env, product)) return 0;
  // Read as written: the profile calls would drop the quote before the
  // first name and after the last, so those two boards could never match.
  const std::string list = CIniFile(ini_path).ReadRawString("Movie Setting", "enable_dvd_dxva_whitelist", "");
  // The quotes force a whole-name match: with 'A10','B7' in the list, board A10 is found but A1 is
  // not.
  return list.find("'" + product + "'") != std::string::npos ? 1 : 0;
}

std::string GetDataKeyPath(const ToolEnvironment& env) {
  const std::string ini = GetModuleFolder(env, true) + "startup.ini";
  return "SOFTWARE\\" + CIniFile(ini).ReadString("Path", "DATA_PATH", "");
}

void UpdateLowProfileFlag(const ToolEnvironment& env, int& flag) {
  flag = IsBoardInDxvaWhitelist(env, GetModuleFolder(env, true) + "Customizations\\Generic\\setting.ini");
  // Writing 0 as well clears a 1 left by an earlier run. A failed write is only logged, and flag
  // keeps the computed value.
  if (!CreateKeyAndSetDword(HKEY_LOCAL_MACHINE, GetDataKeyPath(env), "UI_IsLowProfile", static_cast<DWORD>(flag))) {
    DumpMsgA("[Instavo] UI_IsLowProfile not written");
  }
}

}  // namespace lumi::instavo
