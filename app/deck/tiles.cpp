// Tiled layouts: the plans, sizing the window for them and keeping it on its
// monitor, snapping a window resized by hand, the tile rectangles and the
// tiles' drawing, with each machine's thumbnail.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/deck/deck.hpp"
#include "app/display/window_fit.hpp"
#include "app/machine/ula_picture.hpp"
#include "gfx/draw.hpp"

namespace tarvo {

namespace {

bool mainLayout(deckLayout l) { return l == deckLayout::mainRight || l == deckLayout::mainLeft; }

// Rounding as the snap does it: add a half and truncate.
i64 roundHalfUp(double v) { return static_cast<i64>(v + 0.5); }

// Where the window's inside may go (DeckWindow::Room); zero sized without a
// window.
gfx::RectI roomOf(const DeckWindow* window) { return window ? window->Room() : gfx::RectI{}; }

// The proportion of a plan's cells, width over height.
double aspectOf(const TilePlan& p) { return double(p.columns * kCellW) / double(p.rows * kCellH); }

}  // namespace

i64 layoutNeeds(deckLayout layout) {
  switch (layout) {
    case deckLayout::columns:
    case deckLayout::rows: return 2;
    case deckLayout::grid:
    case deckLayout::mainRight:
    case deckLayout::mainLeft: return 3;
    default: return 0;
  }
}

TilePlan tilePlan(deckLayout layout, i64 n, i64 front) {
  TilePlan p;
  tilePlanInto(layout, n, front, p);
  return p;
}

void tilePlanInto(deckLayout layout, i64 n, i64 front, TilePlan& p) {
  p.columns = p.rows = 1;
  p.units.clear();
  if (n <= 0) return;
  if (mainLayout(layout)) {
    p.columns = n;
    p.rows = n - 1;
    const i64 stackColumn = layout == deckLayout::mainRight ? 0 : n - 1;
    i64 row = 0;
    for (i64 i = 0; i < n; i++) {
      if (i == front)
        p.units.push_back({layout == deckLayout::mainRight ? 1 : 0, 0, n - 1, n - 1});
      else
        p.units.push_back({stackColumn, row++, 1, 1});
    }
    return;
  }
  switch (layout) {
    case deckLayout::columns: p.columns = n; break;
    case deckLayout::rows: p.rows = n; break;
    case deckLayout::grid: {
      i64 c = 1;
      while (c * c < n) c++;
      p.columns = c;
      p.rows = (n + c - 1) / c;
      break;
    }
    default: break;
  }
  for (i64 i = 0; i < n; i++) p.units.push_back({i % p.columns, i / p.columns, 1, 1});
}

gfx::Color borderTileColour(u8 index) {
  const u8 on = 200;
  const u8 i = index & 7;
  return {(i & 2) ? on : u8(0), (i & 4) ? on : u8(0), (i & 1) ? on : u8(0), 255};
}

void machineDeck::setLayout(deckLayout layout) {
  if (static_cast<i64>(machines.size()) < layoutNeeds(layout)) return;
  tiling = layout;
  applyLayout();
}

void machineDeck::installTiles(i64 w, i64 h) {
  dm->tiles = [this] { paintTiles(); };
  dm->tilesCover = [this](std::vector<gfx::RectF>& rects) { return tilesHoldStill(rects); };
  dm->tilesW = w;
  dm->tilesH = h;
  dm->updateTargetSize();
}

void machineDeck::removeTiles() {
  if (!dm->tiles) return;
  dm->tiles = nullptr;
  dm->tilesCover = nullptr;
  dm->tilesW = dm->tilesH = 0;
  dm->updateTargetSize();
}

void machineDeck::applyLayout() {
  if (tiling != deckLayout::single && static_cast<i64>(machines.size()) < layoutNeeds(tiling))
    tiling = deckLayout::single;
  if (!dm) return;
  if (tiling == deckLayout::single) {
    // Put back first: the single window's size is then kept in the room
    // from where it was.
    placeBack();
    removeTiles();
    return;
  }
  // The cells at the largest whole scale up to the zoom that fits the room
  // with the strip that area gets, by the rule the window's opening size and
  // the zoom keys follow. A plan too big for the room even at scale 1 (five
  // machines stacked) is made as big as the room holds, as a resize by hand
  // to it would be.
  const TilePlan p = tilePlan(tiling, static_cast<i64>(machines.size()), front);
  const gfx::RectI room = roomOf(window);
  const StripFor strip = dm->strip();
  const AreaAtOne cells{p.columns * kCellW, p.rows * kCellH, kMinTilesH};
  const i64 zoom = std::max<i64>(1, dm->screen ? dm->screen->multiplier : 1);
  const i64 s = LargestZoomThatFits(room, strip, cells, 1, zoom);
  const AreaInRoom a = FitAreaInRoom(room, strip, cells.w * s, std::max(cells.h * s, cells.minH), aspectOf(p));
  if (!dm->tiles && window && window->Ready()) placeBeforeTiles = windowPlace{window->Position(), window->Position()};
  dm->reservedTopHeight = a.strip;
  installTiles(a.w, a.h);
  planned = {a.strip, room, false};
  keepOnMonitor(dm->tilesW, dm->tilesH + a.strip, room.w, room.h);
}

void machineDeck::fitPlanned() {
  if (!planned.byHand) {
    applyLayout();
    return;
  }
  const TilePlan p = tilePlan(tiling, static_cast<i64>(machines.size()), front);
  const gfx::RectI room = roomOf(window);
  const AreaInRoom a = FitAreaInRoom(room, dm->strip(), dm->tilesW, dm->tilesH, aspectOf(p));
  dm->reservedTopHeight = a.strip;
  installTiles(a.w, a.h);
  planned = {a.strip, room, true};
  keepOnMonitor(dm->tilesW, dm->tilesH + a.strip, room.w, room.h);
}

void machineDeck::HandleWindowResize() {
  if (tiling == deckLayout::single || !dm || dm->fullscreen || !window) return;
  // The strip's height is part of the plan, worked out for the area planned:
  // it changes only for a reason of its own (the bar was fixed or let go, its
  // face changed), as the room does (the window manager's frame became
  // known, a panel came or went). Once, the plan is made again within them,
  // or an area the user gave is kept within the room.
  if (planned.strip != dm->reservedTopHeight || planned.room != roomOf(window)) fitPlanned();
  // Only a size the program did not give is a resize by hand, and only one
  // the window manager did not give on the window's way (DisplayManager::
  // sizeFrom). Every step of the window's animation toward the plan is
  // reported too, often frames after it was given: taken for the user's,
  // each would plan the tiles again from a size on the way, so that the
  // window crept and stopped short of its plan. A size the window manager
  // gives (it keeps the window within its screen) is taken as it is: snapped
  // and asked for again, it would be fitted again, without end.
  std::optional<gfx::Vec2i> byHand, byManager;
  const auto hear = [&](gfx::Vec2i s) {
    switch (dm->sizeFrom(s.x, s.y)) {
      case DisplayManager::SizeFrom::hand: byHand = s, byManager.reset(); break;
      case DisplayManager::SizeFrom::windowManager: byManager = s, byHand.reset(); break;
      case DisplayManager::SizeFrom::program: break;
    }
  };
  for (const gfx::Vec2i s : window->SizesReported()) hear(s);
  if (window->Resized() && dm->sizedFromOutside(window->Width(), window->Height()))
    hear({int(window->Width()), int(window->Height())});
  if (byManager) dm->takeManagersSize(byManager->x, byManager->y);
  if (!byHand) return;
  dm->currentWidth = byHand->x;
  dm->currentHeight = byHand->y;
  snapTiledResize(dm->currentWidth, dm->currentHeight);
}

void machineDeck::snapTiledResize(i64 w, i64 h) {
  if (tiling == deckLayout::single || !dm) return;
  const TilePlan p = tilePlan(tiling, static_cast<i64>(machines.size()), front);
  h = std::max<i64>(h - dm->reservedTopHeight, 1);
  const i64 bw = p.columns * kCellW, bh = p.rows * kCellH;
  const double aspect = aspectOf(p);
  if (std::llabs(w - dm->tilesW) < std::llabs(h - dm->tilesH))
    w = roundHalfUp(double(h) * aspect);  // the width follows the height
  else
    h = roundHalfUp(double(w) / aspect);
  i64 aw = bw, ah = bh;
  if (w >= bw && h >= bh) aw = w, ah = h;
  const gfx::RectI room = roomOf(window);
  const AreaInRoom a = FitAreaInRoom(room, dm->strip(), aw, ah, aspect);
  dm->reservedTopHeight = a.strip;
  installTiles(a.w, a.h);
  planned = {a.strip, room, true};
  keepOnMonitor(dm->tilesW, a.strip + dm->tilesH, room.w, room.h);
}

void machineDeck::keepOnMonitor(i64 w, i64 h, i64 mw, i64 mh) {
  if (mw <= 0 || mh <= 0 || !window || !window->Ready() || window->Borderless()) return;
  // The room's corner: inside the window manager's frame, so that the
  // frame, its title bar with it, stays on the monitor.
  const gfx::RectI room = roomOf(window);
  const gfx::Vec2i mon{room.x, room.y};
  const gfx::Vec2i at = window->Position();
  i64 x = at.x, y = at.y;
  if (x + w > mon.x + mw) x = mon.x + mw - w;
  if (x < mon.x) x = mon.x;
  if (y + h > mon.y + mh) y = mon.y + mh - h;
  if (y < mon.y) y = mon.y;
  if (x == at.x && y == at.y) return;
  window->SetPosition(int(x), int(y));
  if (placeBeforeTiles) placeBeforeTiles->left = window->Position();
}

void machineDeck::placeBack() {
  const std::optional<windowPlace> place = std::exchange(placeBeforeTiles, std::nullopt);
  if (!place || !window || !window->Ready() || window->Borderless()) return;
  if (window->Position() == place->left && place->left != place->before)
    window->SetPosition(place->before.x, place->before.y);
}

std::vector<gfx::RectF> machineDeck::tileRectsWithFront(i64 frontIndex) const {
  TilePlan p;
  std::vector<gfx::RectF> out;
  tileRectsInto(frontIndex, p, out);
  return out;
}

void machineDeck::tileRectsInto(i64 frontIndex, TilePlan& p, std::vector<gfx::RectF>& out) const {
  tilePlanInto(tiling, static_cast<i64>(machines.size()), frontIndex, p);
  out.clear();
  if (!dm || p.columns <= 0 || p.rows <= 0) {
    out.resize(p.units.size());
    return;
  }
  const float top = float(dm->reservedTopHeight);
  const float aw = float(dm->currentWidth), ah = float(dm->currentHeight) - top;
  const float c = float(p.columns), r = float(p.rows);
  float cw = aw / c, ch = ah / r;
  if (256 * cw > 320 * ch)
    cw = 320 * ch / 256;  // too wide for the 5:4 cell
  else
    ch = 256 * cw / 320;
  for (const tileUnits& u : p.units) {
    out.push_back({float(u.x) * cw + (aw - c * cw) / 2, (ah - r * ch) / 2 + top + float(u.y) * ch, float(u.w) * cw,
                   float(u.h) * ch});
  }
}

void machineDeck::refreshTiles() {
  tileRectsInto(front, planRoom, tilesRoom);
  for (size_t i = 0; i < machines.size() && i < tilesRoom.size(); i++) {
    deckMachine& r = *machines[i];
    if (static_cast<i64>(i) != front) r.zx->screen.updateFlash();
    r.refreshThumb();
  }
}

bool machineDeck::tilesHoldStill(std::vector<gfx::RectF>& rects) {
  refreshTiles();
  rects.assign(tilesRoom.begin(), tilesRoom.end());
  tilesNow.clear();
  for (size_t i = 0; i < machines.size() && i < rects.size(); i++) {
    const gfx::RectF t = rects[i];
    tilesNow.push_back(
        {{t.x, t.y, t.w, t.h}, borderTileColour(machines[i]->zx->io.borderColor), machines[i]->thumbVersion});
  }
  const gfx::Color outline = outlineColour();
  const bool same = tilesNow == tilesShown && outline == outlineShown && front == frontShown;
  tilesShown.swap(tilesNow);
  outlineShown = outline;
  frontShown = front;
  return same;
}

void drawBorderAround(gfx::RectF tile, gfx::RectF picture, gfx::Color c) {
  // The hole left for the picture is what it surely fills: the ring around
  // that is drawn by the border and then by the picture, so that no pixel is
  // left out whatever the renderer's rounding.
  const gfx::RectF s = gfx::SurelyFilled(picture);
  const float x0 = std::max(tile.x, s.x), y0 = std::max(tile.y, s.y);
  const float x1 = std::min(tile.x + tile.w, s.x + s.w), y1 = std::min(tile.y + tile.h, s.y + s.h);
  if (x1 <= x0 || y1 <= y0) {
    gfx::DrawRectangleRec(tile, c);
    return;
  }
  gfx::DrawRectangleRec({tile.x, tile.y, tile.w, y0 - tile.y}, c);
  gfx::DrawRectangleRec({tile.x, y1, tile.w, tile.y + tile.h - y1}, c);
  gfx::DrawRectangleRec({tile.x, y0, x0 - tile.x, y1 - y0}, c);
  gfx::DrawRectangleRec({x1, y0, tile.x + tile.w - x1, y1 - y0}, c);
}

void machineDeck::drawTiles() {
  refreshTiles();
  paintTiles();
}

void machineDeck::paintTiles() {
  const std::vector<gfx::RectF>& rects = tilesRoom;
  for (size_t i = 0; i < machines.size() && i < rects.size(); i++) {
    const deckMachine& r = *machines[i];
    const gfx::RectF t = rects[i];
    const gfx::Color border = borderTileColour(r.zx->io.borderColor);
    if (!r.thumb.Valid()) {
      gfx::DrawRectangleRec(t, border);
      continue;
    }
    const float w = t.w * float(std::min<i64>(r.thumbW, kCellW)) / float(kCellW);
    const float h = t.h * float(std::min<i64>(r.thumbH, kCellH)) / float(kCellH);
    const gfx::RectF picture{t.x + (t.w - w) / 2, t.y + (t.h - h) / 2, w, h};
    drawBorderAround(t, picture, border);
    gfx::DrawTexturePro(r.thumb, {0, 0, float(r.thumbW), float(r.thumbH)}, picture, {255, 255, 255, 255});
  }
  if (front >= 0 && static_cast<size_t>(front) < rects.size())
    gfx::DrawRectangleLinesEx(rects[static_cast<size_t>(front)], 2, outlineColour());
}

gfx::Color machineDeck::outlineColour() const {
  const kovui::Colour sel = theme.SelFill;
  return sel.A == 0 ? gfx::Color{0, 255, 255, 255} : gfx::Color{sel.R, sel.G, sel.B, sel.A};
}

namespace {

// The last version a thumbnail took.
u64 thumbVersions = 0;

}  // namespace

void deckMachine::refreshThumb() {
  // The ULA's own picture is the screen's bytes and its flash phase: while
  // they hold, the thumbnail shows it already. Other pictures (a Next's, the
  // Timex hi-colour one) are decoded and compared.
  const SpectrumScreen& s = zx->screen;
  const bool ula = !(zx->io.next && zx->memory.isNext()) && zx->videoRenderer && zx->videoRenderer->Name().empty();
  const bool flash = s.flashEnabled && s.flashTickTock;
  if (ula && thumb.Valid() && shownScreen.valid && shownScreen.flash == flash && shownScreen.bitmap == s.bitmap &&
      shownScreen.attributes == s.attributes)
    return;
  if (ula)
    DecodeULAInto(s, decoded);
  else
    decoded = zx->DecodeDisplay();
  shownScreen.valid = ula;
  if (ula) {
    shownScreen.flash = flash;
    shownScreen.bitmap = s.bitmap;
    shownScreen.attributes = s.attributes;
  }
  if (decoded.width == thumbW && decoded.height == thumbH && thumb.Valid()) {
    // An unchanged picture is not uploaded again.
    if (decoded.pixels == pixels) return;
    pixels.swap(decoded.pixels);
    thumb.Update(pixels);
    thumbVersion = ++thumbVersions;
    return;
  }
  thumb.Unload();
  thumbW = thumbH = 0;
  pixels.clear();
  auto t = gfx::Texture::FromRGBA(decoded.width, decoded.height, decoded.pixels, true);
  if (!t) return;
  thumb = std::move(*t);
  thumb.SetFilter(gfx::Filter::Bilinear);
  // The picture is opaque: drawn without blending, the same pixels for less work.
  (void)thumb.SetBlend(gfx::BlendMode::None);
  thumbW = decoded.width;
  thumbH = decoded.height;
  pixels = decoded.pixels;
  thumbVersion = ++thumbVersions;
}

}  // namespace tarvo
