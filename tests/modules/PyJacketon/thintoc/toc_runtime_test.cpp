// The generator runtime: element tree, document writer, memory and file
// layers, directory listing and disc path resolution.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <string>

#include "support/test_support.h"
#include "thintoc/bd_thin_toc.h"
#include "thintoc/disc_path.h"
#include "thintoc/dvd_thin_toc.h"
#include "thintoc/toc_directory.h"
#include "thintoc/toc_element.h"
#include "thintoc/toc_file.h"
#include "thintoc/toc_memory.h"
#include "thintoc/toc_runtime.h"
#include "thintoc/toc_writer.h"

namespace {

using namespace lumi::thintoc;
using lumi::test::MakeTempDir;
using lumi::test::WriteFile;

// Each test begins with a started runtime. A test that stops it, or one of its layers, starts it
// again before ending, so the state shared by the process is as the fixture left it.
class TocRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gninit_initialize_ecddb(), kTocOk); }
  void TearDown() override { gninit_shutdown_ecddb(); }

  static std::unique_ptr<TocElement> Make(const char* name, const char* text = nullptr) {
    std::unique_ptr<TocElement> element;
    EXPECT_EQ(TocElement::Create(name, text, &element), kTocOk);
    return element;
  }

  // Returns a copy, so the writer's own buffer can be freed here. The free must also clear the
  // caller's pointer, which is what keeps a second free of the same slot harmless.
  static std::string Write(const TocElement& root, bool header) {
    char* text = TocWriteDocument(&root, header);
    EXPECT_NE(text, nullptr);
    std::string result = text ? text : "";
    gn_dvd_smart_free_thin_toc(&text);
    EXPECT_EQ(text, nullptr);
    return result;
  }
};

TEST_F(TocRuntimeTest, WritesDocumentByteForByte) {
  auto root = Make("ROOT", "t");
  root->SetAttribute("A", "x&y");
  root->SetIntAttribute("N", -12);
  root->AppendChild(Make("CHILD"));
  root->AppendChild(Make("LEAF", "<&>\"'"));
  auto nest = Make("NEST");
  nest->AppendChild(Make("INNER", "1"));
  root->AppendChild(std::move(nest));

  // An element with children puts its text and each child on lines of their own, two spaces
  // deeper; one without children stays on a single line, even when it has no text. All five
  // special characters are escaped in text.
  const std::string body =
      "<ROOT A=\"x&amp;y\" N=\"-12\">\n"
      "  t\n"
      "  <CHILD></CHILD>\n"
      "  <LEAF>&lt;&amp;&gt;&quot;&apos;</LEAF>\n"
      "  <NEST>\n"
      "    <INNER>1</INNER>\n"
      "  </NEST>\n"
      "</ROOT>\n";
  EXPECT_EQ(Write(*root, true), "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n" + body);
  EXPECT_EQ(Write(*root, false), body);
}

TEST_F(TocRuntimeTest, WriterGrowsPastItsFirstBuffer) {
  // 256 bytes to start, then growth steps: a long text and many children.
  const std::string long_text(1000, 'x');
  // The 1000-character text alone is several times the first buffer. The 40 children then add many
  // small writes, each with one character that grows to five, so sizes must be counted after
  // escaping.
  auto root = Make("R", nullptr);
  root->AppendChild(Make("L", long_text.c_str()));
  std::string expected = "<R>\n  <L>" + long_text + "</L>\n";
  for (int i = 0; i < 40; ++i) {
    root->AppendChild(Make("C", "&"));
    expected += "  <C>&amp;</C>\n";
  }
  expected += "</R>\n";
  EXPECT_EQ(Write(*root, false), expected);
}

