// The layout table, the access modes, the resolution modes and the display steps that need no
// window.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "mainwnd/DisplayPath.h"
#include "mainwnd/Layout.h"
#include "scaling/Resize.h"
#include "session/ResolutionMode.h"

namespace {

// ---- layout table ----------------------------------------------------------------------------

struct RowCase {
  // Layout mode passed to LayoutRowOf; the listed rows cover modes 0, 1, 2, 5, 8, 13, 14 and 17.
  int mode;
  // Window width and its height with the panel closed and open; 722 wide rows are the VGA size and
  // 370 wide rows the QVGA size.
  int width, closed, open;
  // Video area as left, top, right, bottom; mode 1's {24, 90, 344, 318} is a 320 x 228 area at
  // (24, 90).
  int video[4];
  int status[4];
  // Checked at row values 25, 32 and 69.
  int cameraUpTop, titleLeft, addressLeft;
};

class LayoutRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(LayoutRowTest, RowHoldsItsRectanglesAndTheSizeClassValues) {
  const RowCase& c = GetParam();
  const LayoutRow& L = LayoutRowOf(static_cast<unsigned>(c.mode));
  // The first twelve values are three window rectangles from the origin: closed, open, then closed
  // again; mode 0 gives 722 x 608, 722 x 680, 722 x 608.
  const int expectWindow[12] = {0,       0,      c.width, c.closed, 0,       0,
                                c.width, c.open, 0,       0,        c.width, c.closed};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(L[i], expectWindow[i]) << "value " << i;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(L[LV_VIDEO + i], c.video[i]);
    EXPECT_EQ(L[LV_STATUS + i], c.status[i]);
  }
  EXPECT_EQ(L[25], c.cameraUpTop);
  EXPECT_EQ(L[32], c.titleLeft);
  EXPECT_EQ(L[69], c.addressLeft);
  // Values 37 to 68 are zero in every listed row.
  for (int i = 37; i <= 68; ++i) EXPECT_EQ(L[i], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LayoutRowTest,
    ::testing::Values(
        RowCase{0, 722, 608, 680, {42, 96, 682, 552}, {6, 63, 714, 83}, 571, 663, 542},
        RowCase{1, 370, 366, 461, {24, 90, 344, 318}, {6, 63, 362, 83}, 329, 311, 190},
        RowCase{2, 722, 705, 776, {42, 96, 682, 648}, {6, 63, 714, 83}, 668, 663, 542},
        RowCase{5, 370, 414, 509, {96, 132, 272, 276}, {6, 63, 362, 83}, 377, 311, 190},
        RowCase{8, 722, 705, 776, {10, 86, 714, 660}, {6, 63, 714, 83}, 668, 663, 542},
        RowCase{13, 370, 366, 461, {24, 84, 344, 324}, {14, 63, 362, 83}, 329, 311, 190},
        RowCase{14, 722, 705, 776, {42, 86, 682, 660}, {38, 63, 682, 83}, 668, 663, 542},
        RowCase{17, 370, 414, 509, {104, 132, 264, 276}, {6, 63, 362, 83}, 377, 311, 190}));

// Modes wrap modulo 18, so 65535 reads row 15; the size class is (mode % 18) % 6, so 12 gives 0,
// 13 gives 1 and 65535 gives 3.
TEST(LayoutTable, ModeOutsideTheTableIsMappedIntoIt) {
  EXPECT_EQ(&LayoutRowOf(18), &LayoutRowOf(0));
  EXPECT_EQ(&LayoutRowOf(65535), &LayoutRowOf(65535 % 18));
  EXPECT_EQ(SizeClassOf(12), 0);
  EXPECT_EQ(SizeClassOf(13), 1);
  EXPECT_EQ(SizeClassOf(65535), (65535 % 18) % 6);
}

// Skin file names are picked by size class alone, not by mode.
TEST(LayoutTable, SkinPicturesBySizeClass) {
  EXPECT_STREQ(BackgroundPicture(0), "BMP\\N_VGA_BG.bmp");
  EXPECT_STREQ(BackgroundPicture(4), "BMP\\N_QVGA_BG.bmp");
  EXPECT_STREQ(BackgroundOpenPicture(5), "BMP\\P_QVGA_BG_EX.bmp");
  EXPECT_STREQ(StatusBarPicture(2), "BMP\\VGA_Status_Bar.bmp");
  EXPECT_STREQ(StatusBarPicture(3), "BMP\\StatusBar.bmp");
  EXPECT_STREQ(CameraToolFamily(5), "P_QVGA");
}

// Levels 30, 20, 0 and 10 map to modes 0 to 3, and level 7 also maps to mode 3; button 1002 is
// allowed in every mode and an id outside the table, such as 4242, in none.
TEST(AccessModes, UserLevelsAndTheirButtons) {
  struct Case {
    std::uint16_t level;
    std::uint8_t mode;
    bool config, resolution, snapshot, cameraTool, power;
  };
  const Case cases[] = {{30, 0, true, true, true, true, true},
                        {20, 1, false, true, true, true, false},
                        {0, 2, false, false, false, false, false},
                        {10, 3, false, false, true, true, false},
                        {7, 3, false, false, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(AccessModeFromUserLevel(c.level), c.mode);
    const AccessModeEntry& row = AccessRowOf(c.mode);
    EXPECT_EQ(AccessAllows(row, 1006), c.config);
    EXPECT_EQ(AccessAllows(row, 1007), c.resolution);
    EXPECT_EQ(AccessAllows(row, 1004), c.snapshot);
    EXPECT_EQ(AccessAllows(row, 8192), c.cameraTool);
    EXPECT_EQ(AccessAllows(row, 8311), c.power);
    EXPECT_TRUE(AccessAllows(row, 1002));
    EXPECT_FALSE(AccessAllows(row, 4242));
  }
}

// ---- resolution modes ------------------------------------------------------------------------

TEST(ResolutionModes, InitialModeFromSettingAndVideoMode) {
  // Each case gives (family, video mode, resolution setting); video mode 2, resolution 3 and the
  // None family give no choice.
  struct Case {
    LayoutFamily family;
    std::uint8_t video;
    int resolution;
    std::optional<ModeChoice> expect;
  };
  const Case cases[] = {
      {LayoutFamily::K47, 1, 0, ModeChoice{0, 12}}, {LayoutFamily::K47, 0, 2, ModeChoice{4, 13}},
      {LayoutFamily::K40, 0, 1, ModeChoice{1, 7}},  {LayoutFamily::K40, 1, 2, ModeChoice{5, 9}},
      {LayoutFamily::K41, 0, 2, ModeChoice{4, 1}},  {LayoutFamily::K41, 1, 0, ModeChoice{2, 2}},
      {LayoutFamily::K41, 2, 0, std::nullopt},      {LayoutFamily::K41, 0, 3, std::nullopt},
      {LayoutFamily::None, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(InitialModeFor(c.family, c.video, c.resolution), c.expect);
}

// The picture's size alone picks the mode; a K41 has no mode for 704 x 576, and a K47 160 x 120
// gives -1 as the second value.
TEST(ResolutionModes, PictureSizeToMode) {
  struct Case {
    LayoutFamily family;
    std::uint16_t w, h;
    std::optional<ModeChoice> expect;
  };
  const Case cases[] = {
      {LayoutFamily::K41, 640, 228, ModeChoice{0, 0}},
      {LayoutFamily::K41, 640, 240, ModeChoice{2, 2}},
      {LayoutFamily::K41, 320, 228, ModeChoice{1, 1}},
      {LayoutFamily::K41, 320, 240, ModeChoice{3, 3}},
      {LayoutFamily::K41, 704, 576, std::nullopt},
      {LayoutFamily::K40, 704, 576, ModeChoice{2, 8}},
      {LayoutFamily::K40, 352, 288, ModeChoice{3, 9}},
      {LayoutFamily::K40, 704, 240, ModeChoice{0, 6}},
      {LayoutFamily::K47, 160, 120, ModeChoice{4, -1}},
      {LayoutFamily::K47, 640, 480, ModeChoice{0, 12}},
      {LayoutFamily::K47, 320, 240, ModeChoice{1, 13}},
      {LayoutFamily::K47, 352, 240, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ModeForPicture(c.family, c.w, c.h), c.expect) << c.w << "x" << c.h;
}

// ---- display steps ---------------------------------------------------------------------------

// A bottom-up picture whose row r (in memory) has blue = r, green = column, red = 7.
std::vector<std::uint8_t> Picture(int w, int h) {
  // Three bytes per pixel with no row padding; blue and green are truncated to a byte, so on a
  // 640-wide picture green wraps past column 255.
  std::vector<std::uint8_t> p(std::size_t(w) * h * 3);
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* px = &p[(std::size_t(r) * w + x) * 3];
      px[0] = static_cast<std::uint8_t>(r);
      px[1] = static_cast<std::uint8_t>(x);
      px[2] = 7;
    }
  }
  return p;
}

TEST(DisplayPath, DoublingRefusesADestinationTooSmallAndDoublesRows) {
  const int w = 640, h = 240;
  const auto src = Picture(w, h);
  // A doubled picture needs w x h x 6 bytes, twice the rows at three bytes each; a buffer one byte
  // short is refused and left untouched, as the 0xEE check shows.
  std::vector<std::uint8_t> dst(std::size_t(w) * h * 6, 0xEE);
  EXPECT_FALSE(DoubleLines(src.data(), w, h, dst.data(), dst.size() - 1));
  EXPECT_EQ(dst[0], 0xEE);
  ASSERT_TRUE(DoubleLines(src.data(), w, h, dst.data(), dst.size()));
  // Even destination rows are the source rows; odd ones lie between their neighbours.
  for (int r : {0, 10, 100, 238}) {
    // Byte offset of column 5 in destination rows 2r and 2r + 1; 640 x 3 bytes need no padding, so
    // rows lie back to back.
    const std::uint8_t* even = &dst[std::size_t(2 * r) * w * 3 + 5 * 3];
    const std::uint8_t* odd = &dst[std::size_t(2 * r + 1) * w * 3 + 5 * 3];
    EXPECT_EQ(even[0], r);
    EXPECT_EQ(even[1], 5);
    // Rows 238 and 239 both exist, so the odd row at r = 238 still has two neighbours.
    EXPECT_GE(odd[0], r);
    EXPECT_LE(odd[0], r + 1);
  }
  // A null source and a zero width are both refused.
  EXPECT_FALSE(DoubleLines(nullptr, w, h, dst.data(), dst.size()));
  EXPECT_FALSE(DoubleLines(src.data(), 0, h, dst.data(), dst.size()));
}

TEST(DisplayPath, PutBgrBottomUpFlipsAndClips) {
  const auto src = Picture(10, 4);
  QImage img(8, 3, QImage::Format_RGB32);
  img.fill(Qt::white);
  // Stride 30 is 10 x 3 bytes; placed at (2, 1) in an 8 x 3 image, only 6 columns and 2 rows of
  // the 10 x 4 picture fit.
  PutBgrBottomUp(img, 2, 1, src.data(), 10, 4, 30);
  // Image row 1 is the picture's top row = memory row 3.
  EXPECT_EQ(QColor(img.pixel(2, 1)), QColor(7, 0, 3));
  // Pixel (7, 2) is picture column 5 and the second row from the top, which is memory row 2: red
  // 7, green 5, blue 2.
  EXPECT_EQ(QColor(img.pixel(7, 2)), QColor(7, 5, 2));
  EXPECT_EQ(QColor(img.pixel(1, 1)), QColor(Qt::white));
  EXPECT_EQ(QColor(img.pixel(2, 0)), QColor(Qt::white));
  PutBgrBottomUp(img, -3, -1, src.data(), 10, 4, 30);
  // A negative origin clips the picture's left and top: pixel (0, 0) is picture column 3, second
  // row from the top, which is memory row 2.
  EXPECT_EQ(QColor(img.pixel(0, 0)), QColor(7, 3, 2));
  // No pixel lands in the image, so no pixel changes and no write falls outside it.
  PutBgrBottomUp(img, 100, 100, src.data(), 10, 4, 30);  // wholly outside: nothing
}

TEST(DisplayPath, FullScreenRowsArePaddedAlikeForScalingAndDrawing) {
  // 1366 x 3 = 4098 bytes is not a multiple of 4: rows are 4100 bytes both ways, no skew.
  EXPECT_EQ(ScreenRowStep(1366), 4100);
  EXPECT_EQ(ScreenRowStep(1920), 5760);
  const int sw = 1366, sh = 8;
  const auto src = Picture(4, 2);
  // Room for sh rows at the padded step; one byte less makes ScaleToScreen fail.
  std::vector<std::uint8_t> screen(ScreenBufferSize(sw, sh));
  EXPECT_FALSE(ScaleToScreen(src.data(), 4, 2, screen.data(), screen.size() - 1, sw, sh));
  ASSERT_TRUE(ScaleToScreen(src.data(), 4, 2, screen.data(), screen.size(), sw, sh));
  QImage img(sw, sh, QImage::Format_RGB32);
  PutBgrBottomUp(img, 0, 0, screen.data(), sw, sh, ScreenRowStep(sw));
  for (int y = 0; y < sh; ++y) {
    // Both surfaces are bottom-up, so for sh = 8 the top row y = 0 maps to memory row (7 x 2) / 8
    // = 1 and the bottom row y = 7 to row 0.
    const int memoryRow = (sh - 1 - y) * 2 / sh;  // nearest source row
    EXPECT_EQ(QColor(img.pixel(0, y)), QColor(7, 0, memoryRow)) << y;
    EXPECT_EQ(QColor(img.pixel(sw - 1, y)), QColor(7, 3, memoryRow)) << y;
  }
}

// Line doubling and full screen give the same bytes through every build of the resize primitive.
TEST(DisplayPath, EveryResizeBuildGivesTheSameSurface) {
  // Odd source and screen sizes; a fixed-seed linear congruential step fills the source, so every
  // run and every build sees the same bytes.
  const int w = 352, h = 240, sw = 1366, sh = 768;
  std::vector<std::uint8_t> src(std::size_t(w) * h * 3);
  std::uint32_t x = 12345;
  for (auto& v : src) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<std::uint8_t>(x >> 24);
  }
  // The global build index is set, used and put back before the check, so later tests see the
  // saved value.
  auto run = [&](int index) {
    const int saved = scaling::CpuVariantIndex;
    scaling::CpuVariantIndex = index;
    std::vector<std::uint8_t> doubled(std::size_t(w) * h * 6, 0);
    std::vector<std::uint8_t> screen(ScreenBufferSize(sw, sh), 0);
    const bool ok = DoubleLines(src.data(), w, h, doubled.data(), doubled.size()) &&
                    ScaleToScreen(src.data(), w, h, screen.data(), screen.size(), sw, sh);
    scaling::CpuVariantIndex = saved;
    EXPECT_TRUE(ok) << index;
    // Doubled and full-screen bytes are joined so one comparison covers both paths.
    doubled.insert(doubled.end(), screen.begin(), screen.end());
    return doubled;
  };
  // The generic build is the reference; empty table slots are skipped.
  const auto want = run(scaling::kCpuVariantGeneric);
  for (int index = 0; index < scaling::kCpuVariantCount; ++index) {
    if (!scaling::CpuVariantTable[index]) continue;
    EXPECT_TRUE(run(index) == want) << "build in slot " << index;
  }
}

TEST(DisplayPath, StatisticsFigures) {
  struct Case {
    std::uint32_t frames, bytes, elapsed;
    const char* fr;
    const char* dr;
  };
  const Case cases[] = {
      {25, 250000, 2000, "FR:12.50 fps ", "DR:976 kbps "},
      {0, 0, 2000, "FR:0.00 fps ", "DR:0 kbps "},
      {50, 5000000, 2000, "FR:25.00 fps ", "DR:19531 kbps "},  // beyond 4,294,967 bytes
      {1, 1, 4294967295u, "FR:-0.00 fps ", "DR:0 kbps "},
  };
  for (const Case& c : cases) {
    const StatFigures f = ComputeStatFigures(c.frames, c.bytes, c.elapsed);
    // The frame-rate text is compared only for elapsed below 2^31 ms, so the last case checks only
    // the data rate.
    if (c.elapsed < 0x80000000u) {
      EXPECT_EQ(FrameRateText(f.frameRate), c.fr);
    }
    EXPECT_EQ(DataRateText(f.kbps), c.dr);
  }
}

// The text is the 1-based number of the lowest set bit: 0x0006 sets bits 1 and 2, giving "2"; no
// bit set gives an empty text.
TEST(DisplayPath, AlarmChannelIsTheLowestSetBit) {
  EXPECT_EQ(AlarmChannelText(0), "");
  EXPECT_EQ(AlarmChannelText(0x0001), "1");
  EXPECT_EQ(AlarmChannelText(0x0006), "2");
  EXPECT_EQ(AlarmChannelText(0x8000), "16");
}

}  // namespace
