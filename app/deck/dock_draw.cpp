// What the deck draws over the window: the dock with its tiles, captions,
// name field and "New" tile, the chevron of a revealed machine, a dragged
// machine's ghost and landing place, the flight to the front and the stop
// animation; and the dock's small vector-drawing routines.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "app/deck/deck.hpp"
#include "app/deck/dock_keep.hpp"
#include "app/ui/add_icon.hpp"
#include "canvas/cache.hpp"
#include "canvas/canvassdl/device.hpp"
#include "canvas/context.hpp"
#include "gfx/draw.hpp"
#include "gfx/window.hpp"
#include "kovui/text_field.hpp"

namespace tarvo {

namespace {

using namespace std::chrono_literals;

// Draws the deck's layers back to front: panel, tiles, captions, chevron, drag ghost, flight and
// stop animation. Draw is the way in, and while the dock holds still over tiled layouts it copies
// a kept picture of the dock instead of calling drawDock. Rounded shapes go through canvas() into
// a keep that can replay a shape drawn before, so whatever changes a shape's look has to be in its
// key. Positions come from layoutInto, which the input side uses too, but into drawnRoom, a
// geometry kept for drawing. In the picture here, # is black, o is white and a dot is left clear.
constexpr std::array<std::string_view, 16> kChevron = {
    "#####........................#####", "#######....................#######", "##o######................######o##",
    "##ooo######............######ooo##", "##ooooo######........######ooooo##", "##ooooooo######....######ooooooo##",
    "##ooooooooo############ooooooooo##", "###oooooooooo########oooooooooo###", "#####oooooooooo####oooooooooo#####",
    ".######oooooooooooooooooooo######.", "...######oooooooooooooooo######...", ".....######oooooooooooo######.....",
    ".......######oooooooo######.......", ".........######oooo######.........", "...........############...........",
    ".............########.............",
};

// A twelfth of the height, 9.8, is the corner that cornerOf would give as well. At 4:3 this height
// makes the ghost 156.8 wide, the width ghostRect falls back to.
constexpr float kGhostH = 117.6f, kGhostR = 9.8f;

canvas::Color cc(kovui::Colour c) { return {c.R, c.G, c.B, c.A}; }
// Scales the colour's own alpha, so a theme colour that is already see-through stays so: 255 at
// 0.5 gives 128. f has to stay within 0 to 1, as the result goes into a u8.
canvas::Color withAlpha(kovui::Colour c, float f) { return {c.R, c.G, c.B, u8(std::lround(float(c.A) * f))}; }

kovui::Rect whole(gfx::RectF r) { return {int(r.x), int(r.y), int(r.w), int(r.h)}; }

// The rectangle grown by m from the middle of its bottom edge.
gfx::RectF grown(gfx::RectF t, float m) { return {t.x + (t.w - t.w * m) / 2, t.y + t.h - t.h * m, t.w * m, t.h * m}; }

// A twelfth of the height within 4 to 14: 96 gives 8, while a magnified 232 would give 19 and is
// held at 14.
float cornerOf(float h) { return std::clamp(h / 12, 4.0f, 14.0f); }

std::string captionName(const deckMachine& r) { return r.name.empty() ? modelLabel(r.model) : r.name; }

// The shapes of the dock, as the keep knows them.
enum shapeOp : int { opFill = 1, opFrame, opPicture, opGradient, opPanelFill, opPanelFrame };

// Draws a shape through draw, or from the keep when it holds the shape.
template <class F>
void keptShape(dockKeep* keep, const dockShape& shape, F&& draw) {
  // A replayed shape skips draw altogether, so a value that draw uses but the shape leaves out
  // would go on showing its old look. done() closes what draw has just recorded. Without a keep
  // the shape is simply drawn.
  if (keep && keep->replay(shape)) return;
  draw();
  if (keep) keep->done();
}

// The length of the last UTF-8 sequence of a non-empty text.
size_t lastCharLen(std::string_view s) {
  // The text must not be empty, or the subtraction wraps round; both callers check first.
  size_t i = s.size() - 1;
  // Step back over continuation bytes, at most three.
  while (i > 0 && s.size() - i < 4 && (u8(s[i]) & 0xC0) == 0x80) i--;
  const u8 lead = u8(s[i]);
  // The first byte tells how long the sequence should be. A two-byte letter at the end gives 2,
  // but a three-byte one cut after its second byte wants 3, finds 2 and gives 1.
  const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // A broken sequence goes one byte at a time.
  return want == s.size() - i ? want : 1;
}

// Whether the text holds one character only.
bool oneChar(std::string_view s) { return !s.empty() && lastCharLen(s) == s.size(); }

}  // namespace

// Cuts whole characters off the end until the text fits, without marking the cut. The last
// character stays even when it is too wide, so a caption that had text never comes out empty.
std::string fitCaption(std::string text, float width, const std::function<int(std::string_view)>& widthOf) {
  while (!text.empty() && !oneChar(text) && float(widthOf(text)) > width) text.resize(text.size() - lastCharLen(text));
  return text;
}

// Works out the bouncing chevron for one moment as plain rectangles, without drawing. w is the
// width of all 34 columns, base is where the tip rests, and a negative remaining means that the
// end isn't known, so there is no fading out.
std::vector<chevronFill> chevronAt(double elapsed, double remaining, float x, float w, float base) {
  // One round lasts 0.9 s: a hop of 0.54 s that peaks at 30 pixels, then one of 0.36 s that peaks
  // at 10.5. Both are parabolas that start and end at 0, so they join without a jump.
  const double f = std::fmod(elapsed, 0.9) / 0.9;
  double bounce;
  if (f < 0.6) {
    const double g = f / 0.6;
    bounce = 30 * 4 * g * (1 - g);
  } else {
    const double k = (f - 0.6) / 0.4;
    bounce = 10.5 * 4 * k * (1 - k);
  }
  const double c = double(w) / 34;
  double bottom = double(base) - bounce;
  // Keeps the top at least 2 pixels below the window's edge. The chevron is 16 cells high, 80
  // pixels when w is 170, so over a high tile the hop is cut short instead of leaving the window.
  if (bottom - 16 * c < 2) bottom = 2 + 16 * c;
  // Fades in over 0.15 s and out over the last 0.5 s, the weaker of the two winning. At elapsed 0
  // the alpha is 0 and the list comes back empty.
  double alpha = std::min(elapsed / 0.15, 1.0);
  if (remaining >= 0 && remaining < 0.5) alpha = std::min(alpha, remaining / 0.5);
  alpha = std::max(alpha, 0.0);
  std::vector<chevronFill> out;
  if (alpha <= 0) return out;
  const u8 a = u8(int(alpha * 255));
  const double top = bottom - 16 * c;
  for (size_t i = 0; i < kChevron.size(); i++) {
    const std::string_view row = kChevron[i];
    // Both edges are rounded from the row's exact place, so a row ends where the next begins, with
    // no gap or overlap to show through the alpha. With cells of 1.5 from 10, the rows cover 10 to
    // 12 and 12 to 13.
    const int y0 = int(std::round(top + double(i) * c)), y1 = int(std::round(top + double(i + 1) * c));
    for (size_t a0 = 0; a0 < row.size();) {
      size_t b = a0;
      while (b < row.size() && row[b] == row[a0]) b++;
      // A run of equal characters becomes one rectangle: the first row gives two black ones, five
      // cells wide each, with the clear middle left out.
      if (row[a0] != '.') {
        const int x0 = int(std::round(double(x) + double(a0) * c)), x1 = int(std::round(double(x) + double(b) * c));
        out.push_back({x0, y0, x1 - x0, y1 - y0, row[a0] == 'o', a});
      }
      a0 = b;
    }
  }
  return out;
}

std::vector<i64> machineDeck::tileDrawOrder() const {
  std::vector<i64> order;
  tileDrawOrderInto(order);
  return order;
}

// The most magnified tile goes last so that it covers its neighbours: sizes 1, 1.4, 1.2 and a New
// tile at 1 give 0, 2, 3, 1. On a tie the first one counts as largest. The tile in flight is left
// out, since it is drawn on its way.
void machineDeck::tileDrawOrderInto(std::vector<i64>& order) const {
  const i64 n = static_cast<i64>(machines.size());
  order.clear();
  i64 top = -1;
  float best = 0;
  for (i64 i = 0; i <= n; i++) {
    if (flying && i == flyTo) continue;
    const float m = i < n ? machines[static_cast<size_t>(i)]->mag : (addMag == 0 ? 1 : addMag);
    if (top < 0 || m > best) top = i, best = m;
    order.push_back(i);
  }
  if (top >= 0) {
    std::erase(order, top);
    order.push_back(top);
  }
}

// Gives 0 at rest, 1 under the pointer, 2 pressed with the pointer on it and 3 when adding is off.
// drawAddTile indexes a table of three looks with it, so 3 has to be kept away from that table.
int machineDeck::addState() const {
  if (multiOn && !multiOn()) return 3;
  if (addHover && addDown) return 2;
  return addHover ? 1 : 0;
}

// The place a machine's picture takes once it is in front, which is where its flight ends. It is
// empty for an index outside the list or without dm.
gfx::RectF machineDeck::screenRect(i64 index) const {
  if (!dm || index < 0 || index >= static_cast<i64>(machines.size())) return {};
  const deckMachine& r = *machines[static_cast<size_t>(index)];
  if (tiling != deckLayout::single) {
    // The tiles are asked for as they will be with this machine in front, not as they are now. A
    // picture smaller than a cell then takes its share of the tile, centred: half of kCellW wide
    // gives half the tile's width.
    const gfx::RectF t = tileRectsWithFront(index)[static_cast<size_t>(index)];
    const float w = t.w * float(std::min<i64>(r.thumbW, kCellW)) / float(kCellW);
    const float h = t.h * float(std::min<i64>(r.thumbH, kCellH)) / float(kCellH);
    return {t.x + (t.w - w) / 2, t.y + (t.h - h) / 2, w, h};
  }
  const float top = float(dm->reservedTopHeight);
  // With the border shown, a 256 by 192 picture covers just the inner screen, so the flight ends
  // there, scaled by the screen's multiplier; otherwise it ends on the whole area below the
  // reserved top.
  if (r.thumbW == 256 && r.thumbH == 192 && dm->borderView().shown) {
    const float z = float(dm->screen ? dm->screen->multiplier : 1);
    const float y =
        float((dm->videoRenderer && dm->videoRenderer->Name().empty()) ? dm->borderTop + 8 : dm->borderTop) * z + top;
    return dm->inWindow(float(dm->borderLeft) * z, y, 256 * z, 192 * z);
  }
  return dm->inWindow(0, top, float(dm->currentWidth), float(dm->currentHeight) - top);
}

gfx::RectF machineDeck::ghostRect(const deckMachine& rec, float px, float py) const {
  const float w = rec.thumbW > 0 && rec.thumbH > 0 ? float(rec.thumbW) * kGhostH / float(rec.thumbH) : 156.8f;
  return {px - w / 2, py - kGhostH / 2, w, kGhostH};
}

// Makes the drawing context on first use and gives null while no window is open. The context draws
// into the keep and the keep into the device, so they are made in that order. kept is null until
// this has run, which is why callers ask for the canvas before they hand kept to keptShape.
canvas::Context* machineDeck::canvas() {
  if (round) return round.get();
  gfx::Window* win = gfx::Current();
  if (!win) return nullptr;
  roundDevice = std::make_shared<canvassdl::Device>(win->Sdl());
  roundCache = canvas::NewSharedCache();
  kept = std::make_shared<dockKeep>(*roundDevice);
  round = canvas::NewContext(*kept, win->Width(), win->Height(), *roundCache);
  round->SetAntialias(true);
  return round.get();
}

void machineDeck::roundFill(kovui::Colour c, gfx::RectF r, float radius) {
  canvas::Context* ctx = canvas();
  if (!ctx) return;
  keptShape(kept.get(), {.op = opFill, .f = {r.x, r.y, r.w, r.h, radius}, .c = {cc(c)}}, [&] {
    ctx->SetFillColor(cc(c));
    ctx->FillRoundRect(r.x, r.y, r.w, r.h, radius);
  });
}

void machineDeck::roundFrame(kovui::Colour c, float width, gfx::RectF r, float radius) {
  canvas::Context* ctx = canvas();
  if (!ctx) return;
  // The line width is part of the key, so a tile whose frame goes from 1 to 2 on being selected is
  // drawn anew.
  keptShape(kept.get(), {.op = opFrame, .f = {r.x, r.y, r.w, r.h, radius, width}, .c = {cc(c)}}, [&] {
    ctx->SetStrokeColor(cc(c));
    ctx->SetLineWidth(width);
    ctx->StrokeRoundRect(r.x, r.y, r.w, r.h, radius);
  });
}

void machineDeck::drawPicture(const deckMachine& rec, gfx::RectF r, float radius) {
  canvas::Context* ctx = canvas();
  if (!ctx || !rec.thumb.Valid()) return;
  // The thumbnail's texture stays borrowed: the kept triangles read it.
  SDL_Texture* const sdl = rec.thumb.Sdl();
  // The key names the texture and its size, not what is in it: new contents in the same texture
  // show through the replayed triangles without drawing the shape again.
  keptShape(kept.get(),
            {.op = opPicture, .f = {r.x, r.y, r.w, r.h, radius}, .picture = sdl, .source = {rec.thumbW, rec.thumbH}},
            [&] {
              const canvas::Texture t = kept->borrow(*roundDevice, sdl);
              if (t.id == 0) return;
              ctx->DrawImageRoundedCropped(t, 0, 0, float(rec.thumbW), float(rec.thumbH), r.x, r.y, r.w, r.h, radius);
            });
}

void machineDeck::drawPictureSquare(const deckMachine& rec, gfx::RectF r) {
  if (!rec.thumb.Valid()) return;
  gfx::DrawTexturePro(rec.thumb, {0, 0, float(rec.thumbW), float(rec.thumbH)}, r, {255, 255, 255, 255});
}

void machineDeck::drawAddTile(kovui::Renderer& r, bool selected, gfx::RectF rect, const kovui::Theme& th) {
  const int st = addState();
  const float radius = cornerOf(rect.h);
  struct Look {
    canvas::Color top, bottom;
  };
  constexpr Look looks[3] = {
      {{255, 255, 255, 45}, {0, 0, 0, 45}}, {{255, 255, 255, 85}, {0, 0, 0, 25}}, {{0, 0, 0, 95}, {255, 255, 255, 25}}};
  // The pressed look swaps light and dark, which makes the tile seem sunk in, and the icon below
  // moves one pixel right and down with it. When adding is off there is no fill, just a frame.
  if (st != 3)
    if (canvas::Context* ctx = canvas())
      keptShape(
          kept.get(),
          {.op = opGradient, .f = {rect.x, rect.y, rect.w, rect.h, radius}, .c = {looks[st].top, looks[st].bottom}},
          [&] { ctx->FillRoundRectGradient(looks[st].top, looks[st].bottom, rect.x, rect.y, rect.w, rect.h, radius); });
  const kovui::Colour frameColour = st == 0 ? th.DimText : st == 3 ? th.Disabled : th.Text;
  if (selected && st != 3)
    roundFrame(th.SelFill, 2, rect, radius);
  else
    roundFrame(frameColour, 1, rect, radius);
  const float off = st == 2 ? 1 : 0;
  drawAddIcon(r, rect.x + off, rect.y + off, rect.w, rect.h);
}

void machineDeck::drawAddIcon(kovui::Renderer& r, float x, float y, float w, float h) {
  const auto colourOf = [](bool ink) { return ink ? kovui::Colour{0, 0, 0, 255} : kovui::Colour{255, 255, 255, 255}; };
  std::vector<IconFill> made;
  if (!kept) made = addIconFills(x, y, w, h);
  const std::vector<IconFill>& fills = kept ? kept->addIconFills(x, y, w, h) : made;
  // The icon is opaque black and white on nothing, so a texture of it that is
  // clear around its fills, copied over the tile, gives the pixels of the
  // fills themselves: it is drawn into one when its fills change and copied
  // otherwise (not on a high-DPI window, nor into another texture).
  gfx::Window* win = gfx::Current();
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  for (const IconFill& f : fills) {
    // The sizes are cut to whole pixels before the emptiness test, so a fill thinner than a pixel
    // is left out of the bounds and, further down, out of the comparison and the texture.
    const int fx = int(f.x), fy = int(f.y), fw = int(f.w), fh = int(f.h);
    if (fw <= 0 || fh <= 0) continue;
    x0 = any ? std::min(x0, fx) : fx, y0 = any ? std::min(y0, fy) : fy;
    x1 = any ? std::max(x1, fx + fw) : fx + fw, y1 = any ? std::max(y1, fy + fh) : fy + fh;
    any = true;
  }
  if (!any || !win || win->ScaleDPI() != 1.0f || SDL_GetRenderTarget(win->Sdl()) != nullptr) {
    for (const IconFill& f : fills) r.FillRect({int(f.x), int(f.y), int(f.w), int(f.h)}, colourOf(f.ink));
    return;
  }
  iconTexture& c = addIconTex;
  // The kept icon is used again when its size and its fills are the same. The fills are compared
  // relative to the icon's corner, so an icon that has merely moved, as during the slide, needs no
  // redrawing.
  bool same = c.tex.Valid() && c.tex.Width() == x1 - x0 && c.tex.Height() == y1 - y0;
  size_t n = 0;
  for (const IconFill& f : fills) {
    const std::array<int, 5> k{int(f.x) - x0, int(f.y) - y0, int(f.w), int(f.h), f.ink ? 1 : 0};
    if (k[2] <= 0 || k[3] <= 0) continue;
    same = same && n < c.fills.size() && c.fills[n] == k;
    n++;
  }
  // Catches a list that has become shorter: its fills would match the start of the kept ones, and
  // the surplus would stay visible in the texture.
  same = same && n == c.fills.size();
  if (!same) {
    if (!c.tex.Valid() || c.tex.Width() != x1 - x0 || c.tex.Height() != y1 - y0) {
      c.tex.Unload();
      auto t = gfx::Texture::Target(x1 - x0, y1 - y0);
      // Without a texture the icon is drawn directly for this frame. The old texture has been
      // unloaded by then, so a later frame tries again.
      if (!t) {
        for (const IconFill& f : fills) r.FillRect({int(f.x), int(f.y), int(f.w), int(f.h)}, colourOf(f.ink));
        return;
      }
      c.tex = std::move(*t);
    }
    c.fills.clear();
    gfx::BeginTextureMode(c.tex);
    // Clears to fully transparent, as the copy must leave the tile visible around the icon.
    win->Clear({0, 0, 0, 0});
    for (const IconFill& f : fills) {
      const std::array<int, 5> k{int(f.x) - x0, int(f.y) - y0, int(f.w), int(f.h), f.ink ? 1 : 0};
      if (k[2] <= 0 || k[3] <= 0) continue;
      r.FillRect({k[0], k[1], k[2], k[3]}, colourOf(f.ink));
      c.fills.push_back(k);
    }
    gfx::EndTextureMode();
  }
  const float tw = float(x1 - x0), th = float(y1 - y0);
  gfx::DrawTexturePro(c.tex, {0, 0, tw, th}, {float(x0), float(y0), tw, th}, gfx::kWhite);
}

// The panel and its frame run from a weaker alpha at the top, 0.5 and 0.7 of the theme's, to the
// full theme colour at the bottom.
void machineDeck::drawPanel(gfx::RectF rect, const kovui::Theme& th) {
  canvas::Context* ctx = canvas();
  if (!ctx) return;
  const canvas::Color top = withAlpha(th.Panel, 0.5f), bottom = cc(th.Panel);
  keptShape(kept.get(), {.op = opPanelFill, .f = {rect.x, rect.y, rect.w, rect.h, 16}, .c = {top, bottom}},
            [&] { ctx->FillRoundRectGradient(top, bottom, rect.x, rect.y, rect.w, rect.h, 16); });
  const canvas::Color edgeTop = withAlpha(th.Border, 0.7f), edgeBottom = cc(th.Border);
  keptShape(kept.get(), {.op = opPanelFrame, .f = {rect.x, rect.y, rect.w, rect.h, 16, 1}, .c = {edgeTop, edgeBottom}},
            [&] {
              ctx->SetLineWidth(1);
              ctx->StrokeRoundRectGradient(edgeTop, edgeBottom, rect.x, rect.y, rect.w, rect.h, 16);
            });
}

// The machine is looked up by its record rather than a stored index, so the chevron stays over the
// right tile after the list changes, and nothing is drawn when the record is gone.
void machineDeck::drawReveal(kovui::Renderer& r, const dockGeometry& g, i64 h, DeckClock::time_point t) {
  i64 index = -1;
  for (size_t i = 0; i < machines.size(); i++)
    if (machines[i].get() == reveal.machine) index = static_cast<i64>(i);
  if (index < 0 || static_cast<size_t>(index) >= g.tiles.size()) return;
  double remaining = -1;
  if (const auto until = revealUntil()) remaining = std::max(0.0, std::chrono::duration<double>(*until - t).count());
  const gfx::RectF tile = g.tiles[static_cast<size_t>(index)];
  // A revealed machine starts at a quarter of its size; the chevron takes at least the full tile
  // as its measure, so it doesn't start tiny and swell along with it.
  const float m = std::max(1.0f, machines[static_cast<size_t>(index)]->mag);
  const gfx::RectF big = grown(tile, m);
  const double elapsed = std::chrono::duration<double>(t - reveal.began).count();
  // While the dock still slides up, its tiles lie below the window's edge; the base is then held 2
  // pixels above the bottom, so the chevron is visible from the start.
  for (const chevronFill& f : chevronAt(elapsed, remaining, big.x, big.w, std::min(big.y, float(h - 2))))
    r.FillRect({f.x, f.y, f.w, f.h}, f.white ? kovui::Colour{255, 255, 255, f.alpha} : kovui::Colour{0, 0, 0, f.alpha});
}

// Tells whether the dock looks just as it did on the previous Draw. Whatever can change the dock's
// look has to go into dockLook, or Draw would go on copying an outdated picture. Anything animated
// beyond the tiles' sizes, such as a reveal, drag, flight or name field, rules stillness out.
bool machineDeck::dockHoldsStill(kovui::Renderer& r, i64 w, i64 h, const kovui::Theme& th) {
  dockLook& l = dockNow;
  l.still = kept && state == 2 && !reveal.on && !dragging && !flying && !stomp && !edit;
  if (l.still) {
    dockGeometry& g = drawnRoom;
    layoutInto(w, h, r.LineHeight(1), g);
    l.w = w, l.h = h;
    l.panel = {g.panel.x, g.panel.y, g.panel.w, g.panel.h};
    l.tiles.clear();
    for (const gfx::RectF& t : g.tiles) l.tiles.push_back({t.x, t.y, t.w, t.h});
    l.line = g.line, l.scale = g.scale;
    l.newWidth = r.TextWidth("New", g.scale);
    l.add = addState();
    l.renderer = &r;
    l.theme = th;
    l.sel = sel, l.front = front;
    l.addMag = addMag;
    l.machines.resize(machines.size());
    for (size_t i = 0; i < machines.size(); i++) {
      const deckMachine& m = *machines[i];
      dockMachineLook& ml = l.machines[i];
      // The version stands for the picture's contents, so a refreshed thumbnail counts as a change
      // although its texture and size may be the same.
      ml.picture = m.thumb.Valid() ? m.thumbVersion : 0;
      ml.mag = m.mag;
      ml.name.assign(m.name);
      ml.model.assign(m.model);
    }
  }
  const bool same = l.still && l == dockShown;
  // The two looks change places instead of being copied, so their lists and strings keep their
  // memory. same has to be worked out before this, as l refers to dockNow.
  std::swap(dockNow, dockShown);
  return same;
}

// For a caller about to draw between the tile area and the dock. The flag makes the next Draw take
// the plain path, since a kept dock picture would cover that drawing, and Draw then clears it. The
// hole has to be filled first, or it would be painted over what the caller draws.
void machineDeck::DrawingUnderDock() {
  drawnUnderDock = true;
  if (dm) dm->fillTileAreaHole();
}

// Takes three steps to save work: the first frame with a new look is drawn plainly, the second,
// found equal, is drawn and read back, and those after it copy the kept picture. Any change goes
// back to the first step.
void machineDeck::Draw(kovui::Renderer& r, i64 w, i64 h, const kovui::Theme& th) {
  theme = th;
  const bool still = dockHoldsStill(r, w, h, th);
  const gfx::Texture* under = dm && tiling != deckLayout::single && !drawnUnderDock ? dm->tileAreaCopied : nullptr;
  drawnUnderDock = false;
  gfx::Window* win = gfx::Current();
  // Keeping the dock needs one window pixel per unit, drawing straight to the window, and a kept
  // tile area of exactly the window's size, because the picture read back holds the background
  // between the tiles too.
  if (!still || !under || !win || win->ScaleDPI() != 1.0f || SDL_GetRenderTarget(win->Sdl()) != nullptr ||
      under->Width() != int(w) || under->Height() != int(h)) {
    dockReady = false;
    if (dm) {
      dm->fillTileAreaHole();
      dm->tileAreaSkip = {};
    }
    drawDock(r, w, h, th);
    return;
  }
  if (dockReady) {
    // The kept dock covers the place the tile area left out for it.
    const gfx::RectF hole = dm->tileAreaHole;
    // The hole can be forgotten just when the dock's picture covers it exactly; with any other
    // rectangle a part would stay unpainted, so it is filled.
    if (hole.x == dockArea.x && hole.y == dockArea.y && hole.w == dockArea.w && hole.h == dockArea.h)
      dm->tileAreaHole = {};
    else
      dm->fillTileAreaHole();
    gfx::DrawTexturePro(dockTex, {0, 0, dockArea.w, dockArea.h}, dockArea, gfx::kWhite);
    dm->tileAreaSkip = dockArea;
    return;
  }
  // The dock is drawn directly over the kept tile area, and what it drew is
  // read back and copied on the frames that follow.
  dm->fillTileAreaHole();
  drawDock(r, w, h, th);
  // Where the dock draws: around its panel and its grown tiles, a few
  // pixels more for the frames' edges, down to the bottom.
  const dockGeometry& g = drawnRoom;
  float x0 = g.panel.x, x1 = g.panel.x + g.panel.w, top = g.panel.y;
  for (size_t i = 0; i < g.tiles.size(); i++) {
    const gfx::RectF t = grown(g.tiles[i], i < machines.size() ? machines[i]->mag : (addMag == 0 ? 1 : addMag));
    x0 = std::min(x0, t.x), x1 = std::max(x1, t.x + t.w), top = std::min(top, t.y);
  }
  // The edges are widened by 4, brought to whole pixels and held within the window, so the picture
  // is read and copied back at its own size without being scaled.
  x0 = std::clamp(std::floor(x0) - 4, 0.0f, float(w));
  x1 = std::clamp(std::ceil(x1) + 4, x0, float(w));
  top = std::clamp(std::floor(top) - 4, 0.0f, float(h));
  const int aw = int(x1 - x0), ah = int(float(h) - top);
  // If reading back fails, dockReady is still false and the dock has been drawn already, so this
  // frame is complete and the next still one tries again.
  if (!gfx::KeepWindowPixels(dockTex, int(x0), int(top), aw, ah)) return;
  dockArea = {x0, top, float(aw), float(ah)};
  dockReady = true;
  dm->tileAreaSkip = dockArea;
}

void machineDeck::drawDock(kovui::Renderer& r, i64 w, i64 h, const kovui::Theme& th) {
  const auto t = now();
  const i64 n = static_cast<i64>(machines.size());
  // The dock's geometry: only while it shows or a machine is revealed.
  dockGeometry& g = drawnRoom;
  // A reveal needs the geometry even with the dock hidden: progress is 0 then, the tiles lie below
  // the window, and drawReveal works from there.
  if (state != 0 || reveal.on) {
    layoutInto(w, h, r.LineHeight(1), g);
  } else {
    g.panel = {};
    g.tiles.clear();
    g.line = 0, g.scale = 1;
  }
  if (kept) kept->beginFrame();
  if (state != 0) {
    drawPanel(g.panel, th);
    tileDrawOrderInto(orderRoom);
    for (const i64 i : orderRoom) {
      const gfx::RectF tile = g.tiles[static_cast<size_t>(i)];
      if (i == n) {
        drawAddTile(r, sel == n, grown(tile, addMag == 0 ? 1 : addMag), th);
        continue;
      }
      const deckMachine& rec = *machines[static_cast<size_t>(i)];
      const gfx::RectF big = grown(tile, rec.mag);
      const float radius = cornerOf(tile.h * rec.mag);
      drawPicture(rec, big, radius);
      if (sel == i)
        roundFrame(th.SelFill, 2, big, radius);
      else
        roundFrame(th.Border, 1, big, radius);
    }
    const auto widthOf = [&r, &g](std::string_view s) { return r.TextWidth(s, g.scale); };
    const int st = addState();
    const kovui::Colour newColour = st == 3 ? th.Disabled : st == 0 ? th.DimText : th.Text;
    // layoutInto puts the New tile last, so it is there even when there are no machines.
    const gfx::RectF add = g.tiles.back();
    const int newX = int(add.x + (add.w - float(widthOf("New"))) / 2), newY = int(add.y + add.h + 4);
    if (kept && !edit) {
      // The captions' letters go over the front caption's pill, the only
      // shape among them: the pills first, then every caption at once.
      kept->clearLetters();
      for (i64 i = 0; i < n; i++) {
        const deckMachine& rec = *machines[static_cast<size_t>(i)];
        const gfx::RectF tile = g.tiles[static_cast<size_t>(i)];
        std::string label;  // a model's label is short: no allocation
        if (rec.name.empty()) label = modelLabel(rec.model);
        const std::string& text = kept->captionOf(
            static_cast<size_t>(i), i + 1, rec.name.empty() ? std::string_view(label) : rec.name, tile.w, g.scale, r);
        const int x = int(tile.x + (tile.w - float(widthOf(text))) / 2), y = int(tile.y + tile.h + 4);
        if (i == front) {
          const float ph = float(g.line + 4);
          // The pill starts 2 pixels above the letters and is 4 higher than the line, which leaves
          // 2 on either side; a radius of half its height makes its ends round.
          roundFill(th.SelFill, {tile.x, float(y - 2), tile.w, ph}, ph / 2);
        }
        kept->addLetters(text, x, y, g.scale, i == front ? th.SelText : th.Text);
      }
      kept->addLetters("New", newX, newY, g.scale, newColour);
      kept->drawLetters(r);
    } else {
      for (i64 i = 0; i < n; i++) {
        // The edited name is drawn after this loop, because its box can be wider than the tile and
        // has to lie over the neighbours' captions.
        if (edit && i == editing) continue;
        const gfx::RectF tile = g.tiles[static_cast<size_t>(i)];
        const std::string text =
            fitCaption(fmt::format("{} {}", i + 1, captionName(*machines[static_cast<size_t>(i)])), tile.w, widthOf);
        const int x = int(tile.x + (tile.w - float(widthOf(text))) / 2), y = int(tile.y + tile.h + 4);
        if (i == front) {
          const float ph = float(g.line + 4);
          roundFill(th.SelFill, {tile.x, float(y - 2), tile.w, ph}, ph / 2);
          r.DrawText(text, x, y, g.scale, th.SelText);
        } else {
          r.DrawText(text, x, y, g.scale, th.Text);
        }
      }
      if (edit && editing >= 0 && editing < n) {
        const kovui::Rect box = captionBox(g.tiles[static_cast<size_t>(editing)], g.line);
        r.FillRect(box, th.Panel);
        edit->Draw(r, box, g.scale, th);
      }
      r.DrawText("New", newX, newY, g.scale, newColour);
    }
  }
  if (reveal.on) drawReveal(r, g, h, t);
  if (dragging && pressOn >= 0 && pressOn < n) {
    // With the dock hidden there is no panel to keep clear of, so the whole height down to the
    // window's bottom counts as a place to drop on.
    const float dockTop = state != 0 ? g.panel.y : float(h);
    if (const i64 site = dropSite(dragX, dragY, dockTop); site >= 0 && dm) {
      gfx::RectF to;
      if (tiling != deckLayout::single)
        to = tileRectsWithFront(front)[static_cast<size_t>(site)];
      else
        to = {0, float(dm->reservedTopHeight), float(dm->currentWidth),
              float(dm->currentHeight - dm->reservedTopHeight)};
      r.StrokeRect(whole(to), th.SelFill, 4);
    }
    const deckMachine& rec = *machines[static_cast<size_t>(pressOn)];
    const gfx::RectF ghost = ghostRect(rec, dragX, dragY);
    drawPicture(rec, ghost, kGhostR);
    roundFrame(th.SelFill, 2, ghost, kGhostR);
  }
  if (flying && flyTo >= 0 && flyTo < n) {
    // The length has to match kFlight in dock.cpp, where Update ends the flight. A shorter one
    // there would cut the picture off on its way, and a longer one would leave it waiting at its
    // goal.
    const float p = dockEase(std::min(1.0f, float(std::chrono::duration<double>(t - flyStart) / 380ms)));
    deckMachine& rec = *machines[static_cast<size_t>(flyTo)];
    if (frame % 2 == 0) rec.refreshThumb();
    // The goal is worked out afresh on each frame, so the flight still lands in the right place
    // when the window or layout changes on the way. The corners shrink to 0 by landing, as 1 - p
    // does.
    const gfx::RectF to = screenRect(flyTo);
    const float r0 = cornerOf(flyFrom.h);
    const gfx::RectF at{flyFrom.x + (to.x - flyFrom.x) * p, flyFrom.y + (to.y - flyFrom.y) * p,
                        flyFrom.w + (to.w - flyFrom.w) * p, flyFrom.h + (to.h - flyFrom.h) * p};
    drawPicture(rec, at, (1 - p) * r0);
    roundFrame(th.Border, 1, at, (1 - p) * r0);
  }
  if (stomp) {
    // The animation's textures are made when first needed and kept for later stops; they need an
    // open window.
    if (!textures && gfx::Current()) textures = newStompTextures(embeddedStompImages());
    stomp->draw(textures.get(), t);
  }
}

}  // namespace tarvo
