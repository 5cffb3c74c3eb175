/*
 * Checks the picture code from the first bytes of a file to pixels, drawing, property items and
 * JPEG output. Inputs are small pictures built in memory or read from seed files, and many tests
 * send them through Decode and look at single pixels with PixelAt. Opening a picture reads its
 * header, while pixels are decoded when they are first asked for, so a damaged body shows only
 * then. Errors come back through a status argument, a return value or GetLastStatus.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "files/files.h"
#include "imaging/imaging.h"
#include "paths/paths.h"
#include "support/test_support.h"
#include "picture_fixtures.h"

using Gdiplus::Bitmap;
using Gdiplus::PictureFormat;
using lumi::test::MakeBmp;
using lumi::test::MakeGif;
using lumi::test::MakePng;
using lumi::test::Paint;
using lumi::test::Rgba;

namespace {

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};

// Gives null when the bytes are refused; the reason goes to status if the caller passed one.
std::unique_ptr<Bitmap> Decode(const std::string& bytes, Gdiplus::Status* status = nullptr) {
  return Bitmap::FromMemory(bytes.data(), bytes.size(), status);
}

// B, G, R, A of pixel (x, y).
std::vector<int> PixelAt(Bitmap& bitmap, int x, int y) {
  // In a picture 2 pixels wide a row takes 8 bytes, so (1, 0) starts at byte 4 and (0, 1) at byte
  // 8. The caller must have checked that there are pixels and that the point lies inside.
  const uint8_t* p = bitmap.Pixels() + static_cast<size_t>(y) * bitmap.Stride() + static_cast<size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Files go under the program's root folder, and a name used twice replaces the earlier file.
// EXPECT is used because ASSERT can't leave a function that returns a value.
std::string WriteFile(const std::string& name, const std::string& bytes) {
  const std::string path = lumi::Root() + "/" + name;
  EXPECT_TRUE(lumi::SaveFile(path, bytes));
  return path;
}

TEST(PictureFormatTest, FirstBytesNameTheSixFormatsAndNothingElse) {
  // Signatures with NUL bytes are built with an explicit length; from a plain literal the icon
  // case would be an empty string. The text formats are there to show that they stay unknown.
  const struct {
    std::string bytes;
    PictureFormat format;
  } cases[] = {
      {std::string("\xFF\xD8\xFF\xE0", 4), PictureFormat::Jpeg},
      {std::string("\x89PNG\r\n\x1A\n", 8), PictureFormat::Png},
      {"GIF89a", PictureFormat::Gif},
      {"GIF87a", PictureFormat::Gif},
      {"BM" + std::string(24, '\0'), PictureFormat::Bmp},
      {std::string("II*\0", 4), PictureFormat::Tiff},
      {std::string("MM\0*", 4), PictureFormat::Tiff},
      {std::string("\0\0\1\0\1\0", 6), PictureFormat::Ico},
      {std::string("\0\0\1\0\0\0", 6), PictureFormat::Unknown},  // an icon folder without icons
      {"BM", PictureFormat::Unknown},                             // too short for a file header
      {"%!PS-Adobe-3.0\n", PictureFormat::Unknown},
      {"%PDF-1.4\n", PictureFormat::Unknown},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", PictureFormat::Unknown},
      {"<?xml version='1.0'?><svg/>", PictureFormat::Unknown},
      {"push graphic-context\n", PictureFormat::Unknown},
      {std::string("\xFF\xD8", 2), PictureFormat::Unknown},
      {"", PictureFormat::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Gdiplus::SniffPictureFormat(c.bytes.data(), c.bytes.size()), c.format) << c.bytes;
}

TEST(BitmapDecodeTest, PngWithAlphaGivesBgraNotPremultiplied) {
  const auto bitmap = Decode(MakePng(1, 1, {{10, 20, 30, 40}}, true));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 1u);
  EXPECT_EQ(bitmap->GetHeight(), 1u);
  EXPECT_EQ(bitmap->GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
  EXPECT_EQ(bitmap->GetType(), Gdiplus::ImageTypeBitmap);
  // The input is R 10, G 20, B 30, A 40, and only the order changes. Premultiplied values would be
  // about 5, 3, 2 with the same alpha.
  EXPECT_EQ(PixelAt(*bitmap, 0, 0), (std::vector<int>{30, 20, 10, 40}));
  EXPECT_EQ(bitmap->Stride(), 4u);
}

TEST(BitmapDecodeTest, RowsComeTopToBottomAndOpaqueFormatsGetFullAlpha) {
  // Top row red, bottom row green; the BMP stores them bottom-up.
  const auto pixels = Paint(2, 2, [](int, int y) { return y == 0 ? kRed : kGreen; });
  for (const std::string& bytes : {MakePng(2, 2, pixels, false), MakeBmp(2, 2, pixels, 3780)}) {
    const auto bitmap = Decode(bytes);
    ASSERT_NE(bitmap, nullptr);
    // The reported format describes the source file. In memory a pixel still takes 4 bytes, which
    // gives 2 x 2 x 4 = 16 below.
    EXPECT_EQ(bitmap->GetPixelFormat(), Gdiplus::PixelFormat24bppRGB);
    EXPECT_EQ(PixelAt(*bitmap, 1, 0), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(PixelAt(*bitmap, 0, 1), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(bitmap->PixelBytes(), 16u);
  }
}

TEST(BitmapDecodeTest, ResolutionComesFromTheHeaderAndDefaultsTo96) {
  // 3780 pixels per metre = 96.012 per inch.
  const auto bmp = Decode(MakeBmp(1, 1, {kRed}, 3780));
  ASSERT_NE(bmp, nullptr);
  EXPECT_NEAR(bmp->GetHorizontalResolution(), 96.012, 0.01);
  EXPECT_NEAR(bmp->GetVerticalResolution(), 96.012, 0.01);
  const auto png = Decode(MakePng(1, 1, {kRed}, false));
  ASSERT_NE(png, nullptr);
  EXPECT_FLOAT_EQ(png->GetHorizontalResolution(), 96);
  EXPECT_EQ(png->SetResolution(0, 72), Gdiplus::InvalidParameter);
  EXPECT_EQ(png->GetLastStatus(), Gdiplus::InvalidParameter);
  // Reading the status also resets it: the first call returns the error, the second Ok. Code that
  // needs the value twice must keep it.
  EXPECT_EQ(png->GetLastStatus(), Gdiplus::Ok);
}

TEST(BitmapDecodeTest, GifIsIndexed) {
  const auto bitmap = Decode(MakeGif({1, 2, 3, 255}));
  ASSERT_NE(bitmap, nullptr);
  // The format tells of the palette in the file, but the pixels are delivered as BGRA like those
  // of other pictures.
  EXPECT_EQ(bitmap->GetPixelFormat(), Gdiplus::PixelFormat8bppIndexed);
  EXPECT_EQ(PixelAt(*bitmap, 0, 0), (std::vector<int>{3, 2, 1, 255}));
}

TEST(BitmapDecodeTest, RefusedInputGivesNoBitmap) {
  // The uneven pattern compresses badly, which keeps the file longer than the 100 bytes kept
  // further down.
  const std::string png = MakePng(64, 64, Paint(64, 64, [](int x, int y) {
                                    return Rgba{uint8_t(x * 37 + y), uint8_t(y * 11), uint8_t(x ^ y), 255};
                                  }),
                                  false);
  // If the file were shorter, the cut would remove nothing and the last checks would test a whole
  // picture.
  ASSERT_GT(png.size(), 100u);
  const struct {
    std::string name;
    std::string bytes;
    Gdiplus::Status status;
  } cases[] = {
      {"empty", "", Gdiplus::UnknownImageFormat},
      {"text", "just some words\n", Gdiplus::UnknownImageFormat},
      {"postscript", "%!PS-Adobe-3.0\n0 0 moveto showpage\n", Gdiplus::UnknownImageFormat},
      {"svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>", Gdiplus::UnknownImageFormat},
      {"bare magic", std::string("\x89PNG\r\n\x1A\n", 8), Gdiplus::InvalidParameter},
      {"beyond the pixel limit", lumi::test::MakePngHeaderOnly(100000, 100000), Gdiplus::OutOfMemory},
  };
  // Unrecognised bytes give UnknownImageFormat, while a known signature with no header behind it
  // gives InvalidParameter. The 100000 x 100000 picture would need 40 GB at 4 bytes a pixel, so it
  // must be refused from its header alone.
  for (const auto& c : cases) {
    Gdiplus::Status status = Gdiplus::Ok;
    EXPECT_EQ(Decode(c.bytes, &status), nullptr) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
  }
  // A cut file still has its whole header: its pixels fail.
  const auto cut = Decode(png.substr(0, 100));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->GetWidth(), 64u);
  // The signature and the size chunk of a PNG fill its first 33 bytes, so 100 bytes are enough to
  // open it. Callers therefore have to check Pixels() for null even when they were given a bitmap.
  EXPECT_EQ(cut->Pixels(), nullptr);
  EXPECT_NE(cut->GetLastStatus(), Gdiplus::Ok);
}

TEST(BitmapFileTest, FilesReadWholeAndMissingOnesAreNotFound) {
  const std::string path = WriteFile("a.png", MakePng(1, 1, {{10, 20, 30, 40}}, true));
  const auto bitmap = Bitmap::FromFile(path);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(PixelAt(*bitmap, 0, 0), (std::vector<int>{30, 20, 10, 40}));
  // Widening byte by byte gives the right UTF-16 only while the path is plain ASCII.
  ASSERT_NE(Bitmap::FromFile(u"" + std::u16string(path.begin(), path.end())), nullptr);
  // A missing file, a folder and an empty path are all reported as FileNotFound.
  for (const std::string& bad : {lumi::Root() + "/missing.png", lumi::Root(), std::string()}) {
    Gdiplus::Status status = Gdiplus::Ok;
    EXPECT_EQ(Bitmap::FromFile(bad, &status), nullptr) << bad;
    EXPECT_EQ(status, Gdiplus::FileNotFound) << bad;
  }
}

TEST(AlphaProbeTest, TellsAlphaFormatsAndLeavesTheFlagForUnreadableFiles) {
  const struct {
    std::string name;
    std::string bytes;
    bool opens;
    bool alpha;
  } cases[] = {
      {"rgba.png", MakePng(1, 1, {{1, 2, 3, 4}}, true), true, true},
      {"rgb.png", MakePng(1, 1, {kRed}, false), true, false},
      {"rgb.bmp", MakeBmp(1, 1, {kRed}, 0), true, false},
      {"one.gif", MakeGif(kRed), true, false},
      {"page.ps", "%!PS-Adobe-3.0\nshowpage\n", false, false},
      {"empty.png", "", false, false},
  };
  for (const auto& c : cases) {
    const std::string path = WriteFile(c.name, c.bytes);
    // Each file is probed with both starting values. With just one, a flag left alone could not be
    // told from a flag set to that same value.
    for (const bool start : {false, true}) {
      bool alpha = start;
      EXPECT_EQ(Gdiplus::ProbePictureAlpha(path, &alpha), c.opens) << c.name;
      // The flag is written only when the file opens; otherwise it keeps the value the caller put
      // in.
      EXPECT_EQ(alpha, c.opens ? c.alpha : start) << c.name;
    }
  }
  bool alpha = true;
  EXPECT_FALSE(Gdiplus::ProbePictureAlpha(std::u16string(u"/no/such/picture.png"), &alpha));
  EXPECT_TRUE(alpha);
  for (const Gdiplus::PixelFormat format :
       {Gdiplus::PixelFormat16bppARGB1555, Gdiplus::PixelFormat32bppARGB, Gdiplus::PixelFormat32bppPARGB,
        Gdiplus::PixelFormat64bppARGB, Gdiplus::PixelFormat64bppPARGB})
    EXPECT_TRUE(Gdiplus::IsAlphaPixelFormat(format)) << format;
  for (const Gdiplus::PixelFormat format :
       {Gdiplus::PixelFormat8bppIndexed, Gdiplus::PixelFormat24bppRGB, Gdiplus::PixelFormat32bppRGB,
        Gdiplus::PixelFormat48bppRGB, Gdiplus::PixelFormat16bppRGB565})
    EXPECT_FALSE(Gdiplus::IsAlphaPixelFormat(format)) << format;
}

TEST(BitmapDrawTest, ScaledDrawingLandsAtItsOffsetClippedAndLeavesTheRestTransparent) {
  // 40 x 10: left half red, right half green; drawn at half size (20 x 5)
  // 5 pixels left of a 10 x 8 canvas: canvas x = scaled x - 5.
  auto source = Decode(MakePng(40, 10, Paint(40, 10, [](int x, int) { return x < 20 ? kRed : kGreen; }), false));
  ASSERT_NE(source, nullptr);
  Bitmap canvas(10, 8);
  EXPECT_EQ(canvas.GetPixelFormat(), Gdiplus::PixelFormat32bppARGB);
  EXPECT_EQ(canvas.DrawImageScaled(*source, -5, 1, 20, 5), Gdiplus::Ok);
  // The colours meet at scaled x 10, which is canvas x 5, so both sample points lie well away from
  // the blended edge.
  EXPECT_EQ(PixelAt(canvas, 1, 3), (std::vector<int>{0, 0, 255, 255}));   // scaled x 6: red
  EXPECT_EQ(PixelAt(canvas, 9, 3), (std::vector<int>{0, 255, 0, 255}));   // scaled x 14: green
  // The drawing starts at row 1 and is 5 high, so it covers rows 1 to 5. Column 4 lies within its
  // width, which leaves the row alone to decide that these pixels stay untouched.
  for (const int y : {0, 6, 7}) EXPECT_EQ(PixelAt(canvas, 4, y), (std::vector<int>{0, 0, 0, 0})) << y;
  // The same size copies the pixels as they are.
  Bitmap copy(40, 10);
  EXPECT_EQ(copy.DrawImageScaled(*source, 0, 0, 40, 10), Gdiplus::Ok);
  // Columns 19 and 20 are the two sides of the colour edge; exact values there show that no filter
  // ran.
  EXPECT_EQ(PixelAt(copy, 19, 9), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(PixelAt(copy, 20, 0), (std::vector<int>{0, 255, 0, 255}));
  // A decoded canvas scales as well as an encoded picture (the filter
  // blends across the colour edge at this ratio, but each side keeps its
  // colour).
  Bitmap small(2, 1);
  // Each result pixel stands for a 20 x 10 half of the picture, so the limits allow for some of
  // the neighbour's colour.
  EXPECT_EQ(small.DrawImageScaled(copy, 0, 0, 2, 1), Gdiplus::Ok);
  const std::vector<int> left = PixelAt(small, 0, 0);
  const std::vector<int> right = PixelAt(small, 1, 0);
  EXPECT_GT(left[2], 200);
  EXPECT_LT(left[1], 60);
  EXPECT_GT(right[1], 200);
  EXPECT_LT(right[2], 60);
  EXPECT_EQ(left[3], 255);
}

TEST(BitmapDrawTest, EmptyBitmapsHaveNoPixelsAndNeverFail) {
  // A zero side is allowed and gives an empty bitmap whose status is Ok. Null pixels alone are
  // thus no sign of an error; the status tells the cases apart.
  Bitmap flat(100, 0);
  EXPECT_EQ(flat.GetWidth(), 100u);
  EXPECT_EQ(flat.GetHeight(), 0u);
  EXPECT_EQ(flat.Pixels(), nullptr);
  EXPECT_EQ(flat.PixelBytes(), 0u);
  EXPECT_EQ(flat.GetLastStatus(), Gdiplus::Ok);
  auto source = Decode(MakePng(1, 1, {kRed}, false));
  ASSERT_NE(source, nullptr);
  // There is nothing to draw into, and that counts as success, as does a drawing wholly outside
  // the canvas.
  EXPECT_EQ(flat.DrawImageScaled(*source, 0, 0, 100, 0), Gdiplus::Ok);
  Bitmap canvas(4, 4);
  EXPECT_EQ(canvas.DrawImageScaled(*source, 10, 10, 2, 2), Gdiplus::Ok);  // wholly outside
  // A negative size is an error, although a negative offset, as in the test above, is not.
  EXPECT_EQ(canvas.DrawImageScaled(*source, 0, 0, -1, 2), Gdiplus::InvalidParameter);
  Bitmap negative(-1, 4);
  EXPECT_EQ(negative.Pixels(), nullptr);
  // The constructor has no result to return, so the bad width is kept as the bitmap's status.
  EXPECT_EQ(negative.GetLastStatus(), Gdiplus::InvalidParameter);
}

}  // namespace

namespace {

// The strings passed in are mostly temporaries that end with the calling statement, so the later
// reads depend on the bitmap holding its own copy. A failed ASSERT leaves only this helper; the
// calling test goes on.
void SetItem(Bitmap& bitmap, Gdiplus::PROPID id, WORD type, const std::string& value) {
  Gdiplus::PropertyItem item{id, static_cast<ULONG>(value.size()), type, const_cast<char*>(value.data())};
  ASSERT_EQ(bitmap.SetPropertyItem(&item), Gdiplus::Ok);
}

// (type, value bytes) of an item, or (0, "") when absent.
std::pair<int, std::string> ItemOf(Bitmap& bitmap, Gdiplus::PROPID id) {
  const UINT size = bitmap.GetPropertyItemSize(id);
  if (size == 0) return {0, ""};
  // Storage made of 64-bit words is aligned for the pointer inside PropertyItem, which a char
  // buffer need not be. The size is rounded up: 26 bytes give 4 words, or 32 bytes.
  std::vector<uint64_t> storage((size + 7) / 8);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(storage.data());
  EXPECT_EQ(bitmap.GetPropertyItem(id, size, item), Gdiplus::Ok);
  // The value is taken by its length, so NULs inside it are kept, and it is copied out before the
  // storage goes away.
  return {item->type, std::string(static_cast<const char*>(item->value), item->length)};
}

TEST(BitmapJpegTest, ItemsTravelAsExifAndOffsetItemsAreRecomputed) {
  Bitmap canvas(8, 4);
  Bitmap red(1, 1);
  // Pixels are stored as B, G, R, A, so index 2 is red and index 3 alpha. Without the alpha the
  // pixel would stay transparent.
  red.MutablePixels()[2] = 255;
  red.MutablePixels()[3] = 255;
  ASSERT_EQ(canvas.DrawImageScaled(red, 0, 0, 8, 4), Gdiplus::Ok);
  ASSERT_EQ(canvas.SetResolution(72, 72), Gdiplus::Ok);
  // Values are given as little-endian bytes: 06 00 is the number 6.
  SetItem(canvas, Gdiplus::PropertyTagOrientation, Gdiplus::PropertyTagTypeShort, std::string("\x06\x00", 2));
  SetItem(canvas, Gdiplus::PropertyTagGpsLatitudeRef, Gdiplus::PropertyTagTypeASCII, std::string("N\0", 2));
  SetItem(canvas, 37396, Gdiplus::PropertyTagTypeShort, std::string("\x01\x00", 2));           // SubjectArea
  // This item is an offset into the file, and 65535 is a made-up one. The encoder must write the
  // real position instead, which is checked after decoding.
  SetItem(canvas, Gdiplus::PropertyTagExifIFD, Gdiplus::PropertyTagTypeLong, std::string("\xFF\xFF\0\0", 4));
  // The bitmap accepts this item and counts it, but it describes a thumbnail and must be absent
  // from the saved file.
  SetItem(canvas, Gdiplus::PropertyTagThumbnailOrientation, Gdiplus::PropertyTagTypeShort, std::string("\x03\x00", 2));
  EXPECT_EQ(canvas.GetPropertyCount(), 5u);
  std::string jpeg;
  ASSERT_EQ(canvas.SaveJpeg(&jpeg), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::SniffPictureFormat(jpeg.data(), jpeg.size()), PictureFormat::Jpeg);

  const auto back = Decode(jpeg);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetWidth(), 8u);
  EXPECT_EQ(back->GetHeight(), 4u);
  EXPECT_FLOAT_EQ(back->GetHorizontalResolution(), 72);
  // The first number of a pair is the EXIF type: 2 for text, 3 for a short, 4 for a long, 5 for a
  // fraction. ItemOf gives 0 for an absent item.
  EXPECT_EQ(ItemOf(*back, Gdiplus::PropertyTagOrientation), std::make_pair(3, std::string("\x06\x00", 2)));
  EXPECT_EQ(ItemOf(*back, Gdiplus::PropertyTagGpsLatitudeRef), std::make_pair(2, std::string("N\0", 2)));
  EXPECT_EQ(ItemOf(*back, 37396), std::make_pair(3, std::string("\x01\x00", 2)));
  EXPECT_EQ(ItemOf(*back, Gdiplus::PropertyTagThumbnailOrientation).first, 0);
  const auto exifIfd = ItemOf(*back, Gdiplus::PropertyTagExifIFD);
  EXPECT_EQ(exifIfd.first, 4);
  // The true offset depends on how the file is laid out, so the test asks only that the made-up
  // one is gone.
  EXPECT_NE(exifIfd.second, std::string("\xFF\xFF\0\0", 4));
  // Colours survive (JPEG is lossy: close, not equal).
  const std::vector<int> pixel = PixelAt(*back, 3, 2);
  EXPECT_GT(pixel[2], 240);
  EXPECT_LT(pixel[1], 16);
  EXPECT_EQ(pixel[3], 255);

  // The EXIF tool sees SubjectArea in the EXIF IFD, not the first one.
  const std::string path = WriteFile("items.jpg", jpeg);
  const std::string listing = lumi::test::CommandOutput("exiv2 -q -pa " + path + " 2>/dev/null");
  // These two searches also show that the tool ran; an empty listing would satisfy the thumbnail
  // check on its own.
  EXPECT_NE(listing.find("Exif.Photo.SubjectArea"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Exif.GPSInfo.GPSLatitudeRef"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("Exif.Thumbnail"), std::string::npos) << listing;
}

TEST(BitmapJpegTest, DefaultQualityIs75AndEmptyBitmapsDoNotEncode) {
  Bitmap canvas(16, 16);
  std::string q75, q100, byDefault;
  ASSERT_EQ(canvas.SaveJpeg(&byDefault), Gdiplus::Ok);
  ASSERT_EQ(canvas.SaveJpeg(&q75, 75), Gdiplus::Ok);
  ASSERT_EQ(canvas.SaveJpeg(&q100, 100), Gdiplus::Ok);
  // Equal bytes show that the default is 75. Even a blank canvas gives different files at 75 and
  // 100, because a JPEG carries the quantisation tables the quality selects.
  EXPECT_EQ(byDefault, q75);
  EXPECT_NE(q75, q100);
  Bitmap flat(100, 0);
  std::string none;
  // Reading an empty bitmap is no error, but a JPEG of no height can't be written, and the output
  // string stays empty.
  EXPECT_EQ(flat.SaveJpeg(&none), Gdiplus::InvalidParameter);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(canvas.SaveJpeg(&none, 101), Gdiplus::InvalidParameter);
}

TEST(BitmapItemsTest, ItemCallsFollowTheirContract) {
  Bitmap bitmap(1, 1);
  EXPECT_EQ(bitmap.GetPropertyCount(), 0u);
  EXPECT_EQ(bitmap.GetPropertyItemSize(Gdiplus::PropertyTagOrientation), 0u);
  EXPECT_EQ(bitmap.GetLastStatus(), Gdiplus::PropertyNotFound);
  SetItem(bitmap, Gdiplus::PropertyTagOrientation, Gdiplus::PropertyTagTypeShort, std::string("\x01\x00", 2));
  // Setting an id again replaces its value, so three calls leave two items and the later value, 8,
  // is the one read back.
  SetItem(bitmap, Gdiplus::PropertyTagOrientation, Gdiplus::PropertyTagTypeShort, std::string("\x08\x00", 2));
  SetItem(bitmap, Gdiplus::PropertyTagSoftwareUsed, Gdiplus::PropertyTagTypeASCII, std::string("x\0", 2));
  EXPECT_EQ(bitmap.GetPropertyCount(), 2u);
  Gdiplus::PROPID ids[2];
  // Room for one id is refused when there are two; the caller asks GetPropertyCount first.
  EXPECT_EQ(bitmap.GetPropertyIdList(1, ids), Gdiplus::InvalidParameter);
  ASSERT_EQ(bitmap.GetPropertyIdList(2, ids), Gdiplus::Ok);
  EXPECT_EQ(ids[0], Gdiplus::PropertyTagOrientation);
  EXPECT_EQ(ids[1], Gdiplus::PropertyTagSoftwareUsed);
  // The size covers the item structure and its value, here 2 bytes, so one buffer of that size
  // holds both.
  EXPECT_EQ(bitmap.GetPropertyItemSize(ids[0]), sizeof(Gdiplus::PropertyItem) + 2);
  EXPECT_EQ(ItemOf(bitmap, ids[0]).second, std::string("\x08\x00", 2));
  std::vector<uint64_t> small(2);
  // The call is told of only 4 bytes, less than the item needs, and must refuse by that number.
  EXPECT_EQ(bitmap.GetPropertyItem(ids[0], 4, reinterpret_cast<Gdiplus::PropertyItem*>(small.data())),
            Gdiplus::InvalidParameter);
  EXPECT_EQ(bitmap.RemovePropertyItem(ids[0]), Gdiplus::Ok);
  EXPECT_EQ(bitmap.RemovePropertyItem(ids[0]), Gdiplus::PropertyNotFound);
  EXPECT_EQ(bitmap.GetPropertyCount(), 1u);
}

}  // namespace

namespace {

// Reads a seed picture of at most 1 MiB from the folder set at build time. A failure is recorded
// under the seed's name, but the calling test goes on.
std::string Seed(const std::string& name) {
  std::string bytes;
  EXPECT_TRUE(lumi::ReadRegularFile(std::string(LUMI_PICTURE_SEEDS) + "/" + name, 1 << 20, &bytes)) << name;
  return bytes;
}

TEST(PictureHeaderTest, HeadersOfEachFormatGiveSizeFormatAndResolution) {
  // The seeds: a 1 x 1 RGBA picture at 2835 pixels per metre (72.009 dpi)
  // converted to each format, and a 4 x 2 JPEG with XResolution 72.
  const struct {
    std::string seed;
    PictureFormat format;
    UINT width, height;
    Gdiplus::PixelFormat pixelFormat;
  } cases[] = {
      {"rgba.png", PictureFormat::Png, 1, 1, Gdiplus::PixelFormat32bppARGB},
      {"seed.bmp", PictureFormat::Bmp, 1, 1, Gdiplus::PixelFormat32bppARGB},
      {"seed.gif", PictureFormat::Gif, 1, 1, Gdiplus::PixelFormat8bppIndexed},
      {"seed.tif", PictureFormat::Tiff, 1, 1, Gdiplus::PixelFormat32bppARGB},
      {"seed.ico", PictureFormat::Ico, 1, 1, Gdiplus::PixelFormat32bppARGB},
      {"exif.jpg", PictureFormat::Jpeg, 4, 2, Gdiplus::PixelFormat24bppRGB},
  };
  for (const auto& c : cases) {
    const std::string bytes = Seed(c.seed);
    Gdiplus::PictureHeader header;
    ASSERT_TRUE(Gdiplus::ReadPictureHeader(bytes.data(), bytes.size(), &header)) << c.seed;
    EXPECT_EQ(header.source, c.format) << c.seed;
    EXPECT_EQ(header.width, c.width) << c.seed;
    EXPECT_EQ(header.height, c.height) << c.seed;
    EXPECT_EQ(header.format, c.pixelFormat) << c.seed;
    // Every prefix is read safely; the ones without the size fail.
    for (size_t cut = 0; cut < std::min<size_t>(bytes.size(), 24); ++cut) {
      Gdiplus::PictureHeader part;
      // A short prefix may succeed, because some formats give the size early: a GIF has it within
      // its first 10 bytes, a PNG only by byte 24. What must hold is that a reported width is the
      // right one.
      if (Gdiplus::ReadPictureHeader(bytes.data(), cut, &part)) {
        EXPECT_EQ(part.width, c.width) << c.seed << cut;
      }
    }
  }
  Gdiplus::PictureHeader png;
  const std::string bytes = Seed("rgba.png");
  ASSERT_TRUE(Gdiplus::ReadPictureHeader(bytes.data(), bytes.size(), &png));
  // 2835 pixels per metre times 0.0254 is 72.009 per inch.
  EXPECT_NEAR(png.dpiX, 72.009, 0.01);
  // The JPEG's EXIF items come with its bitmap.
  const auto jpeg = Decode(Seed("exif.jpg"));
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(ItemOf(*jpeg, Gdiplus::PropertyTagOrientation), std::make_pair(3, std::string("\x06\x00", 2)));
  // A fraction is two 32-bit numbers, low byte first: 0x48 over 1 is 72.
  EXPECT_EQ(ItemOf(*jpeg, Gdiplus::PropertyTagXResolution),
            std::make_pair(5, std::string("\x48\0\0\0\x01\0\0\0", 8)));
}

}  // namespace

namespace {

TEST(BitmapFileTest, LargeFilesReadTheirHeaderFirstAndTheRestForPixels) {
  // 600 x 600 of noise at quality 100: well over the first read.
  Bitmap noise(600, 600);
  uint8_t* p = noise.MutablePixels();
  uint32_t seed = 12345;
  // A fixed start value makes the noise the same on each run. The multiplication may wrap, which
  // is defined for unsigned numbers. Bits from 16 up are used because the low bits of such a
  // generator repeat quickly. Every fourth byte is alpha and stays 255.
  for (size_t i = 0; i < noise.PixelBytes(); ++i) {
    seed = seed * 1103515245 + 12345;
    p[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(seed >> 16);
  }
  SetItem(noise, Gdiplus::PropertyTagOrientation, Gdiplus::PropertyTagTypeShort, std::string("\x05\x00", 2));
  std::string jpeg;
  ASSERT_EQ(noise.SaveJpeg(&jpeg, 100), Gdiplus::Ok);
  // This guards the premise of the test: a file that fitted into the first read would never need
  // the second one.
  ASSERT_GT(jpeg.size(), size_t{400} << 10);
  const std::string path = WriteFile("large.jpg", jpeg);

  const auto bitmap = Bitmap::FromFile(path);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetWidth(), 600u);
  // The item is available before any pixels are asked for, as it comes with the header.
  EXPECT_EQ(ItemOf(*bitmap, Gdiplus::PropertyTagOrientation).second, std::string("\x05\x00", 2));
  ASSERT_NE(bitmap->Pixels(), nullptr);
  const auto whole = Decode(jpeg);
  ASSERT_NE(whole, nullptr);
  // Reading in two steps must give the same pixels as decoding the complete bytes from memory.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bitmap->Pixels()), bitmap->PixelBytes()),
            std::string(reinterpret_cast<const char*>(whole->Pixels()), whole->PixelBytes()));

  // A file cut after its header was read gives no pixels.
  const auto before = Bitmap::FromFile(path);
  ASSERT_NE(before, nullptr);
  // The file loses its last 1000 bytes after the bitmap was opened but before its pixels were
  // asked for. The later read must notice the change and not decode a partial picture.
  ASSERT_TRUE(lumi::SaveFile(path, jpeg.substr(0, jpeg.size() - 1000)));
  EXPECT_EQ(before->Pixels(), nullptr);
  // The code is the one for a file that can't be read, not one for damaged picture data.
  EXPECT_EQ(before->GetLastStatus(), Gdiplus::FileNotFound);
}

}  // namespace