TEST_F(TocRuntimeTest, AttributeRules) {
  auto element = Make("E", "");
  EXPECT_FALSE(element->text().has_value());  // an empty text is no text
  element->SetAttribute("A", "1");
  element->SetAttribute("B", "2");
  element->SetAttribute("A", "3");  // replaced and moved last
  // This value is above 2147483647, so it comes out right only if the number stays wider than 32
  // bits all the way to its text.
  element->SetIntAttribute("C", 4000000000LL);
  ASSERT_EQ(element->attributes().size(), 3u);
  EXPECT_EQ(element->attributes()[0], (TocElement::Attribute{"B", "2"}));
  EXPECT_EQ(element->attributes()[1], (TocElement::Attribute{"A", "3"}));
  EXPECT_EQ(element->attributes()[2], (TocElement::Attribute{"C", "4000000000"}));
  // Removal succeeds for an empty and for a null value alike, and leaves "A" alone in the list. An
  // empty name, by contrast, is refused below.
  EXPECT_EQ(element->SetAttribute("B", ""), kTocOk);  // empty only removes
  EXPECT_EQ(element->SetAttribute("C", nullptr), kTocOk);
  ASSERT_EQ(element->attributes().size(), 1u);
  EXPECT_EQ(element->attributes()[0].first, "A");

  std::unique_ptr<TocElement> none;
  EXPECT_EQ(TocElement::Create("", "x", &none), kElementInvalidArg);
  EXPECT_EQ(TocElement::Create(nullptr, "x", &none), kElementInvalidArg);
  EXPECT_EQ(element->SetAttribute("", "x"), kElementInvalidArg);
  EXPECT_EQ(element->AppendChild(nullptr), kElementInvalidArg);
  EXPECT_EQ(TocWriteDocument(nullptr, true), nullptr);
}

TEST_F(TocRuntimeTest, StartStopAndStoppedLayers) {
  EXPECT_EQ(gninit_initialize_ecddb(), kTocOk);  // twice is fine
  EXPECT_EQ(TocMemoryStart(), kMemoryAlreadyStarted);
  EXPECT_EQ(DvdFileLayer().Start(), kFileAlreadyStarted);
  // Made while the runtime is up, because creating an element fails once the memory layer has
  // stopped. It serves to show that the writer fails then even with a valid tree.
  auto kept = Make("KEPT");

  EXPECT_EQ(gninit_shutdown_ecddb(), kTocOk);
  EXPECT_FALSE(DvdFileLayer().Started());
  EXPECT_FALSE(BdFileLayer().Started());
  EXPECT_EQ(TocMemAlloc(16), nullptr);
  // The stopped state is reported even for a null pointer, so the layer's state decides the answer
  // here and not the argument.
  EXPECT_EQ(TocMemFree(nullptr), kMemoryNotStarted);
  std::unique_ptr<TocElement> element;
  EXPECT_EQ(TocElement::Create("E", nullptr, &element), kElementOutOfMemory);
  EXPECT_EQ(TocWriteDocument(kept.get(), true), nullptr);

  const std::string disc = MakeTempDir("disc");
  char* toc = nullptr;
  // With memory stopped, both generators report their own out-of-memory code and leave the output
  // pointer null, although the disc folder exists.
  EXPECT_EQ(gn_dvd_gen_thin_toc(disc.c_str(), &toc, false, nullptr), kDvdOutOfMemory);
  EXPECT_EQ(BuildBdThinToc(disc.c_str(), &toc, 0, nullptr), kBdOutOfMemory);
  EXPECT_EQ(toc, nullptr);
  // Freeing an empty slot succeeds even while the runtime is stopped, so callers can free after a
  // failed generator call without checking the pointer.
  EXPECT_EQ(gn_dvd_smart_free_thin_toc(&toc), kTocOk);  // empty slot

  // A text made before the stop is still freed after it.
  ASSERT_EQ(gninit_initialize_ecddb(), kTocOk);
  char* text = TocWriteDocument(kept.get(), false);
  ASSERT_NE(text, nullptr);
  gninit_shutdown_ecddb();
  EXPECT_EQ(gn_dvd_smart_free_thin_toc(&text), kTocOk);
  EXPECT_EQ(text, nullptr);
  // Starts the runtime again so that TearDown has one to stop.
  ASSERT_EQ(gninit_initialize_ecddb(), kTocOk);
}

TEST_F(TocRuntimeTest, MemoryLayerBlocks) {
  auto* block = static_cast<unsigned char*>(TocMemAlloc(64));
  ASSERT_NE(block, nullptr);
  // New blocks come filled with zeros.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 0);
  block[0] = 7;
  auto* bigger = static_cast<unsigned char*>(TocMemRealloc(block, 4096));
  ASSERT_NE(bigger, nullptr);
  EXPECT_EQ(bigger[0], 7);
  TocMemoryStop();
  // A refused resize returns null but leaves the old block owned by the caller, so the result must
  // not overwrite the only pointer to it.
  EXPECT_EQ(TocMemRealloc(bigger, 8192), nullptr);  // old block untouched
  // A free while stopped is refused and the block stays allocated; the same pointer is freed once
  // the layer runs again.
  EXPECT_EQ(TocMemFree(bigger), kMemoryNotStarted);
  TocMemoryStart();
  EXPECT_EQ(TocMemFree(bigger), kTocOk);
}

