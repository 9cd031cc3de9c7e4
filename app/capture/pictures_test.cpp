/*
 * Checks how screenshot files are listed, how they are turned back into pixels and which of them
 * are refused. Inputs are built as byte vectors in memory, and those meant for listScreenshots or
 * loadShotPicture are first written to a temporary folder. Pictures are mostly checked by sampling
 * single pixels with pixel(), so the inputs put a distinct value where a wrong offset, palette or
 * row order would show. The refusal tables compare whole messages, so a change of wording in the
 * readers has to be made here too.
 */
#include "app/capture/pictures.hpp"

#include <array>
#include <filesystem>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/capture/capture.hpp"
#include "app/capture/gif_testing.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

using Clock = std::chrono::system_clock;

// Pixels lie row by row, four bytes each, so (0, 1) of a picture 4 wide starts at byte 16. Nothing
// is range checked: x and y must lie inside the picture.
std::array<u8, 4> pixel(const imaging::Picture& p, int x, int y) {
  const u8* q = &p.pixels[(static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)) * 4];
  return {q[0], q[1], q[2], q[3]};
}

// Fixes both times to a whole second, so the order of a listing does not depend on how fast the
// test ran.
void setTime(const std::string& path, std::time_t t) {
  const timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> names(const std::vector<screenshotFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.Name + (f.Ext.empty() ? "" : " (" + f.Ext + ")"));
  return out;
}

TEST(ListScreenshots, RegularPictureFilesOnly) {
  test::TempDir dir("shots");
  setTime(dir.Write("a.PNG", std::string_view("png")), 1000);
  (void)dir.Write("b.txt", std::string_view("text"));
  std::filesystem::create_directory(dir.Path() + "/c.png");
  setTime(dir.Write("d.hires.scr", std::string_view("hires")), 2000);
  // The link points at a regular picture with a known extension; it is left out only because the
  // listing looks at the link itself and not at its target.
  std::filesystem::create_symlink(dir.Path() + "/a.PNG", dir.Path() + "/e.png");
  const auto files = listScreenshots(dir.Path());
  EXPECT_EQ(names(files), (std::vector<std::string>{"d.hires.scr (hires.scr)", "a.PNG (png)"}));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].Path, dir.Path() + "/d.hires.scr");
  EXPECT_EQ(files[0].Size, 5);
  EXPECT_EQ(files[0].When, Clock::from_time_t(2000));
  EXPECT_EQ(files[0].Machine, "");
}

TEST(ListScreenshots, NamedTimesComeBeforeFileTimes) {
  test::TempDir dir("shots");
  const Clock::time_point stamp = Clock::from_time_t(1500000000);
  // Both names carry the same time, so the name breaks the tie and puts Abc before Zed.
  const std::string same1 = screenshotName("Zed", stamp, "png"), same2 = screenshotName("Abc", stamp, "scr");
  (void)dir.Write(same2, std::string_view("x"));
  (void)dir.Write(same1, std::string_view("x"));
  // Copied just now, but named for a time long ago.
  const std::string old = screenshotName("Old", Clock::from_time_t(1000000000), "gif");
  (void)dir.Write(old, std::string_view("x"));
  // This time lies between the two named ones, so the plain file must land between them:
  // 1500000000, 1200000000, 1000000000.
  setTime(dir.Write("plain.png", std::string_view("x")), 1200000000);
  const auto files = listScreenshots(dir.Path());
  std::vector<std::string> want{same2 + " (scr)", same1 + " (png)", "plain.png (png)", old + " (gif)"};
  EXPECT_EQ(names(files), want);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].Machine, "Abc");
  EXPECT_EQ(files[0].When, stamp);
  EXPECT_TRUE(listScreenshots(dir.Path() + "/missing").empty());
}

// A Timex screen of 12,288 bytes whose second half holds `distinct` values.
std::vector<u8> timexScreen(int distinct) {
  std::vector<u8> b(12288, 0);
  // With 48 the values run from 0 to 47 and start again, and 6144 bytes are enough for each to
  // occur. distinct must be 1 to 256, or the remainder is undefined or does not fit a byte.
  for (int i = 0; i < 6144; i++) b[6144 + static_cast<size_t>(i)] = static_cast<u8>(i % distinct);
  return b;
}

