/*
 * Exercises video thumbnails from the size arithmetic through frame extraction to the stored PNG
 * entries. Test videos come from the ffmpeg tool and are requested through Thumbnail, whose flag
 * picks the store: a .sh_thumbnails folder beside the video or the shared folder under the cache
 * root. In both, an entry is named by the MD5 of a URI, and it answers only while its URI and
 * mtime match the video. The tests work out names, modes and times themselves with md5sum and
 * stat, then compare them with what the store wrote.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <string>

#include "files/files.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "thumbnails/thumbnails.h"
#include "types/text.h"

namespace th = lumi::thumbnails;

namespace {

// A video of the given size, 2 s long, made by the ffmpeg tool.
std::string MakeVideo(const std::string& path, int width, int height) {
  // The word "made" is echoed only if ffmpeg succeeds, which is how success is told from the
  // output. The path stands in single quotes, so it may hold spaces but no single quote.
  const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=" + std::to_string(width) + "x" +
                              std::to_string(height) + ":rate=25:duration=2 -c:v mpeg1video '" + path +
                              "' 2>&1 && echo made";
  EXPECT_NE(lumi::test::CommandOutput(command).find("made"), std::string::npos) << path;
  return path;
}

std::string Md5OfText(const std::string& text) {
  // printf '%s' adds no newline and leaves escapes such as %20 alone, so exactly the text is
  // hashed. md5sum prints more after the digest, hence the cut to its 32 hex digits.
  return lumi::test::CommandOutput("printf '%s' '" + text + "' | md5sum").substr(0, 32);
}

int64_t MtimeOf(const std::string& path) {
  // Zeroed first, so a file that cannot be read gives 0.
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mtime;
}

// Sets access and modification time alike, in whole seconds. A failed ASSERT returns from this
// helper only, not from the test calling it.
void SetMtime(const std::string& path, int64_t seconds) {
  struct utimbuf times {static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::unique_ptr<Gdiplus::Bitmap> Thumbnail(const std::string& path, bool shared) {
  return th::VideoThumbnail(lumi::Utf8ToUtf16(path), shared);
}

TEST(ThumbnailFitTest, FitsAsTheShellDoes) {
  const struct {
    int64_t maxWidth, maxHeight, width, height;
    bool applied;
    int64_t fittedWidth, fittedHeight;
  } cases[] = {
      {181, 136, 320, 240, true, 181, 135},   // 181 x 240 / 320 = 135.75
      {100, 100, 181, 135, true, 100, 74},    // 100 x 135 / 181 = 74.6
      {400, 400, 181, 135, false, 181, 135},  // never enlarged
      {181, 136, 100, 400, true, 34, 136},    // height over only: 100 x 136 / 400
  };
  for (const auto& c : cases) {
    // FitInto changes both sizes in place, so it works on copies.
    int64_t width = c.width;
    int64_t height = c.height;
    // The result tells whether the size had to change. Fractions are cut, not rounded: 135.75
    // becomes 135.
    EXPECT_EQ(th::FitInto(c.maxWidth, c.maxHeight, &width, &height), c.applied);
    EXPECT_EQ(width, c.fittedWidth);
    EXPECT_EQ(height, c.fittedHeight);
  }
}

TEST(VideoFrameTest, ExtractionFitsTheDisplaySize) {
  const std::string video = MakeVideo(lumi::Root() + "/clip.mpg", 320, 240);
  const auto frame = th::ExtractVideoFrame(video);
  ASSERT_NE(frame, nullptr);
  // The 320 x 240 clip comes out at 181 x 135, as in the first row of the fit table.
  EXPECT_EQ(frame->GetWidth(), 181u);
  EXPECT_EQ(frame->GetHeight(), 135u);
  ASSERT_NE(frame->Pixels(), nullptr);
  EXPECT_EQ(frame->Pixels()[3], 255);
  const std::string text = lumi::Root() + "/text.mpg";
  // The extension promises a video, but the content decides; it gives null just as a missing file
  // does.
  ASSERT_TRUE(lumi::SaveFile(text, std::string("not a video")));
  EXPECT_EQ(th::ExtractVideoFrame(text), nullptr);
  EXPECT_EQ(th::ExtractVideoFrame(lumi::Root() + "/missing.mpg"), nullptr);
}

TEST(ThumbnailStoreTest, FolderEntriesAreNamedByTheEscapedNameAndFollowTheMtime) {
  const std::string folder = lumi::Root() + "/videos";
  ASSERT_TRUE(lumi::EnsureFolder(folder));
  const std::string video = MakeVideo(folder + "/Clip one.MPG", 320, 240);
  // The name is matched whatever its case.
  const auto first = Thumbnail(folder + "/clip ONE.mpg", false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetWidth(), 181u);

  // The hashed text uses the name as it is on disk, not as it was asked for, with "./" in front
  // and the space escaped.
  const std::string entryPath = folder + "/.sh_thumbnails/large/" + Md5OfText("./Clip%20one.MPG") + ".png";
  std::string entry;
  ASSERT_TRUE(lumi::ReadRegularFile(entryPath, 1 << 20, &entry)) << entryPath;
  th::ThumbnailEntry texts;
  ASSERT_TRUE(th::ReadThumbnailEntry(entry.data(), entry.size(), &texts));
  EXPECT_EQ(texts.uri, "./Clip%20one.MPG");
  EXPECT_EQ(texts.mtime, std::to_string(MtimeOf(video)));
  EXPECT_EQ(ModeOf(entryPath), 0600u);
  EXPECT_EQ(ModeOf(folder + "/.sh_thumbnails"), 0700u);
  EXPECT_EQ(ModeOf(folder + "/.sh_thumbnails/large"), 0700u);

  // Bytes replaced, mtime kept: the stored thumbnail still answers (the
  // new bytes are no video at all).
  const int64_t mtime = MtimeOf(video);
  ASSERT_TRUE(lumi::SaveFile(video, std::string("no longer a video")));
  // Saving moved the mtime, so the old one is put back to make the entry match again.
  SetMtime(video, mtime);
  const auto cached = Thumbnail(video, false);
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->GetHeight(), 135u);
  // A new mtime extracts again: a 100 x 400 video now.
  MakeVideo(video + ".tmp.mpg", 100, 400);
  ASSERT_EQ(rename((video + ".tmp.mpg").c_str(), video.c_str()), 0);
  // Ten seconds on, the mtime is sure to differ from the stored one even if the whole test runs
  // within a second.
  SetMtime(video, mtime + 10);
  const auto fresh = Thumbnail(video, false);
  ASSERT_NE(fresh, nullptr);
  // 100 x 400 is too tall only, so the height becomes 136 and the width 100 x 136 / 400 = 34.
  EXPECT_EQ(fresh->GetWidth(), 34u);
  EXPECT_EQ(fresh->GetHeight(), 136u);
}

TEST(ThumbnailStoreTest, SharedCacheKeysByFullPathAndUnwritableFoldersAreSkipped) {
  const std::string one = lumi::Root() + "/one";
  const std::string two = lumi::Root() + "/two";
  ASSERT_TRUE(lumi::EnsureFolder(one));
  ASSERT_TRUE(lumi::EnsureFolder(two));
  MakeVideo(one + "/a.mpg", 320, 240);
  MakeVideo(two + "/a.mpg", 320, 240);
  ASSERT_NE(Thumbnail(one + "/a.mpg", true), nullptr);
  ASSERT_NE(Thumbnail(two + "/a.mpg", true), nullptr);
  const std::string cache = lumi::CacheRoot() + "/thumbnails/large/";
  for (const std::string& folder : {one, two}) {
    // Both files are called a.mpg, so only the folder in the full path keeps their entries apart.
    const std::string uri = "file://" + th::UriEscape(folder + "/a.mpg");
    struct stat st {};
    EXPECT_EQ(stat((cache + Md5OfText(uri) + ".png").c_str(), &st), 0) << uri;
  }
  EXPECT_EQ(lumi::CacheRoot(), lumi::Root() + "/cache");
  // A file where the store's folder would be: the thumbnail still comes.
  const std::string blocked = lumi::Root() + "/blocked";
  ASSERT_TRUE(lumi::EnsureFolder(blocked));
  ASSERT_TRUE(lumi::SaveFile(blocked + "/.sh_thumbnails", std::string("x")));
  MakeVideo(blocked + "/b.mpg", 320, 240);
  EXPECT_NE(Thumbnail(blocked + "/b.mpg", false), nullptr);
}

TEST(ThumbnailEntryTest, DamagedEntriesDoNotRead) {
  const std::string folder = lumi::Root() + "/e";
  ASSERT_TRUE(lumi::EnsureFolder(folder));
  const std::string video = MakeVideo(folder + "/x.mpg", 320, 240);
  ASSERT_NE(Thumbnail(video, false), nullptr);
  // Built with the same path and flag as the call above, so EntryPath names the file that call has
  // just stored.
  const th::ThumbnailStore store(video, false);
  std::string entry;
  ASSERT_TRUE(lumi::ReadRegularFile(store.EntryPath(), 1 << 20, &entry));
  th::ThumbnailEntry texts;
  // A PNG has an 8-byte signature and a header chunk ending at byte 33. So 7 cuts the signature,
  // 20 the header chunk, and 40 the length and type of the chunk after it.
  for (const size_t cut : {size_t{0}, size_t{7}, size_t{20}, size_t{40}}) {
    EXPECT_FALSE(th::ReadThumbnailEntry(entry.data(), cut, &texts)) << cut;
  }
  // An entry whose URI is another's is no hit.
  std::string other = entry;
  const size_t at = other.find("./x.mpg");
  ASSERT_NE(at, std::string::npos);
  // Replaces the x behind "./" by one byte of the same length, so the chunk sizes still hold.
  other[at + 2] = 'y';
  ASSERT_TRUE(lumi::SaveFile(store.EntryPath(), other));
  // The mtime is the right one, so only the URI can cause the miss. The entry itself still reads,
  // as the next check shows: Lookup is what turns it down.
  EXPECT_EQ(store.Lookup(MtimeOf(video)), nullptr);
  EXPECT_NE(th::ReadThumbnailEntry(other.data(), other.size(), &texts), false);
  EXPECT_EQ(texts.uri, "./y.mpg");
}

}  // namespace
