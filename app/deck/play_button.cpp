/*
 * Places, tracks and paints the play button over a paused machine's picture. The frame loop picks
 * an area, passes it to Update, which turns the mouse into hover, down and a click, and then to
 * Draw, which paints from those same flags. Both must get the same area in a turn, since the
 * square is worked out afresh from it each time.
 */
#include "app/deck/play_button.hpp"

#include <algorithm>

#include "canvas/cache.hpp"
#include "canvas/canvassdl/device.hpp"
#include "canvas/context.hpp"
#include "gfx/draw.hpp"
#include "gfx/window.hpp"

namespace tarvo {

// A quarter of the shorter side, cut down to whole steps of 16 and held between 4 and 10 steps.
// For 800 x 576 that is 144 / 16 = 9 steps, a side of 144; for 400 x 336 it is 5.25, cut to 5, a
// side of 80.
float playButtonSize(float w, float h) {
  return 16.0f * float(std::clamp(int(0.25f * std::min(w, h) * 0.0625f), 4, 10));
}

gfx::RectF playButtonSquare(float x, float y, float w, float h) {
  const float s = playButtonSize(w, h);
  return {x + (w - s) * 0.5f, y + 0.5f * (h - s), s, s};
}

playButton newPlayButton(const std::map<std::string, tarvo::icon>& transport) {
  playButton b;
  if (auto it = transport.find("play"); it != transport.end()) {
    b.icon = it->second;
    b.iconOK = true;
  }
  return b;
}

bool playButtonShown(const Tarvo& front, bool consoleOpen) {
  return front.paused && !front.stopped && !front.stopping && !consoleOpen;
}

// The front index is checked against the machines and again against the rectangles, so an index
// that fits neither falls through to the window's area.
gfx::RectF playButtonArea(const machineDeck* deck, const DisplayManager& dm, i64 windowW, i64 windowH) {
  if (deck && deck->tiling != deckLayout::single && deck->front >= 0 &&
      deck->front < static_cast<i64>(deck->machines.size())) {
    const auto rects = deck->tileRectsWithFront(deck->front);
    if (static_cast<size_t>(deck->front) < rects.size()) return rects[static_cast<size_t>(deck->front)];
  }
  const float top = float(dm.reservedTopHeight);
  return {0, top, float(windowW), float(windowH) - top};
}

bool playButton::Update(bool show, bool blocked, float x, float y, float w, float h) {
  const gfx::InputState* mouse = in;
  if (!mouse && gfx::Current()) mouse = &gfx::Current()->Input();
  static const gfx::InputState kNone;
  if (!mouse) mouse = &kNone;
  bool clicked = false;
  hover = false;
  if (show && !blocked) {
    const gfx::RectF s = playButtonSquare(x, y, w, h);
    const float mx = float(mouse->MouseX()), my = float(mouse->MouseY());
    hover = mx >= s.x && mx < s.x + s.w && my >= s.y && my < s.y + s.h;
  }
  if (hover && mouse->IsMouseButtonPressed(gfx::MouseButton::Left)) down = true;
  // Leaving the button while holding keeps down set, so coming back and releasing on it still
  // clicks. A release while blocked gives no click, because hover is then false.
  if (down && mouse->IsMouseButtonReleased(gfx::MouseButton::Left)) {
    clicked = hover;
    down = false;
  }
  // Must come after the release test: the button is already up in the turn of a release, so
  // clearing down earlier would lose every click.
  if (!mouse->IsMouseButtonDown(gfx::MouseButton::Left) || !show) down = false;
  // Called even when hidden or blocked, with hover false, so that the hand cursor is given up.
  if (handCursor) handCursor(hand, hover);
  return clicked;
}

std::vector<IconFill> playButton::iconFillsIn(float x, float y, float w, float h) const {
  if (!iconOK) return {};
  const float s = playButtonSize(w, h);
  const float off = hover && down ? 1.0f : 0.0f;
  const float left = x + (w - s) * 0.5f + off, top = y + 0.5f * (h - s) + off;
  // One icon pixel is a sixteenth of the side, so a side of 144 gives 9. The drawing is then
  // centred by its inked bounds, not by the whole grid.
  const i64 p = std::clamp<i64>(i64(s) / 16, 4, 10);
  const IconBox b = iconBounds(icon);
  const i64 il = i64(left + 0.5f * s) - ((b.x1 - b.x0) * p) / 2;
  const i64 it = i64(top + 0.5f * s) - ((b.y1 - b.y0) * p) / 2;
  std::vector<IconFill> out;
  for (const IconFill& f : iconFills(icon, il, it, p))
    if (f.ink) out.push_back(f);
  return out;
}

void playButton::Draw(float x, float y, float w, float h, const kovui::Theme& theme) {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  if (!ctx) {
    device = std::make_shared<canvassdl::Device>(win->Sdl());
    cache = canvas::NewSharedCache();
    ctx = canvas::NewContext(*device, win->Width(), win->Height(), *cache);
    ctx->SetAntialias(true);
  }
  const gfx::RectF s = playButtonSquare(x, y, w, h);
  const float r = std::clamp(s.w / 12, 4.0f, 14.0f);
  const bool pressed = hover && down;
  kovui::Colour outline = hover ? theme.Text : theme.DimText;
  canvas::Color top{255, 255, 255, 45}, bottom{0, 0, 0, 45};
  // Tested before hover, because a pressed button is hovered too.
  if (pressed)
    top = {0, 0, 0, 95}, bottom = {255, 255, 255, 25};
  else if (hover)
    top = {255, 255, 255, 85}, bottom = {0, 0, 0, 25};
  ctx->SetFillColor({theme.Panel.R, theme.Panel.G, theme.Panel.B, 215});
  ctx->FillRoundRect(s.x, s.y, s.w, s.h, r);
  ctx->FillRoundRectGradient(top, bottom, s.x, s.y, s.w, s.h, r);
  ctx->SetStrokeColor({outline.R, outline.G, outline.B, outline.A});
  ctx->SetLineWidth(2);
  ctx->StrokeRoundRect(s.x, s.y, s.w, s.h, r);
  const gfx::Color ink{theme.Text.R, theme.Text.G, theme.Text.B, theme.Text.A};
  for (const IconFill& f : iconFillsIn(x, y, w, h)) gfx::DrawRectangle(int(f.x), int(f.y), int(f.w), int(f.h), ink);
}

void playButton::Unload() {
  // The cache needs the device to free what it holds there, so this comes before both are dropped.
  // A later Draw builds all three again.
  if (cache && device) cache->Unload(*device);
  ctx.reset();
  cache.reset();
  device.reset();
}

}  // namespace tarvo
