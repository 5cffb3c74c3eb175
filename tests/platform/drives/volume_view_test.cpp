// Read-only volume views over folders and ISO 9660 images (plain names with
// their ";1", Joliet, Rock Ridge), names matched ignoring case, and bad
// images.
#include <gtest/gtest.h>

#include <fstream>

#include "drives/drives.h"
#include "paths/paths.h"
#include "support/disc_fixtures.h"

namespace {

using lumi::VolumeView;

// All forms are built from the one folder that SetUp fills, so a single list of expectations can
// be run against the folder and against each image made from it.
class VolumeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lumi::Root() + "/disc";
    lumi::test::WriteDiscFile(folder_, "VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG");
    lumi::test::WriteDiscFile(folder_, "VIDEO_TS/vts_01_0.ifo", "DVDVIDEO-VTS");
    // The file is 5003 bytes, more than two 2048-byte sectors, so "END" lies in the third one and
    // a read that stops at a sector boundary would miss it.
    lumi::test::WriteDiscFile(folder_, "Readme.TXT", std::string(5000, 'r') + "END");
  }
  // Every view the fixture folder gives: the folder and three images.
  std::vector<std::pair<std::string, std::unique_ptr<VolumeView>>> Views() {
    std::vector<std::pair<std::string, std::unique_ptr<VolumeView>>> views;
    views.emplace_back("folder", VolumeView::OfDirectory(folder_));
    // GTEST_SKIP returns without a value, which this function cannot do, so it sits in a lambda of
    // its own and the folder view is still returned.
    if (!lumi::test::HaveXorriso()) {
      // The folder form still runs; the test shows as skipped, not passed.
      [] { GTEST_SKIP() << "xorriso is missing: the image forms are not checked"; }();
      return views;
    }
    for (const char* names : {"plain", "joliet", "rockridge"}) {
      const std::string image = lumi::Root() + "/" + names + ".iso";
      // ASSERT_TRUE would also return without a value. After a failed build the entry is still
      // added, and the caller's ASSERT_TRUE(view) stops on it if no view came back.
      EXPECT_TRUE(lumi::test::MakeIsoImage(folder_, image, names, "MY_DISC"));
      views.emplace_back(names, VolumeView::OfImage(image));
    }
    return views;
  }
  std::string folder_;
};

TEST_F(VolumeViewTest, NamesMatchIgnoringCaseInEveryForm) {
  for (auto& [name, view] : Views()) {
    ASSERT_TRUE(view) << name;
    EXPECT_TRUE(view->Exists("\\VIDEO_TS\\VIDEO_TS.IFO")) << name;
    EXPECT_TRUE(view->Exists("/video_ts/Video_Ts.ifo")) << name;
    EXPECT_TRUE(view->Exists("\\VIDEO_TS")) << name;
    EXPECT_TRUE(view->Exists("\\readme.txt")) << name;
    // Three names that must miss: a file that was never written, a path that goes through a file
    // as if it were a folder, and a ".." path that would lead to an existing file if it were
    // resolved.
    EXPECT_FALSE(view->Exists("\\VIDEO_TS\\VIDEO_TS.BUP")) << name;
    EXPECT_FALSE(view->Exists("\\README.TXT\\X")) << name;
    EXPECT_FALSE(view->Exists("\\VIDEO_TS\\..\\README.TXT")) << name;
    std::string bytes;
    // The limit of 8 cuts the 12 bytes of "DVDVIDEO-VMG" down to "DVDVIDEO".
    ASSERT_TRUE(view->Read("\\VIDEO_TS\\VIDEO_TS.IFO", 8, &bytes)) << name;
    EXPECT_EQ(bytes, "DVDVIDEO") << name;
    ASSERT_TRUE(view->Read("\\README.TXT", 10000, &bytes)) << name;
    EXPECT_EQ(bytes.size(), 5003u) << name;  // a short file gives what it has
    EXPECT_EQ(bytes.substr(5000), "END") << name;
    EXPECT_FALSE(view->Read("\\VIDEO_TS", 10, &bytes)) << name;
    EXPECT_FALSE(view->Read("\\NOPE.TXT", 10, &bytes)) << name;
    uint64_t total = 0, free = 1;
    ASSERT_TRUE(view->Space(&total, &free)) << name;
    EXPECT_GT(total, 0u) << name;
  }
}

