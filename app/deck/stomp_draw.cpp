// The stop animation's pictures (read from the carried folder, or drawn here
// for any that is missing), their textures, and the drawing of one frame.
#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <string>

#include "app/deck/stomp.hpp"
#include "app/ui/icon_text.hpp"
#include "gfx/draw.hpp"

namespace tarvo::detail {
// The folder sprites/stomp, embedded by the build.
std::map<std::string, std::span<const unsigned char>, std::less<>> stompSpriteFiles();
}  // namespace tarvo::detail

namespace tarvo {

namespace {

constexpr RGBA kBlack{0, 0, 0, 255}, kLightGrey{200, 200, 200, 255};

// The bin: a handle on its lid and ribs down its body.
const IconText stompBinRows = {
    "0180/03c0", "0240/ffff", "7ffe/ffff", "4002/ffff", "7ffe/ffff", "2004/ffff", "2924/7ffe", "2924/7ffe",
    "2924/7ffe", "2924/7ffe", "2924/7ffe", "2924/7ffe", "2494/7ffe", "2004/7ffe", "1ff8/7ffe", "0000/3ffc",
};

// Four bytes per pixel with alpha last. There is no bounds check, so x and y must lie inside the
// picture.
u8 alphaAt(const RGBAImage& img, i64 x, i64 y) { return img.pixels[size_t((y * img.width + x) * 4 + 3)]; }

}  // namespace

// The first nine rows are zero, so the drawn tile has its surface at row 9, the value
// firstRowWithAPixel finds and stompFrameAt uses to line the ground up with the bin.
const std::array<u16, 16> stompGroundTopRows = {0, 0,      0,      0,      0,      0,      0,      0,
                                                0, 0xFFFF, 0xFFFF, 0xAAAA, 0x5555, 0xAAAA, 0x5555, 0xAAAA};
const std::array<u16, 16> stompGroundRows = {0xFFFF, 0x1020, 0x1020, 0x1020, 0xFFFF, 0x0204, 0x0204, 0x0204,
                                             0xFFFF, 0x1020, 0x1020, 0x1020, 0xFFFF, 0x0204, 0x0204, 0x0204};

// Both corners are included, and a rectangle whose end lies before its start paints nothing.
// Pixels are overwritten, alpha too, not blended, so later calls replace earlier ones.
void paint(RGBAImage& img, i64 x0, i64 y0, i64 x1, i64 y1, RGBA c) {
  for (i64 y = std::max<i64>(y0, 0); y <= y1 && y < img.height; y++)
    for (i64 x = std::max<i64>(x0, 0); x <= x1 && x < img.width; x++) {
      u8* p = &img.pixels[size_t((y * img.width + x) * 4)];
      p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
    }
}

i32 firstRowWithAPixel(const RGBAImage& img) {
  for (i64 y = 0; y < img.height; y++)
    for (i64 x = 0; x < img.width; x++)
      if (alphaAt(img, x, y) != 0) return i32(y);
  return 0;
}

// Returning twice the middle keeps half pixels in an integer: columns 7 to 16 give 7 + 16 + 1 =
// 24, a middle of 12.
i32 joinMid2(const RGBAImage& img) {
  for (i64 y = 0; y < img.height; y++) {
    i64 first = -1, last = -1;
    for (i64 x = 0; x < img.width; x++) {
      if (alphaAt(img, x, y) == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first >= 0) return i32(first + last + 1);
  }
  return img.width;
}

RGBAImage drawnStompIcon() {
  RGBAImage img(23, 15);
  paint(img, 0, 0, 22, 14, kBlack);
  paint(img, 1, 1, 3, 1, {200, 0, 0, 255});
  constexpr int keys[4] = {7, 7, 6, 4};
  // Each key is two pixels wide with a gap of one, and each row starts one column further right:
  // row 0 has keys at columns 1-2, 4-5 and so on, row 1 at 2-3.
  for (int r = 0; r < 4; r++)
    for (int k = 0; k < keys[r]; k++) paint(img, r + 3 * k + 1, 2 * r + 5, r + 3 * k + 2, 2 * r + 5, kLightGrey);
  for (int y = 10; y <= 14; y++) paint(img, 32 - y, y, 32 - y, y, {0, 255, 0, 255});
  return img;
}

RGBAImage drawnStompBoot() {
  RGBAImage img(24, 16);
  constexpr RGBA dark{28, 28, 28, 255}, mid{106, 106, 106, 255}, brown{88, 54, 24, 255};
  paint(img, 7, 0, 16, 8, dark);    // the shaft
  paint(img, 2, 8, 21, 13, dark);   // the foot
  paint(img, 21, 9, 22, 13, dark);  // the toe
  paint(img, 8, 1, 9, 7, mid);
  paint(img, 4, 9, 18, 9, mid);
  paint(img, 1, 14, 23, 15, brown);  // the sole
  // Has to come last: these pixels replace corners of the foot and the sole that the rectangles
  // above have already filled.
  for (auto [x, y] : {std::pair{2, 8}, {2, 9}, {1, 14}, {23, 14}, {23, 15}}) paint(img, x, y, x, y, {});
  return img;
}

// All eight rows are alike, so pieces stacked on each other join without a visible seam.
RGBAImage drawnStompLeg() {
  RGBAImage img(10, 8);
  paint(img, 0, 0, 9, 7, {154, 154, 168, 255});
  paint(img, 3, 0, 6, 7, {210, 210, 220, 255});
  paint(img, 0, 0, 0, 7, {74, 74, 88, 255});
  paint(img, 9, 0, 9, 7, {74, 74, 88, 255});
  return img;
}

RGBAImage drawnStompBin() {
  RGBAImage img(16, 16);
  const ParsedIcon bin = parseIcon(stompBinRows);
  // A parse error still gives a 16 by 16 picture, only a blank one, so the frame's geometry does
  // not change.
  if (bin.err) return img;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      // The highest bit is the leftmost pixel. The mask decides whether a pixel is painted at all,
      // the ink only which of the two colours it gets.
      const u16 bit = u16(0x8000u >> x);
      const iconRow& row = bin.rows[size_t(y)];
      if (row.mask & bit) paint(img, x, y, x, y, (row.ink & bit) ? kBlack : kLightGrey);
    }
  return img;
}

RGBAImage drawnStompTile(const std::array<u16, 16>& rows, bool surface) {
  RGBAImage img(16, 16);
  // With surface set, the leading zero rows stay transparent. After the first non-zero row, or
  // from the top without surface, zero bits are painted black.
  bool started = !surface;
  for (int y = 0; y < 16; y++) {
    if (rows[size_t(y)] != 0) started = true;
    if (!started) continue;
    for (int x = 0; x < 16; x++) paint(img, x, y, x, y, (rows[size_t(y)] & (0x8000u >> x)) ? kLightGrey : kBlack);
  }
  return img;
}

stompImages loadStompImages(const SpriteFS& files) {
  auto or_ = [&files](std::string_view name, RGBAImage (*drawn)()) {
    auto p = readSpritePNG(files, name);
    return p ? std::move(*p) : drawn();
  };
  stompImages im;
  im.icon = or_("icon.png", drawnStompIcon);
  im.boot = or_("boot.png", drawnStompBoot);
  im.leg = or_("leg.png", drawnStompLeg);
  // The flat picture has no drawn substitute. When it is absent, stompFrameAt keeps showing the
  // icon, squashed to its lowest height.
  im.flat = readSpritePNG(files, "flat.png");
  im.bin = or_("bin.png", drawnStompBin);
  im.groundTop = or_("ground-top.png", [] { return drawnStompTile(stompGroundTopRows, true); });
  im.ground = or_("ground.png", [] { return drawnStompTile(stompGroundRows, false); });
  return im;
}

stompImages embeddedStompImages() { return loadStompImages(MemFS(detail::stompSpriteFiles())); }

std::shared_ptr<stompTextures> newStompTextures(const stompImages& im) {
  auto t = std::make_shared<stompTextures>();
  auto make = [](const RGBAImage& img) {
    auto tex = gfx::Texture::FromRGBA(img.width, img.height, img.pixels);
    if (!tex) return gfx::Texture();
    tex->SetFilter(gfx::Filter::Point);
    return std::move(*tex);
  };
  t->icon = make(im.icon);
  t->boot = make(im.boot);
  t->leg = make(im.leg);
  if (im.flat) {
    t->flat = make(*im.flat);
    // Set from the texture and not from the picture, so a failed upload falls back to the squashed
    // icon instead of an empty space.
    t->hasFlat = t->flat.Valid();
  }
  t->bin = make(im.bin);
  t->groundTop = make(im.groundTop);
  t->ground = make(im.ground);
  // Measured here because the draw code sees only textures, not pixels. The value comes from the
  // boot, since it tells where the leg must join it.
  t->legMid2 = joinMid2(im.boot);
  t->surface = firstRowWithAPixel(im.groundTop);
  return t;
}

void stompTextures::unload() {
  for (gfx::Texture* t : {&icon, &boot, &leg, &flat, &bin, &groundTop, &ground}) t->Unload();
  hasFlat = false;
}

stompFrame stompFrameAt(const stompPose& p, gfx::RectF target, const stompSizes& s) {
  stompFrame f;
  f.shadeAlpha = int(170 * p.shade);
  const float X = target.x, Y = target.y, W = target.w, H = target.h;
  f.clip = {i32(X), i32(Y), i32(W), i32(H)};
  // Also keeps the division by iconW below from dividing by zero.
  if (s.iconW <= 0 || p.done) return f;
  // The icon gets about a quarter of the shorter side, in whole pixel multiples: for 800x600, 600
  // / 4 = 150 and 150 / 23 = 6.
  const i32 m = std::clamp((i32(std::min(W, H)) / 4) / s.iconW, 2, 8);
  f.m = m;
  const i32 cx = i32(0.5f * W + X), cy = i32(0.5f * H + Y), T = i32(Y), B = i32(H + Y);
  // Centres icon and bin as one stack. They overlap by two rows, hence the - 2: at factor 6, 300 -
  // (15 + 16 - 2) * 6 / 2 = 213.
  const i32 iconTop = cy - ((s.iconH + s.binH - 2) * m) / 2;
  const i32 iconBase = iconTop + s.iconH * m;
  // At ground 0 this moves the icon's top to the area's bottom edge; above 1 it turns negative and
  // lifts the stack.
  const i32 sink = i32((1 - p.ground) * float(B - iconTop));
  // C is the machine's bottom edge. The shake is rounded to whole picture pixels before scaling,
  // so 2.9 at factor 6 moves it by 18.
  const i32 C = iconBase + sink + i32(std::lround(p.shake)) * m;
  const i32 o = s.iconH * m;
  i32 F = std::max(m, i32(0.2f * float(o)));
  const i32 G = T + i32(float(C - F - T) * p.boot);
  // Until the landing the machine fills the space between the sole and its base, at most its full
  // height and at least the flattened one. With C = 303 and boot = 0.9 the sole is at 256, which
  // leaves 47 of 90.
  if (!p.flat) F = std::clamp(C - G, F, o);
  auto add = [&f](stompPiece piece, i32 x, i32 y, i32 w, i32 h, int thick = 0) {
    f.draws.push_back({piece, {x, y, w, h}, thick});
  };
  // The ground: the jolt does not move it.
  const i32 colW = s.topW * m;
  // A zero width would keep the loop below from ever moving left.
  if (colW > 0) {
    i32 x = cx - colW / 2;
    while (x > i32(X)) x -= colW;
    // Built from iconBase and sink instead of C, which leaves the shake out. The surface row lands
    // on the bin's bottom: 303 - 12 + 96 - 54 = 333, and 333 + 54 = 387.
    const i32 topY = iconBase - 2 * m + s.binH * m - s.surface * m + sink;
    for (; x < i32(X + W); x += colW) {
      add(stompPiece::groundTop, x, topY, colW, s.topH * m);
      if (s.groundH <= 0) continue;
      for (i32 y = topY + s.topH * m; y < B; y += s.groundH * m)
        add(stompPiece::ground, x, y, s.groundW * m, s.groundH * m);
    }
  }
  // Pieces are drawn in the order they are added, so the machine covers the bin's top two rows and
  // the boot, added last, covers the leg.
  add(stompPiece::bin, cx - (s.binW * m) / 2, C - 2 * m, s.binW * m, s.binH * m);
  if (p.flat && s.hasFlat) {
    add(stompPiece::flat, cx - (s.flatW * m) / 2, C - s.flatH * m, s.flatW * m, s.flatH * m);
  } else {
    const i32 iconX = cx - (s.iconW * m) / 2;
    add(stompPiece::icon, iconX, C - F, s.iconW * m, F);
    if (!p.flat) {
      const i32 t = std::max(1, m / 3);
      add(stompPiece::outline, iconX - t, C - F - t, s.iconW * m + 2 * t, F + 2 * t, t);
    }
  }
  const i32 bootX = cx - (s.bootW * m) / 2;
  const i32 bootTop = G - s.bootH * m;
  // legMid2 is already doubled, so halving after scaling gives the join's middle: 325 + 12 * 6 / 2
  // - 48 / 2 = 337.
  const i32 legX = bootX + (s.legMid2 * m) / 2 - (s.legW * m) / 2;
  const i32 R = s.legH * m;
  // Pieces are stacked upward from the boot until one reaches past the top edge; the clip cuts off
  // the excess. A height of 0 would never end the loop.
  if (R > 0)
    for (i32 y = bootTop; y > T - R;) {
      y -= R;
      add(stompPiece::leg, legX, y, s.legW * m, R);
    }
  add(stompPiece::boot, bootX, bootTop, s.bootW * m, s.bootH * m);
  return f;
}

void stompAnim::draw(const stompTextures* t, DeckClock::time_point now) const {
  const stompPose p = stompAt(elapsed(now));
  if (p.done) return;
  stompSizes s;
  if (t) {
    s.iconW = t->icon.Width(), s.iconH = t->icon.Height();
    s.bootW = t->boot.Width(), s.bootH = t->boot.Height();
    s.legW = t->leg.Width(), s.legH = t->leg.Height();
    s.flatW = t->flat.Width(), s.flatH = t->flat.Height();
    s.binW = t->bin.Width(), s.binH = t->bin.Height();
    s.topW = t->groundTop.Width(), s.topH = t->groundTop.Height();
    s.groundW = t->ground.Width(), s.groundH = t->ground.Height();
    s.surface = t->surface, s.legMid2 = t->legMid2, s.hasFlat = t->hasFlat;
  }
  const stompFrame f = stompFrameAt(p, target, s);
  // Drawn first so that the pictures are not darkened, and before the early return so that it
  // appears even without textures.
  gfx::DrawRectangleRec(target, {0, 0, 0, u8(f.shadeAlpha)});
  if (!t || f.draws.empty()) return;
  gfx::BeginScissorMode(f.clip.x, f.clip.y, f.clip.w, f.clip.h);
  constexpr gfx::Color white{255, 255, 255, 255}, groundTint{191, 191, 191, 255};
  for (const stompDraw& d : f.draws) {
    const gfx::RectF to{float(d.to.x), float(d.to.y), float(d.to.w), float(d.to.h)};
    const gfx::Texture* tex = nullptr;
    gfx::Color tint = white;
    switch (d.piece) {
      case stompPiece::ground: tex = &t->ground, tint = groundTint; break;
      case stompPiece::groundTop: tex = &t->groundTop, tint = groundTint; break;
      case stompPiece::bin: tex = &t->bin; break;
      case stompPiece::icon: tex = &t->icon; break;
      case stompPiece::flat: tex = &t->flat; break;
      case stompPiece::leg: tex = &t->leg; break;
      case stompPiece::boot: tex = &t->boot; break;
      // The outline has no texture, so continue moves on to the next piece and skips the texture
      // call after the switch.
      case stompPiece::outline: gfx::DrawRectangleLinesEx(to, float(d.thickness), {150, 150, 150, 255}); continue;
    }
    // The whole texture is stretched into the destination, which is what squashes the icon. A
    // texture that could not be made is skipped, and the rest of the frame still appears.
    if (tex->Valid()) gfx::DrawTexturePro(*tex, {0, 0, float(tex->Width()), float(tex->Height())}, to, tint);
  }
  gfx::EndScissorMode();
}

}  // namespace tarvo