TEST_F(TocRuntimeTest, FileLayerOperations) {
  const std::string dir = MakeTempDir("files");
  WriteFile(dir + "/Data.BIN", "0123456789");
  TocFileLayer& files = DvdFileLayer();

  std::unique_ptr<TocFile> file;
  // The name on disk is "Data.BIN": opening goes through the same lenient matching of case and
  // separator as disc paths.
  ASSERT_EQ(files.Open((dir + "\\data.bin").c_str(), &file), kTocOk);
  char buffer[16] = {};
  size_t got = 0;
  // Reading 8 bytes from offset 6 of a 10-byte file leaves just 4, so callers must check the count
  // and not the code alone.
  EXPECT_EQ(files.ReadAt(file.get(), 6, buffer, 8, &got), kTocOk);
  EXPECT_EQ(got, 4u);  // short at the end of the file, no error
  EXPECT_EQ(std::string(buffer, got), "6789");
  uint64_t position = 0;
  // Origins are 0 for start, 1 for current and 2 for end: 10 - 3 gives 7, and one step on from
  // there gives 8.
  EXPECT_EQ(files.Seek(file.get(), -3, 2, &position), kTocOk);
  EXPECT_EQ(position, 7u);
  EXPECT_EQ(files.Seek(file.get(), 1, 1, &position), kTocOk);
  EXPECT_EQ(position, 8u);
  // An unknown origin gives the not-found code, while a position before the start of the file
  // gives the invalid-argument code.
  EXPECT_EQ(files.Seek(file.get(), 0, 3, &position), kFileNotFound);
  EXPECT_EQ(files.Seek(file.get(), -20, 0, &position), kFileInvalidArg);
  uint64_t size = 0;
  EXPECT_EQ(files.Size(file.get(), &size), kTocOk);
  EXPECT_EQ(size, 10u);

  // The last error is taken once; a later success finds the slot empty.
  EXPECT_EQ(files.TakeLastError(), kFileInvalidArg);
  EXPECT_EQ(files.Read(file.get(), buffer, 2, &got), kTocOk);
  EXPECT_EQ(files.TakeLastError(), kTocOk);
  EXPECT_EQ(files.Close(std::move(file)), kTocOk);

  EXPECT_EQ(files.Read(nullptr, buffer, 2, &got), kFileBadHandle);
  EXPECT_EQ(files.Open((dir + "/missing.bin").c_str(), &file), kFileNotFound);
  EXPECT_EQ(files.Open((dir + "/data.bin/x").c_str(), &file), kFileNotFound);  // file as folder
  EXPECT_EQ(files.Open(dir.c_str(), &file), kFileAccessDenied);                // folder as file
  EXPECT_EQ(files.Open(nullptr, &file), kFileInvalidArg);
  EXPECT_EQ(file, nullptr);

  ASSERT_EQ(files.Open((dir + "/DATA.bin").c_str(), &file), kTocOk);
  // The file is still open when the layer stops. Each operation on it must then report the stopped
  // layer instead of using the handle.
  files.Stop();
  EXPECT_EQ(files.Read(file.get(), buffer, 2, &got), kFileNotStarted);
  EXPECT_EQ(files.Seek(file.get(), 0, 0, &position), kFileNotStarted);
  EXPECT_EQ(files.Close(std::move(file)), kFileNotStarted);
  EXPECT_EQ(files.Open((dir + "/data.bin").c_str(), &file), kFileNotStarted);
  EXPECT_EQ(files.TakeLastError(), kFileNotStarted);
  // DvdFileLayer is shared, so it is started again before the fixture shuts the runtime down.
  files.Start();
}