TEST(LoadShotPicture, StillPicturesBySizeAndExtension) {
  test::TempDir dir("pictures");
  std::vector<u8> hires(12289, 0);
  hires[0] = 0xFF;      // the first eight pixels set
  hires[12288] = 0x38;  // ink 7
  // 512 bytes of palette, two for each of 256 entries, then 256 x 192 = 49152 bytes of pixels.
  std::vector<u8> nxi(49664, 0);
  nxi[2 * 5] = 0b00011100;  // palette entry 5: green 7
  nxi[512] = 5;             // pixel (0, 0)
  // With no palette the file is just the 49152 pixel bytes. 0xE3 is 11100011 in binary: red 7,
  // green 0, blue 3, each full or absent, hence the magenta expected below.
  std::vector<u8> plain(49152, 0xE3);
  std::vector<u8> scr(6912, 0);
  scr[6144] = 0x0A;  // cell 0: paper blue, ink red
  struct Case {
    const char* name;
    std::vector<u8> bytes;
    int w, h;
    int x, y;
    std::array<u8, 4> want;
  };
  // The name is also the file name, and its extension picks the reader. For a plain .scr of 12288
  // bytes the content decides: 49 values in the second half mean 512 pixels across, 48 mean 256.
  const Case cases[] = {
      {"screen.scr", scr, 256, 192, 0, 0, {0, 0, 200, 255}},
      {"49 values.scr", timexScreen(49), 512, 192, 0, 0, {255, 255, 255, 255}},
      {"48 values.scr", timexScreen(48), 256, 192, 0, 0, {0, 0, 0, 255}},
      {"ink.hires.scr", hires, 512, 192, 7, 0, {255, 255, 255, 255}},
      {"paper.hires.scr", hires, 512, 192, 8, 0, {0, 0, 0, 255}},
      {"x.HICOL.SCR", timexScreen(48), 256, 192, 0, 0, {0, 0, 0, 255}},
      {"own palette.nxi", nxi, 256, 192, 0, 0, {0, 255, 0, 255}},
      {"default palette.nxi", plain, 256, 192, 10, 10, {255, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    auto pic = loadShotPicture(dir.Write(c.name, c.bytes), false);
    ASSERT_TRUE(pic.has_value()) << c.name << ": " << pic.error().Message();
    ASSERT_EQ(pic->Frames.size(), 1u) << c.name;
    EXPECT_EQ(pic->Delays, std::vector<int>{0}) << c.name;
    EXPECT_EQ(pic->Frames[0].width, c.w) << c.name;
    EXPECT_EQ(pic->Frames[0].height, c.h) << c.name;
    EXPECT_EQ(pixel(pic->Frames[0], c.x, c.y), c.want) << c.name;
  }
}

TEST(LoadShotPicture, PNGComesBackAsWritten) {
  test::TempDir dir("pictures");
  RGBAImage src(3, 2);
  // The last pixel of the picture, with an alpha of 40: the bytes only match if no row is lost and
  // the colours are not multiplied by the alpha on the way.
  src.Set(2, 1, {10, 20, 30, 40});
  auto png = shotPNG(src);
  ASSERT_TRUE(png.has_value());
  auto pic = loadShotPicture(dir.Write("p.png", *png), true);
  ASSERT_TRUE(pic.has_value()) << pic.error().Message();
  EXPECT_EQ(pic->Frames[0].pixels, src.pixels);
}

TEST(LoadShotPicture, Refusals) {
  test::TempDir dir("pictures");
  struct Case {
    const char* name;
    size_t size;
    std::string want;
  };
  const Case cases[] = {
      {"x.bmp", 10, "not a picture Tarvo knows"},
      {"noext", 10, "not a picture Tarvo knows"},
      {"short.scr", 100, "a screen is 6912 or 12288 bytes; this is 100"},
      {"short.hicol.scr", 5, "a Timex screen is 12288 bytes; this is 5"},
      {"long.hires.scr", 12290, "a Timex screen is 12288 bytes; this is 12290"},
      {"odd.nxi", 50000, "a Next bitmap this size (50000 bytes) is not one Tarvo knows"},
  };
  for (const Case& c : cases) {
    auto pic = loadShotPicture(dir.Write(c.name, std::vector<u8>(c.size, 0)), false);
    ASSERT_FALSE(pic.has_value()) << c.name;
    EXPECT_EQ(pic.error().Message(), c.want) << c.name;
  }
  EXPECT_FALSE(loadShotPicture(dir.Path() + "/missing.png", false).has_value());
}

constexpr u32 kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

TEST(DecodeShotGIF, ImagesDrawnOverTheLastWithoutDisposal) {
  // 4 x 4: red all over, then green in the bottom right 2 x 2 corner with one
  // transparent pixel, then a blue pixel at (0, 0).
  const std::vector<u32> colours{kRed, kGreen, kBlue, kWhite};
  // Each image gives left, top, width, height, colour indices, delay and transparent index. The
  // second one's index 3 falls on canvas pixel (3, 3) and is transparent, so the white it stands
  // for must not appear.
  const std::vector<u8> gif = test::makeGIF(4, 4, colours,
                                            {{0, 0, 4, 4, std::vector<u8>(16, 0), 10, NO_TRANSPARENT_COLOR},
                                             {2, 2, 2, 2, {1, 1, 1, 3}, 20, 3},
                                             {0, 0, 1, 1, {2}, 30, NO_TRANSPARENT_COLOR}});
  auto all = decodeShotGIF(gif, false);
  ASSERT_TRUE(all.has_value()) << all.error().Message();
  ASSERT_EQ(all->Frames.size(), 3u);
  EXPECT_EQ(all->Delays, (std::vector<int>{10, 20, 30}));
  struct Sample {
    size_t frame;
    int x, y;
    std::array<u8, 4> want;
  };
  const Sample samples[] = {
      {0, 3, 3, {255, 0, 0, 255}}, {1, 2, 2, {0, 255, 0, 255}}, {1, 3, 3, {255, 0, 0, 255}},
      {1, 1, 1, {255, 0, 0, 255}}, {1, 0, 0, {255, 0, 0, 255}}, {2, 0, 0, {0, 0, 255, 255}},
      {2, 3, 2, {0, 255, 0, 255}},
  };
  for (const Sample& s : samples) {
    EXPECT_EQ(pixel(all->Frames[s.frame], s.x, s.y), s.want) << "frame " << s.frame << " at " << s.x << "," << s.y;
  }

  auto first = decodeShotGIF(gif, true);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->Frames.size(), 1u);
  EXPECT_EQ(first->Delays, std::vector<int>{0});
  EXPECT_EQ(first->Frames[0].width, 4);
}

TEST(DecodeShotGIF, FirstImageAloneAtItsOwnSizeAndTransparency) {
  const std::vector<u8> gif = test::makeGIF(8, 8, {kRed, kGreen}, {{3, 3, 2, 1, {0, 1}, 5, 1}});
  auto first = decodeShotGIF(gif, true);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Frames[0].width, 2);
  EXPECT_EQ(first->Frames[0].height, 1);
  EXPECT_EQ(pixel(first->Frames[0], 0, 0), (std::array<u8, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(first->Frames[0], 1, 0), (std::array<u8, 4>{0, 0, 0, 0}));
  auto all = decodeShotGIF(gif, false);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(pixel(all->Frames[0], 0, 0), (std::array<u8, 4>{0, 0, 0, 0})) << "the canvas starts transparent";
  EXPECT_EQ(pixel(all->Frames[0], 3, 3), (std::array<u8, 4>{255, 0, 0, 255}));
}

TEST(DecodeShotGIF, InterlacedRowsLandInPlace) {
  std::vector<u8> rows(10);
  // The file stores the ten rows in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9. Neighbouring rows
  // differ in colour, so a row left where it was stored is noticed: red row 8 comes second and
  // would cover row 1, which must be green.
  for (int y = 0; y < 10; y++) rows[static_cast<size_t>(y)] = static_cast<u8>(y % 4);
  const std::vector<u8> gif =
      test::makeGIF(1, 10, {kRed, kGreen, kBlue, kWhite}, {{0, 0, 1, 10, rows, 0, NO_TRANSPARENT_COLOR, true}});
  auto pic = decodeShotGIF(gif, false);
  ASSERT_TRUE(pic.has_value());
  const std::array<std::array<u8, 4>, 4> colours{
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}};
  for (int y = 0; y < 10; y++) EXPECT_EQ(pixel(pic->Frames[0], 0, y), colours[static_cast<size_t>(y % 4)]) << y;
}

