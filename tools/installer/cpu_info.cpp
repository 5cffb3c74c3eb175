/*
 * Turns raw CPUID registers into a vendor, a display name, feature flags and processor counts.
 * GetCpuName reads the vendor and signature leaves, picks a name from the brand string or from
 * per-vendor rules, tidies it and finally asks for the clock. GetCpuNameText only hands out that
 * stored result, so GetCpuName has to succeed on the same CpuInfo first. CountProcessors shares no
 * state with them and queries the source again. Hardware access goes through CpuidSource, so a
 * fixture takes the same path as a real machine.
 */
#include "cpu_info.h"

#include <cstdio>
#include <cstring>

#include "types/text.h"

namespace lumi::instavo {
namespace {

constexpr size_t kNameCapacity = 48;

// "<maker> 80%d86 Processor" style names for early families.
std::string FamilyName(const char* format, uint32_t family) {
  // The format must contain exactly one %d. Family 4 with "AMD 80%d86 Processor" gives "AMD 80486
  // Processor".
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, static_cast<int>(family));
  return buffer;
}

// Lowest byte first, the order in which CPUID packs text: 0x756E6547 appends "Genu".
void AppendRegisterBytes(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Text shorter than its registers is padded with NULs. A std::string would keep them, and they
// would then count in comparisons and in the length.
std::string UpToNul(const std::string& bytes) {
  const size_t nul = bytes.find('\0');
  return nul == std::string::npos ? bytes : bytes.substr(0, nul);
}

// L2 size in KB from the leaf 2 descriptors: 0 none, -1 unknown. Each
// descriptor byte replaces the previous answer, so the last one decides.
int L2CacheKb(CpuidSource& source, uint32_t max_basic_leaf) {
  int kb = -1;
  // The -1 passes LessThanOneMb, so a model 5 chip without leaf 2 is named "Intel Pentium II" and
  // not the Xeon.
  if (max_basic_leaf < 2) return kb;
  const CpuidRegs regs = source.Query(2, 0);
  std::string bytes;
  AppendRegisterBytes(bytes, regs.eax);
  AppendRegisterBytes(bytes, regs.ebx);
  AppendRegisterBytes(bytes, regs.ecx);
  AppendRegisterBytes(bytes, regs.edx);
  // Starts at 1 because byte 0, the low byte of EAX, is not a cache descriptor.
  for (size_t i = 1; i < 16; ++i) {
    // The cast matters where char is signed: byte 0x84 would otherwise be -124 and miss its case
    // label.
    switch (static_cast<uint8_t>(bytes[i])) {
      case 0x40: kb = 0; break;
      case 0x44: case 0x7C: case 0x84: kb = 1024; break;
      case 0x45: case 0x85: kb = 2048; break;
      case 0x79: kb = 128; break;
      case 0x7A: case 0x82: kb = 256; break;
      case 0x7B: kb = 512; break;
      default: kb = -1; break;
    }
  }
  return kb;
}

bool LessThanOneMb(int kb) { return kb < 1024; }

// Fallback for Intel chips of family 5 and up that report no brand string. Family 6 needs the
// model, and for models 5 and 7 the L2 size separates the Xeon: 512 KB on model 7 gives "Intel
// Pentium III", 1024 KB or more gives "Intel Pentium III Xeon".
std::string IntelTableName(CpuidSource& source, uint32_t max_basic_leaf, uint32_t family, uint32_t model,
                           uint32_t brand_index) {
  if (family == 5) return "Intel Pentium";
  if (family == 6) {
    switch (model) {
      case 5: {
        const int kb = L2CacheKb(source, max_basic_leaf);
        if (kb == 0) return "Intel Celeron";
        return LessThanOneMb(kb) ? "Intel Pentium II" : "Intel Pentium II Xeon";
      }
      case 6:
        return "Intel Celeron";
      case 7:
        return LessThanOneMb(L2CacheKb(source, max_basic_leaf)) ? "Intel Pentium III" : "Intel Pentium III Xeon";
      case 8:
        switch (brand_index) {
          case 1: return "Intel Celeron";
          case 2: return "Intel Pentium III";
          case 3: return "Intel Pentium III Xeon";
          case 8: return "Intel Pentium 4";
          default: return "Intel Processor";
        }
      default:
        // An unlisted family 6 model gets an empty name, yet the CpuInfo still counts as filled,
        // so GetCpuNameText returns 0 here and not -1.
        return "";
    }
  }
  // Brand index 8 gives "Intel Pentium 4", 7 gives "Intel Processor".
  if (family == 15) return brand_index > 7 ? "Intel Pentium 4" : "Intel Processor";
  return "Intel Processor";
}

std::string AmdFamily5Name(uint32_t model) {
  if (model <= 3) return "AMD K5";
  if (model == 6 || model == 7) return "AMD K6";
  if (model == 8) return "AMD K6-2";
  if (model == 9) return "AMD K6-III";
  return "AMD Processor";
}

// Model 7 is split by stepping: 7 is still a Samuel 2, 8 is an Ezra. Models above 7 keep the brand
// string, which is empty when the processor has none.
std::string CentaurFamily6Name(uint32_t model, uint32_t stepping, const std::string& brand) {
  if (model == 6) return "VIA C3 Samuel";
  if (model == 7) return stepping > 7 ? "VIA C3 Ezra" : "VIA C3 Samuel 2";
  if (model <= 5) return "IDT WinChip Processor";
  return brand;
}

}  // namespace

// "  Pentium III 800MHz" becomes "Pentium III": the leading blanks go first, then the scan walks
// back from the unit over digits and dots, then over blanks. Text after the unit is lost too.
// "GHz" is looked for only when "MHz" is absent, a name with neither keeps its tail, and an
// all-blank name becomes empty.
std::string TidyCpuName(const std::string& name) {
  const size_t start = name.find_first_not_of(' ');
  std::string text = start == std::string::npos ? std::string() : name.substr(start);
  size_t unit = text.find("MHz");
  if (unit == std::string::npos) unit = text.find("GHz");
  if (unit != std::string::npos) {
    size_t end = unit;
    while (end > 0 && ((text[end - 1] >= '0' && text[end - 1] <= '9') || text[end - 1] == '.')) --end;
    while (end > 0 && text[end - 1] == ' ') --end;
    text.resize(end);
  }
  return text;
}

int GetCpuName(CpuidSource& source, CpuInfo& info) {
  // Resetting first means a reused CpuInfo keeps nothing from an earlier call; after the -1
  // return, filled is false and GetCpuNameText reports failure as well.
  info = CpuInfo{};
  if (!source.HasCpuid()) return -1;

  const CpuidRegs leaf0 = source.Query(0, 0);
  const uint32_t max_basic_leaf = leaf0.eax;
  std::string vendor;
  // The vendor text runs EBX, EDX, ECX. Appending in plain register order would scramble it, and
  // none of the vendor comparisons below would match.
  AppendRegisterBytes(vendor, leaf0.ebx);
  AppendRegisterBytes(vendor, leaf0.edx);
  AppendRegisterBytes(vendor, leaf0.ecx);
  info.vendor = UpToNul(vendor);

  const CpuidRegs leaf1 = source.Query(1, 0);
  const uint32_t base_family = (leaf1.eax >> 8) & 0xF;
  const uint32_t ext_family = (leaf1.eax >> 20) & 0xFF;
  info.stepping = leaf1.eax & 0xF;
  // For EAX 0x000306A9 the stepping is 9, the family 6 + 0 = 6 and the model 3 * 16 + 10 = 58. The
  // tables below expect these combined values.
  info.family = base_family + ext_family;
  info.model = ((leaf1.eax >> 16) & 0xF) * 16 + ((leaf1.eax >> 4) & 0xF);
  info.mmx = (leaf1.edx >> 23) & 1;
  info.sse = (leaf1.edx >> 25) & 1;
  info.sse2 = (leaf1.edx >> 26) & 1;
  info.hyperThreading = (leaf1.edx >> 28) & 1;
  const bool intel = info.vendor == "GenuineIntel";
  if (intel) info.sse3 = leaf1.ecx & 1;
  const uint32_t brand_index = leaf1.ebx & 0xFF;

  const uint32_t max_extended_leaf = source.Query(0x80000000u, 0).eax;
  // Without extended leaves the brand stays empty, which sends Intel chips of family 5 and up to
  // IntelTableName.
  const bool has_extended = max_extended_leaf > 0x80000000u;
  std::string brand;
  if (has_extended) {
    std::string bytes;
    for (uint32_t leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
      const CpuidRegs regs = source.Query(leaf, 0);
      AppendRegisterBytes(bytes, regs.eax);
      AppendRegisterBytes(bytes, regs.ebx);
      AppendRegisterBytes(bytes, regs.ecx);
      AppendRegisterBytes(bytes, regs.edx);
    }
    brand = UpToNul(bytes);
  }
  if (info.family > 4 && has_extended) {
    const CpuidRegs ext = source.Query(0x80000001u, 0);
    info.amd3dnow = (ext.edx >> 31) & 1;
    info.amd3dnowExt = (ext.edx >> 30) & 1;
  }

  const uint32_t family = info.family;
  std::string name;
  if (intel) {
    if (family <= 4) {
      name = FamilyName("Intel %d86 Processor", family);
    } else {
      name = !brand.empty() ? brand : IntelTableName(source, max_basic_leaf, family, info.model, brand_index);
    }
  } else if (info.vendor == "AuthenticAMD") {
    if (family <= 4) {
      name = FamilyName("AMD 80%d86 Processor", family);
    } else {
      name = family == 5 ? AmdFamily5Name(info.model) : brand;
    }
  } else if (info.vendor == "CentaurHauls") {
    if (family <= 4) {
      name = FamilyName("WinChip 80%d86 Processor", family);
    } else if (family == 5) {
      name = "IDT WinChip Processor";
    } else {
      name = family == 6 ? CentaurFamily6Name(info.model, info.stepping, brand) : brand;
    }
  } else if (info.vendor == "CyrixInstead") {
    if (family <= 4) {
      name = FamilyName("Cyrix 80%d86 Processor", family);
    } else if (family == 5) {
      name = "Cyrix MI";
    } else if (family == 6) {
      name = "Cyrix MII";
    } else {
      name = brand;
    }
  } else if (info.vendor == "GenuineTMx86") {
    if (family <= 4) {
      name = FamilyName("Transmeta 80%d86 Processor", family);
    } else {
      name = family == 5 ? "Transmeta Crusoe" : brand;
    }
  } else {
    name = info.vendor + FamilyName(" 80%d86 Processor", family);
  }
  // The brand string is three leaves of 16 bytes, so it fits exactly. The limit applies before
  // tidying, so leading blanks count towards the 48.
  if (name.size() > kNameCapacity) name.resize(kNameCapacity);
  info.name = TidyCpuName(name);

  const bool has_tsc = (leaf1.edx >> 4) & 1;
  // Clock measuring busy-waits on real hardware, so this call takes noticeable time. The family is
  // passed on for processors without a time stamp counter.
  info.clockMhz = source.MeasureClockMhz(has_tsc, family);
  info.filled = true;
  return 0;
}

int GetCpuNameText(const CpuInfo& info, std::string& name) {
  if (!info.filled) {
    name.clear();
    return -1;
  }
  name = info.name;
  return static_cast<int>(name.size());
}

// Starts from the system's logical processor count and divides it down to packages when
// Hyper-Threading siblings are seen. Without CPUID that count is returned undivided, with cores at
// its default 1 and logicalPerCore 0.
ProcessorCounts CountProcessors(CpuidSource& source) {
  ProcessorCounts counts;
  counts.physical = source.ProcessorCount();
  counts.logicalPerCore = 0;
  if (!source.HasCpuid()) return counts;

  const CpuidRegs leaf0 = source.Query(0, 0);
  std::string vendor;
  AppendRegisterBytes(vendor, leaf0.ebx);
  AppendRegisterBytes(vendor, leaf0.edx);
  AppendRegisterBytes(vendor, leaf0.ecx);
  const bool intel = UpToNul(vendor) == "GenuineIntel";
  const uint32_t max_basic_leaf = leaf0.eax;

  counts.cores = 1;
  // The field holds the core count minus one, so EAX 0x04000000 means 2 cores. Leaf 4 is read only
  // if leaf 0 announces it.
  if (intel && max_basic_leaf > 3) counts.cores = static_cast<int32_t>((source.Query(4, 0).eax >> 26) & 0x3F) + 1;

  const CpuidRegs leaf1 = source.Query(1, 0);
  const uint32_t family_field = (leaf1.eax >> 8) & 0xF;
  const uint32_t ext_family = (leaf1.eax >> 20) & 0xFF;
  int32_t logical_per_package = 1;
  if (intel && (family_field == 15 || ext_family != 0) && ((leaf1.edx >> 28) & 1)) {
    logical_per_package = static_cast<int32_t>((leaf1.ebx >> 16) & 0xFF);
    if (logical_per_package != 0) {
      // Finds how many low APIC id bits number the processors inside a package, rounded up to a
      // power of two: 2 gives shift 1 and mask 0xFE, 3 gives shift 2 and mask 0xFC.
      int shift = 0;
      while ((1 << shift) < logical_per_package) ++shift;
      const uint32_t package_mask = (0xFFu << shift) & 0xFFu;
      // The APIC ids of the whole system are needed. A process confined to some processors cannot
      // collect them, so physical becomes -1 for unknown and logicalPerCore stays 0.
      if (!source.ProcessAffinityIsSystemAffinity()) {
        counts.physical = -1;
        return counts;
      }
      bool logical_bits_seen = false;
      for (int processor : source.ProcessProcessors()) {
        const uint32_t apic_id = (source.QueryOn(processor, 1, 0).ebx >> 24) & 0xFF;
        // A bit below the package mask shows that a second logical processor is really in use:
        // with mask 0xFE, id 1 sets the flag, while ids 0 and 2 do not.
        if (apic_id & ~package_mask & 0xFFu) logical_bits_seen = true;
      }
      // With 4 system processors and 2 logical per package, this leaves 2 packages. If no sibling
      // was seen, the system count already equals the packages.
      if (logical_per_package != 1 && logical_bits_seen) counts.physical /= logical_per_package;
    }
  }
  // Integer division: 4 logical processors on 2 cores give 2 per core.
  counts.logicalPerCore = logical_per_package / counts.cores;
  return counts;
}

}  // namespace lumi::instavo
