/*
 * Decides from a rule file whether the display adapter may use certain playback features, and
 * stores the answers in the registry. WriteHwCapabilities asks ReadHwCapability once for each of
 * four sections; that finds the section and lets the first matching rule decide. Denial needs an
 * explicit rule: a missing file, section or match ends up as allowed.
 */
#include "hw_capability.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "agent_reg_key.h"
#include "common/dump_msg.h"
#include "display/display.h"
#include "types/text.h"

namespace {

constexpr size_t kLineLimit = 1023;
constexpr size_t kTokenLimit = 127;

// A line of at most 1023 characters; the rest of a longer line is dropped.
bool NextLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // The file is read in binary mode, so the CR of a CRLF line end is still there and would stick
  // to the last token.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  return true;
}

// "*" is a wildcard; hexadecimal digits (optionally after "0x") a number.
bool ParseId(const std::string& token, bool& wildcard, uint32_t& value) {
  // For "*" the value is left untouched, so callers must look at the wildcard flag first.
  wildcard = token == "*";
  if (wildcard) return true;
  std::string digits = token;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  // Eight hexadecimal digits are the most that fit in 32 bits. "0x1F" becomes "1F", or 31; a bare
  // "0x" keeps its x and fails the digit check below.
  if (digits.empty() || digits.size() > 8) return false;
  for (char c : digits) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  value = static_cast<uint32_t>(std::strtoul(digits.c_str(), nullptr, 16));
  return true;
}

}  // namespace

HRESULT GetDisplayAdapterIds(uint32_t& vendor, uint32_t& device) {
  vendor = device = 0;
  std::vector<lumi::DisplayAdapter> adapters;
  if (!lumi::EnumerateDisplayAdapters(adapters) || adapters.empty()) return E_FAIL;
  // With several adapters, the first one listed is used.
  vendor = adapters.front().vendor;
  device = adapters.front().device;
  return S_OK;
}

int ReadHwCapability(const std::string& hw_ini_path, const char* section, uint32_t vendor, uint32_t device) {
  std::ifstream in(hw_ini_path, std::ios::binary);
  if (!in) {
    DumpMsgA("[ZMCService] Cannot find setting file, hw.ini\n");
    return -1;
  }
  const std::string marker = std::string("[") + section + "]";
  std::string line;
  bool found = false;
  while (NextLine(in, line)) {
    // The marker may stand anywhere in the line, so blanks or other bytes before it do no harm.
    // Case must match.
    if (line.find(marker) != std::string::npos) {
      found = true;
      break;
    }
  }
  if (!found) {
    DumpMsgA("[ZMCService] Cannot find hw type in setting file !\n");
    return -1;
  }
  while (NextLine(in, line)) {
    // The next section's header ends the rules; a header must start in the first column to count
    // here.
    if (!line.empty() && line[0] == '[') break;
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream words(line);
    std::string sign, vendor_token, device_token;
    if (!(words >> sign >> vendor_token >> device_token)) continue;
    if (sign.size() > kTokenLimit || vendor_token.size() > kTokenLimit || device_token.size() > kTokenLimit) continue;
    // Only the first character of the sign is looked at.
    if (sign[0] != '+' && sign[0] != '-') continue;
    bool any_vendor = false, any_device = false;
    uint32_t rule_vendor = 0, rule_device = 0;
    if (!ParseId(vendor_token, any_vendor, rule_vendor) || !ParseId(device_token, any_device, rule_device)) continue;
    bool matches;
    // A wildcard device matches the whole vendor, or everything if the vendor is a wildcard too.
    if (any_device) {
      matches = any_vendor || rule_vendor == vendor;
    } else {
      matches = !any_vendor && rule_vendor == vendor && rule_device == device;
    }
    // The first match wins, so narrow rules must come before broad ones: "- 1234 *" above "+ * *"
    // denies vendor 1234 and allows the rest, while the reverse order allows all.
    if (matches) return sign[0] == '+' ? 1 : 0;
  }
  return 1;
}

void WriteHwCapabilities(const std::string& hw_ini_path, uint32_t vendor, uint32_t device) {
  for (const char* section : {"AllowDxva", "AllowRenderless", "AllowHDDxva", "AllowHDRenderless"}) {
    CAgentRegKey key(HKEY_CURRENT_USER);
    if (!key.Create(HKEY_CURRENT_USER, u"SoftWare\\Ardentis\\Media\\DVD")) continue;
    const int answer = ReadHwCapability(hw_ini_path, section, vendor, device);
    const std::u16string name = u"_" + lumi::Utf8ToUtf16(section);
    // Both 1 and -1 are stored as 1. The value name is the section with an underscore in front,
    // such as "_AllowDxva".
    key.SetDword(name.c_str(), answer == 0 ? 0 : 1);
  }
}