// A GIF of a screen and one image of the given sizes, its pixels a few bytes
// of codes: what a small hostile file can declare.
std::vector<u8> declaredGIF(u16 sw, u16 sh, u16 iw, u16 ih) {
  std::vector<u8> b{'G', 'I', 'F', '8', '9', 'a'};
  auto le = [&b](u16 v) { b.insert(b.end(), {static_cast<u8>(v), static_cast<u8>(v >> 8)}); };
  le(sw), le(sh);
  b.insert(b.end(), {0x80, 0, 0, 255, 0, 0, 0, 0, 0});  // a global table of two colours
  b.push_back(0x2C);
  le(0), le(0), le(iw), le(ih);
  // Code size 2, then a block of two bytes. Read from the low bit in threes, 0x44 and 0x01 are the
  // codes 4, 0 and 5: clear, one pixel of colour 0, end. So the data holds one pixel whatever iw
  // and ih claim.
  b.insert(b.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return b;
}

TEST(DecodeShotGIF, Refusals) {
  struct Case {
    const char* name;
    std::vector<u8> gif;
    bool firstOnly;
    size_t limit;
    std::string want;
  };
  // The two huge cases keep the other size at 1 x 1, so each reaches its own check: the screen
  // when all frames are read, the image when only the first is. For the copies, a frame of 16384
  // bytes is held against 102400 / (frames + 1), which is 17066 at five frames and 14628 at six.
  const Case cases[] = {
      {"no images", test::makeGIF(4, 4, {kRed}, {}), false, kMaxPictureBytes, "the GIF has no frames"},
      {"no images, first only", test::makeGIF(4, 4, {kRed}, {}), true, kMaxPictureBytes, "the GIF has no frames"},
      {"a screen of 65535 x 65535", declaredGIF(65535, 65535, 1, 1), false, kMaxPictureBytes,
       "the picture is too big to show (65535x65535, 1 frame)"},
      {"an image of 65535 x 65535 read alone", declaredGIF(1, 1, 65535, 65535), true, kMaxPictureBytes,
       "the picture is too big to show (65535x65535, 1 frame)"},
      // 16 KiB a frame: the canvas and five copies fit in 100 KiB, a sixth does not.
      {"canvas copies past the limit", test::makeGIF(64, 64, {kRed}, std::vector<test::GIFImage>(8)), false, 100 << 10,
       "the picture is too big to show (64x64, 6 frames)"},
      {"not a GIF", std::vector<u8>(32, 'x'), false, kMaxPictureBytes, "gif: Data is not in GIF format"},
  };
  for (const Case& c : cases) {
    auto pic = decodeShotGIF(c.gif, c.firstOnly, c.limit);
    ASSERT_FALSE(pic.has_value()) << c.name;
    EXPECT_EQ(pic.error().Message(), c.want) << c.name;
  }
}

// The CRC-32 that PNG chunks carry.
u32 crc32Of(const std::vector<u8>& bytes) {
  u32 c = 0xFFFFFFFF;
  for (u8 b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

// A PNG of a header, one empty data chunk and the end chunk.
std::vector<u8> pngHeaderOnly(u32 w, u32 h) {
  std::vector<u8> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length counts the data alone, while the checksum covers type and data. Both are written
  // high byte first, the reverse of declaredGIF.
  auto chunk = [&out](const char* type, std::vector<u8> data) {
    const u32 n = static_cast<u32>(data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(n >> s));
    std::vector<u8> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const u32 crc = crc32Of(body);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(crc >> s));
  };
  std::vector<u8> ihdr;
  for (u32 v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<u8>(v >> s));
  }
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
  chunk("IHDR", ihdr);
  chunk("IDAT", {});
  chunk("IEND", {});
  return out;
}

TEST(DecodePNG, AHugeHeaderIsRefusedBeforeThePixels) {
  // The pixels would need 100000 x 100000 x 4 = 40,000,000,000 bytes. The data chunk is empty, so
  // a reader that went on to the pixels could not give this message; it shows that the header was
  // enough.
  auto pic = decodePNG(pngHeaderOnly(100000, 100000));
  ASSERT_FALSE(pic.has_value());
  EXPECT_EQ(pic.error().Message(), "the picture is too big to show (100000x100000, 1 frame)");
}

}  // namespace
}  // namespace tarvo