// Needs no fixture, since the mapping is a plain function. ENOENT and ENOTDIR share one code,
// which is why opening a path below a regular file counts as not found in the file layer test.
TEST(TocCodesTest, SystemErrorsMapToFileCodes) {
  const struct {
    int error;
    TocResult code;
  } cases[] = {
      {ENOENT, 0x90060048}, {EBADF, 0x9006004C}, {EACCES, 0x90060047}, {EINVAL, 0x90060004},
      {EMFILE, 0x9006004B}, {ENOSPC, 0x9006004A}, {EIO, 0x90060009},   {ENOTDIR, 0x90060048},
  };
  for (const auto& c : cases) EXPECT_EQ(TocFileCodeFromErrno(c.error), c.code) << c.error;
}

TEST(DiscPathTest, ResolvesWithoutCaseAndWithEitherSeparator) {
  const std::string dir = MakeTempDir("paths");
  WriteFile(dir + "/VIDEO_TS/VIDEO_TS.IFO", "x");
  WriteFile(dir + "/BDMV/PLAYLIST/00001.mpls", "x");
  const std::string expected = dir + "/VIDEO_TS/VIDEO_TS.IFO";
  EXPECT_EQ(ResolveDiscPath(dir + "\\video_ts\\video_ts.ifo"), expected);
  EXPECT_EQ(ResolveDiscPath(dir + "/Video_Ts/VIDEO_ts.ifo"), expected);
  // Runs of separators count as one, whichever kind they are.
  EXPECT_EQ(ResolveDiscPath(dir + "\\\\VIDEO_TS//video_ts.IFO"), expected);
  std::string windows_form = dir;
  // Even the leading slash becomes a backslash here, so an absolute path must be recognised in
  // that form too.
  for (char& c : windows_form) c = c == '/' ? '\\' : c;
  EXPECT_EQ(ResolveDiscPath(windows_form + "\\bdmv\\playlist\\00001.MPLS"),
            dir + "/BDMV/PLAYLIST/00001.mpls");
  // Nothing matches: the rest stays as written.
  EXPECT_EQ(ResolveDiscPath(dir + "\\video_ts\\none\\x.ifo"), dir + "/VIDEO_TS/none/x.ifo");

  // Names that differ only in case: the same one every time.
  WriteFile(dir + "/twin/ab", "1");
  WriteFile(dir + "/twin/AB", "2");
  // "Ab" matches neither name exactly, so the choice must not depend on listing order; "AB" wins,
  // which is also first in byte order. The test needs a file system that tells the two names
  // apart.
  EXPECT_EQ(ResolveDiscPath(dir + "/twin/Ab"), dir + "/twin/AB");
}

TEST(TocDirectoryTest, ListsEveryEntryWithItsType) {
  const std::string dir = MakeTempDir("listing");
  WriteFile(dir + "/FILE.MPLS", "x");
  ::mkdir((dir + "/Sub").c_str(), 0755);

  std::unique_ptr<TocDirectory> listing;
  ASSERT_EQ(TocDirectory::Open((dir + "\\").c_str(), &listing), kTocOk);
  std::set<std::string> folders, files;
  TocDirEntry entry;
  while (listing->Next(&entry)) (entry.IsDirectory() ? folders : files).insert(entry.name);
  // The dot entries are passed on as folders, so a caller that walks into subfolders has to skip
  // them itself.
  EXPECT_EQ(folders, (std::set<std::string>{".", "..", "Sub"}));
  EXPECT_EQ(files, (std::set<std::string>{"FILE.MPLS"}));

  // Listings that give no entry type (UDF, ISO 9660 mounts) are looked up.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // The folder is opened separately because the lookup takes a descriptor and a name relative to
  // it. Passing DT_UNKNOWN forces that lookup on file systems that do give types.
  ASSERT_GE(fd, 0);
  EXPECT_EQ(TocEntryAttributes(fd, "Sub", DT_UNKNOWN), kTocAttrDirectory);
  EXPECT_EQ(TocEntryAttributes(fd, "FILE.MPLS", DT_UNKNOWN), kTocAttrNormal);
  ::close(fd);

  // A missing folder and a regular file give the same code; a null path is told apart from both.
  EXPECT_EQ(TocDirectory::Open((dir + "/missing").c_str(), &listing), kDirectoryNotEnumerable);
  EXPECT_EQ(TocDirectory::Open((dir + "/FILE.MPLS").c_str(), &listing), kDirectoryNotEnumerable);
  EXPECT_EQ(TocDirectory::Open(nullptr, &listing), kFileInvalidArg);
}

}  // namespace
