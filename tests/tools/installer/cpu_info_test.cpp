/*
 * Checks processor naming, feature bits and processor counts against CPUID answers written as
 * text, so the results do not depend on the machine. The helpers of cpuid_fixture.h build the
 * lines, Fixture parses them into a source, and GetCpuName fills a CpuInfo from it that
 * GetCpuNameText turns into a name. CountProcessors reads the source directly. One test, built for
 * x86 alone, asks the real processor and therefore checks just what holds on any of them.
 */
#include "cpu_info.h"

#include <gtest/gtest.h>

#include "cpuid_fixture.h"

namespace lumi::instavo {
namespace {

using test::BrandLeaves;
using test::Leaf;
using test::VendorLeaf;

const char kAmd[] = "AuthenticAMD";
const char kIntel[] = "GenuineIntel";

// A parse error fails the test but does not stop it; the source is returned all the same, and the
// checks that follow may fail as well.
FixtureCpuidSource Fixture(const std::string& text, int processors = 1) {
  FixtureCpuidSource source;
  std::string error;
  EXPECT_TRUE(source.Parse(text, error)) << error;
  source.SetProcessorCount(processors);
  return source;
}

// The label becomes part of the gtest name, so it must be unique in its table and hold letters,
// digits or underscores alone.
struct NameCase {
  const char* label;
  std::string fixture;
  std::string name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }

class CpuNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CpuNameTest, NamesTheProcessor) {
  FixtureCpuidSource source = Fixture(GetParam().fixture);
  CpuInfo info;
  ASSERT_EQ(GetCpuName(source, info), 0);
  std::string name;
  // On success the result is the length of the name, not a status of 0 as from GetCpuName.
  EXPECT_EQ(GetCpuNameText(info, name), static_cast<int>(GetParam().name.size()));
  EXPECT_EQ(name, GetParam().name);
}

// The highest extended leaf is 0x80000000 itself, so there is no brand string to read and the name
// has to come from the vendor, the signature and, for some, the brand index or the cache
// descriptors.
const std::string kNoBrand = Leaf(0x80000000u, 0, 0x80000000u, 0, 0, 0);

// The third argument of Leaf(1, ...) is the signature: 0x652 is family 6, model 5, stepping 2. The
// two Pentium II rows and the Celeron row share it and differ in their leaf 2 descriptors alone.
// The two VIA rows differ in the stepping alone, 7 against 8. The low byte of the fourth argument
// is the brand index, which names the Pentium III (2) and the Pentium 4 (9); in the family 16 row
// an index of 0xA still gives the plain "Intel Processor".
INSTANTIATE_TEST_SUITE_P(
    Vendors, CpuNameTest,
    ::testing::Values(
        NameCase{"AmdBrand", VendorLeaf(kAmd, 1) + Leaf(1, 0, 0x00020FB1, 0, 0, 0) +
                                 BrandLeaves("AMD Athlon(tm) 64 Processor 3500+"),
                 "AMD Athlon(tm) 64 Processor 3500+"},
        // Leading blanks go; the clock and the blank before it go; '@' stays.
        NameCase{"GhzCut", VendorLeaf(kIntel, 1) + Leaf(1, 0, 0x000006F6, 0, 0, 0) +
                               BrandLeaves("     Intel(R) Core(TM)2 CPU T7200 @ 2.00GHz"),
                 "Intel(R) Core(TM)2 CPU T7200 @"},
        NameCase{"MhzCut", VendorLeaf(kAmd, 1) + Leaf(1, 0, 0x00000F48, 0, 0, 0) +
                               BrandLeaves("Mobile AMD Sempron 3000+  1800MHz"),
                 "Mobile AMD Sempron 3000+"},
        NameCase{"Intel486", VendorLeaf(kIntel, 1) + Leaf(1, 0, 0x00000480, 0, 0, 0) + kNoBrand,
                 "Intel 486 Processor"},
        // AMD family 5 uses the table even with a brand string.
        NameCase{"AmdK62", VendorLeaf(kAmd, 1) + Leaf(1, 0, 0x00000580, 0, 0, 0) + BrandLeaves("AMD-K6(tm) 3D"),
                 "AMD K6-2"},
        NameCase{"IntelBrandIndex", VendorLeaf(kIntel, 1) + Leaf(1, 0, 0x00000683, 0x00000002, 0, 0) + kNoBrand,
                 "Intel Pentium III"},
        // The last descriptor byte decides: 0x45 (2 MB) at byte 15.
        NameCase{"PentiumIIXeon", VendorLeaf(kIntel, 2) + Leaf(1, 0, 0x00000652, 0, 0, 0) +
                                      Leaf(2, 0, 0x00000001, 0, 0, 0x45000000) + kNoBrand,
                 "Intel Pentium II Xeon"},
        // 0x45 at byte 12 is replaced by the zero bytes after it (unknown size).
        NameCase{"PentiumII", VendorLeaf(kIntel, 2) + Leaf(1, 0, 0x00000652, 0, 0, 0) +
                                  Leaf(2, 0, 0x00000001, 0, 0, 0x00000045) + kNoBrand,
                 "Intel Pentium II"},
        NameCase{"CeleronNoL2", VendorLeaf(kIntel, 2) + Leaf(1, 0, 0x00000652, 0, 0, 0) +
                                    Leaf(2, 0, 0x40000001, 0x40404040, 0x40404040, 0x40404040) + kNoBrand,
                 "Intel Celeron"},
        NameCase{"Pentium4Index", VendorLeaf(kIntel, 1) + Leaf(1, 0, 0x00000F12, 0x00000009, 0, 0) + kNoBrand,
                 "Intel Pentium 4"},
        NameCase{"ViaEzra", VendorLeaf("CentaurHauls", 1) + Leaf(1, 0, 0x00000678, 0, 0, 0) + kNoBrand,
                 "VIA C3 Ezra"},
        NameCase{"ViaSamuel2", VendorLeaf("CentaurHauls", 1) + Leaf(1, 0, 0x00000677, 0, 0, 0) + kNoBrand,
                 "VIA C3 Samuel 2"},
        NameCase{"CyrixMII", VendorLeaf("CyrixInstead", 1) + Leaf(1, 0, 0x00000600, 0, 0, 0), "Cyrix MII"},
        NameCase{"Crusoe", VendorLeaf("GenuineTMx86", 1) + Leaf(1, 0, 0x00000543, 0, 0, 0), "Transmeta Crusoe"},
        NameCase{"OtherVendor", VendorLeaf("FooBarBazQux", 1) + Leaf(1, 0, 0x00000600, 0, 0, 0),
                 "FooBarBazQux 80686 Processor"},
        // Extended family counts: base 15 + extended 1 is family 16.
        NameCase{"ExtendedFamily", VendorLeaf(kIntel, 1) + Leaf(1, 0, 0x00100F00, 0x0000000A, 0, 0) + kNoBrand,
                 "Intel Processor"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST(CpuName, NoCpuidLeavesTheRecordEmpty) {
  FixtureCpuidSource source = Fixture("none\n");
  CpuInfo info;
  EXPECT_EQ(GetCpuName(source, info), -1);
  // Filled beforehand to show that a failed call clears the text and does not leave the old one.
  std::string name = "stale";
  EXPECT_EQ(GetCpuNameText(info, name), -1);
  EXPECT_EQ(name, "");
}

TEST(CpuName, ReadsFeatureBits) {
  // Signature 0x6F6 reads as family 6, model 15, stepping 6. In EDX, 0x14800010 sets bits 28, 26,
  // 23 and 4; ECX bit 0 is SSE3. In leaf 0x80000001, 0x40000000 sets bit 30, the extended 3DNow!
  // flag, and leaves bit 31, plain 3DNow!, clear. SSE2 without SSE shows that each flag is read
  // from its own bit.
  FixtureCpuidSource source = Fixture(VendorLeaf(kIntel, 1) + Leaf(1, 0, 0x000006F6, 0, 0x1, 0x14800010) +
                                      BrandLeaves("Intel") + Leaf(0x80000001u, 0, 0, 0, 0, 0x40000000));
  CpuInfo info;
  ASSERT_EQ(GetCpuName(source, info), 0);
  EXPECT_EQ(info.vendor, kIntel);
  EXPECT_EQ(info.family, 6u);
  EXPECT_EQ(info.model, 15u);
  EXPECT_EQ(info.stepping, 6u);
  EXPECT_TRUE(info.mmx);   // bit 23
  EXPECT_FALSE(info.sse);  // bit 25 clear
  EXPECT_TRUE(info.sse2);  // bit 26
  EXPECT_TRUE(info.sse3);
  EXPECT_TRUE(info.hyperThreading);  // bit 28
  EXPECT_FALSE(info.amd3dnow);
  EXPECT_TRUE(info.amd3dnowExt);
}

#if defined(__x86_64__) || defined(__i386__)
TEST(CpuName, ReadsThisMachine) {
  auto source = MakeHardwareCpuidSource();
  CpuInfo info;
  ASSERT_EQ(GetCpuName(*source, info), 0);
  // The vendor text is three registers of four bytes, so its size is 12 whatever the make.
  EXPECT_EQ(info.vendor.size(), 12u);
  EXPECT_GE(source->ProcessorCount(), 1);
  EXPECT_GE(CountProcessors(*source).cores, 1);
}
#endif

TEST(CpuFixture, RejectsMalformedText) {
  FixtureCpuidSource source;
  std::string error;
  EXPECT_FALSE(source.Parse("0 0 1 2 3\n", error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
  EXPECT_FALSE(source.Parse("# ok\n0 0 1 2 3 zz\n", error));
  EXPECT_NE(error.find("line 2"), std::string::npos);
  EXPECT_FALSE(source.Parse("none\n0 0 1 2 3 4\n", error));
}

struct CountCase {
  const char* label;
  std::string fixture;
  int processors;
  int32_t physical;
  int32_t cores;
  int32_t logicalPerCore;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.label; }

class ProcessorCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(ProcessorCountTest, Counts) {
  const CountCase& c = GetParam();
  // The processor count comes from the row and not from the text, so a row must keep it in step
  // with its "cpu 1" lines.
  FixtureCpuidSource source = Fixture(c.fixture, c.processors);
  const ProcessorCounts counts = CountProcessors(source);
  EXPECT_EQ(counts.physical, c.physical);
  EXPECT_EQ(counts.cores, c.cores);
  EXPECT_EQ(counts.logicalPerCore, c.logicalPerCore);
}

// Pentium 4 with hyper-threading: two logical processors per package;
// APIC ids 0 and 1 differ only in the logical bit.
const std::string kP4Ht = VendorLeaf(kIntel, 2) + Leaf(1, 0, 0x00000F29, 0x00020800, 0, 0x10000000) +
                          "cpu 1 " + Leaf(1, 0, 0x00000F29, 0x01020800, 0, 0x10000000);

// In EBX of leaf 1, bits 16 to 23 hold the logical count and bits 24 to 31 the APIC id: 0x01020800
// is count 2, id 1. With two logical processors the lowest id bit is the logical one, so ids 0 and
// 1 share package 0, while id 2 lies in package 1. In leaf 4, the top six bits of 0x04000121 are
// 1, one less than the two cores. A logical count of 0 is passed on as 0 for Intel, while the AMD
// rows expect 1.
INSTANTIATE_TEST_SUITE_P(
    Machines, ProcessorCountTest,
    ::testing::Values(
        CountCase{"AmdSingle", VendorLeaf(kAmd, 1) + Leaf(1, 0, 0x00020FB1, 0, 0, 0x10000000), 1, 1, 1, 1},
        CountCase{"AmdDual", VendorLeaf(kAmd, 1) + Leaf(1, 0, 0x00020FB1, 0x00020800, 0, 0x10000000), 2, 2, 1, 1},
        CountCase{"P4Ht", kP4Ht, 2, 1, 1, 2},
        // Two real packages whose ids carry no logical bit stay two.
        CountCase{"P4HtOff",
                  VendorLeaf(kIntel, 2) + Leaf(1, 0, 0x00000F29, 0x00020800, 0, 0x10000000) + "cpu 1 " +
                      Leaf(1, 0, 0x00000F29, 0x02020800, 0, 0x10000000),
                  2, 2, 1, 2},
        // Core 2 Duo: two cores from leaf 4; family 6 skips hyper-threading.
        CountCase{"Core2Duo",
                  VendorLeaf(kIntel, 0xA) + Leaf(1, 0, 0x000006F6, 0x00020800, 0, 0x10000000) +
                      Leaf(4, 0, 0x04000121, 0, 0, 0),
                  2, 2, 2, 0},
        CountCase{"ZeroLogical", VendorLeaf(kIntel, 2) + Leaf(1, 0, 0x00000F29, 0, 0, 0x10000000), 1, 1, 1, 0}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace lumi::instavo
