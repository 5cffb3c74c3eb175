// Bitmap handles: what goes in through CreateDIBitmap comes back through
// GetDIBits in the row order and depth the caller asks for; deleted
// handles are recognised.
#include <gtest/gtest.h>

#include <vector>

#include "window/bitmap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A negative height means the top row comes first in memory, a positive one the bottom row.
BITMAPINFO Header(LONG width, LONG height, WORD bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Two rows of three pixels, bottom-up: the bottom row first in memory.
const Bytes kBottomUp = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0,   // bottom row + padding
                         11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};  // top row

// GoogleTest builds a new fixture object for each test, so the member initialiser gets a screen DC
// per test and TearDown releases it.
class BitmapTest : public ::testing::Test {
 protected:
  HDC screen = GetDC(nullptr);
  void TearDown() override { ReleaseDC(nullptr, screen); }
  // The caller has to delete the returned bitmap.
  HBITMAP Make() {
    const BITMAPINFO info = Header(3, 2, 24);
    return CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, kBottomUp.data(), &info, DIB_RGB_COLORS);
  }
};

TEST_F(BitmapTest, PixelsComeBackInTheAskedOrderAndDepth) {
  HBITMAP bitmap = Make();
  ASSERT_NE(bitmap, nullptr);
  BITMAP b{};
  ASSERT_EQ(GetObject(bitmap, sizeof b, &b), static_cast<int>(sizeof b));
  EXPECT_EQ(b.bmWidth, 3);
  EXPECT_EQ(b.bmHeight, 2);
  // Three pixels of 3 bytes make 9, rounded up to the next multiple of four: 12.
  EXPECT_EQ(b.bmWidthBytes, 12);
  EXPECT_EQ(b.bmBitsPixel, 24);

  BITMAPINFO info = Header(3, 2, 24);
  // The 0xCC filler differs from the expected zeros, so the comparison also proves that the row
  // padding is written.
  Bytes rows(24, 0xCC);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(rows, kBottomUp);

  info = Header(3, -2, 32);  // top-down at 32 bits
  Bytes wide(24, 0xCC);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, wide.data(), &info, DIB_RGB_COLORS), 2);
  // The rows are swapped and each pixel gains a zero fourth byte: the top row's 11, 12, 13 comes
  // first as 11, 12, 13, 0. At 12 bytes a row needs no padding.
  EXPECT_EQ(wide, (Bytes{11, 12, 13, 0, 14, 15, 16, 0, 17, 18, 19, 0, 1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}));

  BITMAPINFO asked{};
  // A null buffer asks only for the header to be filled in, and the answer is then 1 and not a row
  // count. The image size is 2 rows of 12 bytes, 24.
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, nullptr, &asked, DIB_RGB_COLORS), 1);
  EXPECT_EQ(asked.bmiHeader.biWidth, 3);
  EXPECT_EQ(asked.bmiHeader.biHeight, 2);
  EXPECT_EQ(asked.bmiHeader.biSizeImage, 24u);
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST_F(BitmapTest, TopDownSourceAndUninitialisedBitmaps) {
  // The same bytes now describe the top row first, so reading them back with a negative height
  // must not swap them.
  const BITMAPINFO topDown = Header(3, -2, 24);
  HBITMAP bitmap = CreateDIBitmap(screen, &topDown.bmiHeader, CBM_INIT, kBottomUp.data(), &topDown, DIB_RGB_COLORS);
  BITMAPINFO info = Header(3, -2, 24);
  Bytes rows(24, 0xCC);
  ASSERT_EQ(GetDIBits(screen, bitmap, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(rows, kBottomUp);  // the same order in and out
  DeleteObject(bitmap);

  // Without CBM_INIT no pixels are supplied. The buffer still holds kBottomUp from the read above,
  // so the zeros checked below must come from the new bitmap.
  bitmap = CreateDIBitmap(screen, &topDown.bmiHeader, 0, nullptr, nullptr, DIB_RGB_COLORS);
  ASSERT_EQ(GetDIBits(screen, bitmap, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(rows, Bytes(24, 0));
  DeleteObject(bitmap);
}

TEST_F(BitmapTest, DeletedHandlesAndBadArgumentsAreRefused) {
  HBITMAP bitmap = Make();
  ASSERT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap));
  BITMAP b{};
  EXPECT_EQ(GetObject(bitmap, sizeof b, &b), 0);
  BITMAPINFO info = Header(3, 2, 24);
  Bytes rows(24);
  EXPECT_EQ(GetDIBits(screen, bitmap, 0, 2, rows.data(), &info, DIB_RGB_COLORS), 0);
  HBITMAP again = Make();
  // A stale handle therefore cannot name a newer bitmap.
  EXPECT_NE(again, bitmap);  // handles are not reused
  DeleteObject(again);

  const BITMAPINFO eight = Header(3, 2, 8);
  BITMAPINFO packed = Header(3, 2, 24);
  packed.bmiHeader.biCompression = 1;
  const BITMAPINFO good = Header(3, 2, 24);
  // Each of these calls breaks one condition: a null DC, 8 bits per pixel, a compression other
  // than BI_RGB, and CBM_INIT without pixel data.
  EXPECT_EQ(CreateDIBitmap(nullptr, &good.bmiHeader, CBM_INIT, kBottomUp.data(), &good, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBitmap(screen, &eight.bmiHeader, CBM_INIT, kBottomUp.data(), &eight, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBitmap(screen, &packed.bmiHeader, CBM_INIT, kBottomUp.data(), &packed, DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(CreateDIBitmap(screen, &good.bmiHeader, CBM_INIT, nullptr, &good, DIB_RGB_COLORS), nullptr);
}

}  // namespace