TEST_F(VolumeViewTest, ImageSizeAndLabel) {
  if (!lumi::test::HaveXorriso()) GTEST_SKIP() << "xorriso is missing";
  const std::string image = lumi::Root() + "/disc.iso";
  ASSERT_TRUE(lumi::test::MakeIsoImage(folder_, image, "joliet", "MY_DISC"));
  auto view = VolumeView::OfImage(image);
  ASSERT_TRUE(view);
  // free starts at 1 so that the check for 0 below proves that Space wrote it.
  uint64_t total = 0, free = 1;
  ASSERT_TRUE(view->Space(&total, &free));
  std::ifstream in(image, std::ios::binary | std::ios::ate);
  EXPECT_EQ(total, static_cast<uint64_t>(in.tellg()));  // the volume is the whole image
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(view->Label(), "MY_DISC");

  // Once the image is mapped to a letter, its label must show up in the drive's display name, and
  // OfDrive must reach the same files. The file was written in lower case and is asked for in
  // upper case.
  lumi::DriveMapEntry entry;
  entry.path = image;
  ASSERT_TRUE(lumi::SetDriveMapEntry('E', entry));
  EXPECT_EQ(lumi::DriveDisplayName('E'), u"MY_DISC (E:)");
  auto drive = VolumeView::OfDrive('E');
  ASSERT_TRUE(drive);
  EXPECT_TRUE(drive->Exists("\\VIDEO_TS\\VTS_01_0.IFO"));
}

TEST_F(VolumeViewTest, BadImagesGiveNoViewOrFailedReads) {
  // Not an image at all, and an empty file.
  lumi::test::WriteDiscFile(lumi::Root(), "text.iso", std::string(70000, 'x'));
  lumi::test::WriteDiscFile(lumi::Root(), "empty.iso", "");
  // With 70000 bytes the text file reaches past byte 32768, where the first volume descriptor of
  // an ISO 9660 image belongs, so it is turned down for its content and not for being short.
  EXPECT_FALSE(VolumeView::OfImage(lumi::Root() + "/text.iso"));
  EXPECT_FALSE(VolumeView::OfImage(lumi::Root() + "/empty.iso"));
  EXPECT_FALSE(VolumeView::OfImage(lumi::Root() + "/missing.iso"));
  EXPECT_FALSE(VolumeView::OfImage("/dev/null"));
  EXPECT_FALSE(VolumeView::OfDirectory(lumi::Root() + "/missing"));
  if (!lumi::test::HaveXorriso()) GTEST_SKIP() << "xorriso is missing: the image cases are not checked";

  const std::string image = lumi::Root() + "/disc.iso";
  ASSERT_TRUE(lumi::test::MakeIsoImage(folder_, image, "plain"));
  std::string bytes;
  {
    std::ifstream in(image, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Cut after the volume descriptors: the directories are gone.
  std::ofstream(lumi::Root() + "/cut.iso", std::ios::binary) << bytes.substr(0, 18 * 2048);
  // The temporary stream closes at the end of its statement, so the cut file is complete before it
  // is opened. Either outcome passes: no view, or a view whose read fails.
  if (auto view = VolumeView::OfImage(lumi::Root() + "/cut.iso")) {
    std::string read;
    EXPECT_FALSE(view->Read("\\README.TXT", 10, &read));
  }
  // Garbage over every sector after the descriptors.
  std::string damaged = bytes;
  for (size_t i = 19 * 2048; i < damaged.size(); ++i) damaged[i] = static_cast<char>(i * 7);
  std::ofstream(lumi::Root() + "/damaged.iso", std::ios::binary) << damaged;
  // Results are ignored here, since garbage may or may not parse. The calls only have to come
  // back.
  if (auto view = VolumeView::OfImage(lumi::Root() + "/damaged.iso")) {
    view->Exists("\\VIDEO_TS\\VIDEO_TS.IFO");
    std::string read;
    view->Read("\\README.TXT", 10, &read);
  }
}

}  // namespace
