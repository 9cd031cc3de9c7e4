// The stop animation's pictures and the geometry of its frames.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/deck/stomp.hpp"

namespace tarvo {
namespace {

// The sizes of the carried and drawn pictures, as the textures would give them.
stompSizes carriedSizes() {
  // The flat sizes keep their defaults, so hasFlat is false and frames use the squashed icon
  // unless a test sets it.
  const stompImages im = embeddedStompImages();
  stompSizes s;
  s.iconW = im.icon.width, s.iconH = im.icon.height;
  s.bootW = im.boot.width, s.bootH = im.boot.height;
  s.legW = im.leg.width, s.legH = im.leg.height;
  s.binW = im.bin.width, s.binH = im.bin.height;
  s.topW = im.groundTop.width, s.topH = im.groundTop.height;
  s.groundW = im.ground.width, s.groundH = im.ground.height;
  s.surface = firstRowWithAPixel(im.groundTop);
  s.legMid2 = joinMid2(im.boot);
  return s;
}

// Keeps the drawing order, which the leg and ground tests rely on, and drops the outline's
// thickness.
std::vector<stompRect> piecesOf(const stompFrame& f, stompPiece p) {
  std::vector<stompRect> out;
  for (const stompDraw& d : f.draws)
    if (d.piece == p) out.push_back(d.to);
  return out;
}

TEST(StompPictures, TheCarriedFolderGivesBootAndLegTheRestIsDrawn) {
  const stompImages im = embeddedStompImages();
  EXPECT_EQ(im.boot.width, 25);
  EXPECT_EQ(im.boot.height, 24);
  // Twice the middle of the top row, so 12 means column 6, well left of the middle of a boot 25
  // wide.
  EXPECT_EQ(joinMid2(im.boot), 12);
  EXPECT_EQ(im.leg.width, 8);
  EXPECT_EQ(im.leg.height, 8);
  EXPECT_EQ(im.icon.width, 23);
  EXPECT_EQ(im.icon.height, 15);
  EXPECT_EQ(im.bin.width, 16);
  EXPECT_FALSE(im.flat.has_value());
  EXPECT_EQ(firstRowWithAPixel(im.groundTop), 9);
}

TEST(StompPictures, EmptyFolderGivesEveryDrawnPicture) {
  const stompImages im = loadStompImages(emptyFS());
  EXPECT_EQ(im.boot.width, 24);
  EXPECT_EQ(im.boot.height, 16);
  EXPECT_EQ(joinMid2(im.boot), 7 + 16 + 1);  // the shaft's first row
  EXPECT_EQ(im.leg.width, 10);
  EXPECT_FALSE(im.flat.has_value());
  // The drawn machine: black body, red badge, grey keys, a green stripe.
  const auto px = [&](int x, int y) {
    const u8* p = &im.icon.pixels[size_t((y * im.icon.width + x) * 4)];
    return RGBA{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 0), (RGBA{0, 0, 0, 255}));
  EXPECT_EQ(px(2, 1), (RGBA{200, 0, 0, 255}));
  EXPECT_EQ(px(1, 5), (RGBA{200, 200, 200, 255}));
  // The gap between the first key, on columns 1 and 2, and the next one, which starts at column 4.
  EXPECT_EQ(px(3, 5), (RGBA{0, 0, 0, 255}));
  // The stripe moves one column left per row, from 22 at row 10 to 18 at row 14. Both ends are
  // checked.
  EXPECT_EQ(px(22, 10), (RGBA{0, 255, 0, 255}));
  EXPECT_EQ(px(18, 14), (RGBA{0, 255, 0, 255}));
  // The bin's handle: ink on its top row, transparent around it.
  const auto binA = [&](int x, int y) { return im.bin.pixels[size_t((y * 16 + x) * 4 + 3)]; };
  EXPECT_EQ(binA(0, 0), 0);
  EXPECT_EQ(binA(7, 0), 255);
  // The surface tile is transparent above its surface row.
  EXPECT_EQ(im.groundTop.pixels[3], 0);
  // Index 3 is the alpha of the top-left pixel. The body tile is opaque from its first row, unlike
  // the surface tile.
  EXPECT_EQ(im.ground.pixels[3], 255);
}

TEST(StompPictures, RowAndJoinOfEmptyPictures) {
  RGBAImage empty(5, 4);
  EXPECT_EQ(firstRowWithAPixel(empty), 0);
  EXPECT_EQ(joinMid2(empty), 5);
  // Only columns 3 and 4 of rows 2 and 3 exist in a 5 by 4 picture. An alpha of 1 is enough to
  // count as a pixel.
  paint(empty, 3, 2, 9, 9, {1, 1, 1, 1});  // clipped to the picture
  EXPECT_EQ(firstRowWithAPixel(empty), 2);
  EXPECT_EQ(joinMid2(empty), 3 + 4 + 1);
}

// Expected numbers by hand: factor 600 / 4 / 23 = 6, stack height (15 + 16 - 2) * 6 = 174, icon
// top 300 - 87 = 213, icon base 303, bin top 303 - 12 = 291. With boot at 0 the sole is at the top
// edge, so the icon keeps its full height of 90.
TEST(StompFrame, AtRestOnAn800x600Window) {
  stompPose p;
  p.ground = 1, p.shade = 1;
  const stompFrame f = stompFrameAt(p, {0, 0, 800, 600}, carriedSizes());
  EXPECT_EQ(f.m, 6);
  EXPECT_EQ(f.shadeAlpha, 170);
  EXPECT_EQ(f.clip, (stompRect{0, 0, 800, 600}));
  EXPECT_EQ(piecesOf(f, stompPiece::icon), (std::vector<stompRect>{{331, 213, 138, 90}}));
  EXPECT_EQ(piecesOf(f, stompPiece::bin), (std::vector<stompRect>{{352, 291, 96, 96}}));
  // The outline lies 6 / 3 = 2 pixels outside the icon on each side, so it is 4 larger both ways.
  EXPECT_EQ(piecesOf(f, stompPiece::outline), (std::vector<stompRect>{{329, 211, 142, 94}}));
  EXPECT_EQ(
      f.draws[size_t(std::ranges::find(f.draws, stompPiece::outline, &stompDraw::piece) - f.draws.begin())].thickness,
      2);
  const auto tops = piecesOf(f, stompPiece::groundTop);
  ASSERT_EQ(tops.size(), 9u);
  // Columns start from the middle one at 352 and step left by 96 until they cover the edge, at
  // -32. The ninth begins at 736 and passes the right edge.
  for (size_t i = 0; i < tops.size(); i++) EXPECT_EQ(tops[i], (stompRect{-32 + 96 * int(i), 333, 96, 96}));
  EXPECT_EQ(333 + 9 * 6, 291 + 96);  // the surface row meets the bin's bottom
  // The body tiles fill each column down to the bottom edge.
  const auto body = piecesOf(f, stompPiece::ground);
  // Body tiles start at 429 and 525; the next would start at 621, below the area.
  EXPECT_EQ(body.size(), 9u * 2);
  EXPECT_EQ(body[0], (stompRect{-32, 429, 96, 96}));
}

// The flattened height is a fifth of 90, so 18, which puts the sole at 303 - 18 = 285 and the
// boot's top at 285 - 144 = 141. The leg pieces are listed from the boot upward, the last one
// wholly above the window.
TEST(StompFrame, TheBootDownFlattensTheMachine) {
  stompPose p;
  p.ground = 1, p.shade = 1, p.boot = 1, p.flat = true;
  const stompFrame f = stompFrameAt(p, {0, 0, 800, 600}, carriedSizes());
  EXPECT_EQ(piecesOf(f, stompPiece::boot), (std::vector<stompRect>{{325, 141, 150, 144}}));
  EXPECT_EQ(piecesOf(f, stompPiece::leg),
            (std::vector<stompRect>{{337, 93, 48, 48}, {337, 45, 48, 48}, {337, -3, 48, 48}, {337, -51, 48, 48}}));
  EXPECT_EQ(piecesOf(f, stompPiece::icon), (std::vector<stompRect>{{331, 303 - 18, 138, 18}}));
  EXPECT_TRUE(piecesOf(f, stompPiece::outline).empty());
}

// At time 0 the sink is 600 - 213 = 387, so the icon starts at 600, the bin at 678 and the ground
// at 720. The sole is at 0, with the boot above it.
TEST(StompFrame, NothingOfTheStackShowsAtTheStart) {
  const stompFrame f = stompFrameAt(stompAt(0), {0, 0, 800, 600}, carriedSizes());
  EXPECT_EQ(f.shadeAlpha, 0);
  for (const stompDraw& d : f.draws) {
    if (d.piece == stompPiece::boot || d.piece == stompPiece::leg)
      EXPECT_LE(d.to.y + d.to.h, 0);
    else if (d.piece == stompPiece::outline)
      EXPECT_GE(d.to.y + d.thickness, 600);
    else
      EXPECT_GE(d.to.y, 600) << int(d.piece);
  }
}

// The cases cover both limits and the range between: 1080 / 4 / 23 = 11 is cut to 8, and 100 / 4 /
// 23 = 1 is raised to 2. The last one shows that the area's position has no effect.
TEST(StompFrame, PixelFactorFollowsTheArea) {
  struct Case {
    gfx::RectF target;
    i32 m;
  } cases[] = {{{0, 0, 320, 256}, 2}, {{0, 0, 1920, 1080}, 8}, {{0, 0, 100, 100}, 2}, {{10, 20, 800, 600}, 6}};
  stompPose p;
  p.ground = 1;
  for (const Case& c : cases) EXPECT_EQ(stompFrameAt(p, c.target, carriedSizes()).m, c.m) << c.target.w;
}

TEST(StompFrame, AShakeMovesTheBinAndMachineButNotTheGround) {
  stompPose p;
  p.ground = 1;
  const stompFrame still = stompFrameAt(p, {0, 0, 800, 600}, carriedSizes());
  // Not a whole number on purpose: it rounds to 3 picture pixels, and 3 * 6 gives the 18 expected
  // below. Cutting off the fraction would give 12.
  p.shake = 2.9f;
  const stompFrame shaken = stompFrameAt(p, {0, 0, 800, 600}, carriedSizes());
  EXPECT_EQ(piecesOf(shaken, stompPiece::bin)[0].y, piecesOf(still, stompPiece::bin)[0].y + 18);
  EXPECT_EQ(piecesOf(shaken, stompPiece::icon)[0].y, piecesOf(still, stompPiece::icon)[0].y + 18);
  EXPECT_EQ(piecesOf(shaken, stompPiece::groundTop), piecesOf(still, stompPiece::groundTop));
}

TEST(StompFrame, AFlatPictureReplacesTheMachineFromTheLanding) {
  stompSizes s = carriedSizes();
  // The sizes are set by hand because the carried folder has no flat picture.
  s.hasFlat = true, s.flatW = 23, s.flatH = 4;
  // One moment from each phase after the impact: the landing itself, the rest, the lifting and the
  // sinking. The machine stays flat through all of them.
  for (double t : {1.45, 1.6, 2.0, 2.5}) {
    const stompFrame f = stompFrameAt(stompAt(t), {0, 0, 800, 600}, s);
    EXPECT_EQ(piecesOf(f, stompPiece::flat).size(), 1u) << t;
    EXPECT_TRUE(piecesOf(f, stompPiece::icon).empty()) << t;
    EXPECT_TRUE(piecesOf(f, stompPiece::outline).empty()) << t;
  }
  const stompFrame before = stompFrameAt(stompAt(1.4), {0, 0, 800, 600}, s);
  EXPECT_TRUE(piecesOf(before, stompPiece::flat).empty());
  EXPECT_EQ(piecesOf(before, stompPiece::outline).size(), 1u);
}

// Default sizes have an icon width of 0, so the frame ends after the shade, 170 * 0.5 = 85. A draw
// call without textures takes the same path.
TEST(StompFrame, WithoutPicturesOnlyTheDarkeningIsLeft) {
  stompPose p;
  p.ground = 1, p.shade = 0.5f;
  const stompFrame f = stompFrameAt(p, {0, 0, 800, 600}, stompSizes{});
  EXPECT_EQ(f.shadeAlpha, 85);
  EXPECT_TRUE(f.draws.empty());
}

}  // namespace
}  // namespace tarvo
