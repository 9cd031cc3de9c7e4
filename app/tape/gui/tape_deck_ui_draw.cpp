/*
 * Paints the deck from the state Update left behind and fits its text. Draw first has canvas()
 * make or reuse the context in round, which the panel, bar, button and glyph helpers use without a
 * check, then paints the panel before the parts that lie on it. The chip and the full deck share
 * these helpers and differ in the rectangles they pass. Shapes go through the canvas, icon pixels
 * through gfx and text through the bitmap font; nothing here changes the deck model or the pointer
 * state.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/tape/gui/cassette.hpp"
#include "app/tape/gui/tape_deck_ui.hpp"
#include "gfx/draw.hpp"
#include "kovui/kovuisdl/ui_text.hpp"

namespace tarvo {

namespace {

// The given alpha replaces the theme colour's own; the overload below keeps it.
canvas::Color rgba(kovui::Colour c, u8 a) { return {c.R, c.G, c.B, a}; }
canvas::Color rgba(kovui::Colour c) { return {c.R, c.G, c.B, c.A}; }

constexpr canvas::Color kBarBase{232, 69, 63, 255};
constexpr kovui::Colour kLabelInk{22, 24, 70, 255};

// A twelfth of the height, held to 4 to 14: a height of 36 gives 4, 120 gives 10 and 200 gives 14.
float panelRadius(i64 h) { return float(std::clamp<i64>(h / 12, 4, 14)); }

// "m:ss" of whole seconds, rounded halves up.
std::string minutesAndSeconds(double seconds) {
  // Negative times count as 0. Minutes do not roll over into hours, so 3599.5 seconds become 3600
  // and read "60:00".
  const i64 t = i64(std::floor(std::max(seconds, 0.0) + 0.5));
  return fmt::format("{}:{:02}", t / 60, t % 60);
}

void drawButtonFace(canvas::Context& ctx, deckRect r, bool lit, bool hovered, const kovui::Theme& theme) {
  const float x = float(r.X), y = float(r.Y), w = float(r.W), h = float(r.H);
  // The cap at a third of the height keeps the corners of low buttons apart: a height of 9 gives 3
  // instead of the panel's minimum of 4.
  const float rad = std::min(panelRadius(r.H), float(r.H / 3));
  ctx.SetFillColor(rgba(theme.Panel, 235));
  ctx.FillRoundRect(x, y, w, h, rad);
  // Lit wins over hovered. Its gradient has the dark colour first, the reverse of the other two,
  // which makes the face look pushed in.
  if (lit)
    ctx.FillRoundRectGradient({0, 0, 0, 110}, {255, 255, 255, 25}, x, y, w, h, rad);
  else if (hovered)
    ctx.FillRoundRectGradient({255, 255, 255, 85}, {0, 0, 0, 25}, x, y, w, h, rad);
  else
    ctx.FillRoundRectGradient({255, 255, 255, 45}, {0, 0, 0, 45}, x, y, w, h, rad);
  ctx.SetStrokeColor(rgba(lit || hovered ? theme.Text : theme.DimText));
  ctx.SetLineWidth(1);
  ctx.StrokeRoundRect(x, y, w, h, rad);
}

}  // namespace

std::string fitText(const kovuisdl::BDFText& font, std::string_view text, int scale, i64 width) {
  if (font.Measure(text, scale) <= width) return std::string(text);
  // Cut at code point starts only.
  for (std::size_t n = text.size(); n-- > 0;) {
    // n is the first byte dropped. A byte of the form 10xxxxxx continues a UTF-8 character, so
    // cutting there would split it. The last round, n = 0, tries "..." alone.
    if ((u8(text[n]) & 0xC0) == 0x80) continue;
    std::string cut = std::string(text.substr(0, n)) + "...";
    if (font.Measure(cut, scale) <= width) return cut;
  }
  return "";
}

std::string deckTimeText(double elapsed, double length, i64 width, int scale, int cellW) {
  const std::string e = minutesAndSeconds(elapsed);
  const std::string whole = e + " / " + minutesAndSeconds(length);
  // Bytes can stand for cells here because the text holds only digits, colons, spaces and a slash.
  // "1:05 / 4:30" is 11 cells, so it needs 88 pixels at scale 1 with 8-pixel cells.
  const auto fits = [&](const std::string& s) { return i64(s.size()) * scale * cellW <= width; };
  if (fits(whole)) return whole;
  if (fits(e)) return e;
  return "";
}

int labelScale(deckRect label, int cellW, int cellH, std::size_t chars, int deckScale, bool big) {
  // A cell height of 0 gives scale 1 instead of a division by zero. The loop below also stops at 1
  // even if the text is still too wide, and drawLabel leaves the rest to fitText.
  int s = int(std::clamp<i64>(cellH > 0 ? label.H / cellH : 1, 1, 8));
  if (!big) s = std::min(s, deckScale);
  while (s >= 2 && i64(chars) * cellW * s > label.W) s--;
  return s;
}

std::string_view chipIconName(const tapeDeckView& v) { return v.Playing ? "pause" : "play"; }

// Needs a device, which Draw checks first. A new window size replaces the context, while the
// shared cache is kept and passed to the next one.
canvas::Context& tapeDeckUI::canvas(i64 w, i64 h) {
  if (!roundCache) roundCache = canvas::NewSharedCache();
  if (!round || roundW != w || roundH != h) {
    round = canvas::NewContext(*device, i32(w), i32(h), *roundCache);
    round->SetAntialias(true);
    roundW = w;
    roundH = h;
  }
  return *round;
}

void tapeDeckUI::drawPanel(deckRect r, const kovui::Theme& theme) {
  canvas::Context& ctx = *round;
  const float rad = panelRadius(r.H);
  ctx.SetFillColor(rgba(theme.Panel, 225));
  ctx.FillRoundRect(float(r.X), float(r.Y), float(r.W), float(r.H), rad);
  ctx.SetStrokeColor(rgba(theme.DimText));
  ctx.SetLineWidth(1);
  ctx.StrokeRoundRect(float(r.X), float(r.Y), float(r.W), float(r.H), rad);
}

void tapeDeckUI::drawBar(deckRect r) {
  if (r.empty()) return;
  canvas::Context& ctx = *round;
  const float x = float(r.X), y = float(r.Y), w = float(r.W), h = float(r.H), rad = h / 2;
  ctx.SetFillColor({0, 0, 0, 150});
  ctx.FillRoundRect(x, y, w, h, rad);
  // Less than one pixel of progress draws no fill. From there on the fill is at least as wide as
  // the bar is high, so that its round ends keep their shape: in a 100 by 6 bar, 2 % is 2 pixels
  // but is drawn 6 wide.
  if (view.Fraction * w >= 1) {
    // The double remainder keeps negative variants in 0 to 11: -1 becomes 11, a turn of 330
    // degrees.
    ctx.SetFillColor(rotateHue(kBarBase, 30.0 * (((view.Variant % 12) + 12) % 12)));
    ctx.FillRoundRect(x, y, std::max(float(view.Fraction) * w, h), h, rad);
  }
  ctx.SetStrokeColor({255, 255, 255, 60});
  ctx.SetLineWidth(1);
  ctx.StrokeRoundRect(x, y, w, h, rad);
}

void tapeDeckUI::drawSprite(deckRect r, const icon& ic, bool lit, const kovui::Theme& theme) {
  if (!iconOK || r.H < 12) return;
  // Whole-number scales keep the icon's pixels square. Heights 12 to 27 give 1, 28 gives 2, and 52
  // or more gives 4.
  const i64 k = std::clamp<i64>((r.H - 4) / 12, 1, 4);
  const IconBox b = iconBounds(ic);
  // Centres the box from iconBounds, not the whole icon, so empty margins do not push the picture
  // aside. A lit icon moves one pixel right and down with the pressed look.
  const i64 left = r.X + (r.W - (b.x1 - b.x0) * k) / 2 + (lit ? 1 : 0);
  const i64 top = r.Y + (r.H - (b.y1 - b.y0) * k) / 2 + (lit ? 1 : 0);
  const gfx::Color c{theme.Text.R, theme.Text.G, theme.Text.B, theme.Text.A};
  for (const iconRun& run : iconRuns(ic))
    if (run.ink)
      gfx::DrawRectangle(int(left + (run.x - b.x0) * k), int(top + (run.y - b.y0) * k), int(k * run.n), int(k), c);
}

void tapeDeckUI::drawButton(int i, const kovui::Theme& theme) {
  const deckRect r = layout.Buttons[std::size_t(i)];
  if (r.empty()) return;
  // The pressed look goes when the pointer leaves the button, matching interact, where a release
  // elsewhere does nothing.
  const bool pressed = hover == i && down == i && held_;
  bool lit = pressed;
  if (i == kTapeButtonPlay) lit = lit || view.Playing;
  if (i == kTapeButtonPause) lit = lit || view.Paused;
  if (i == kTapeButtonRewind) lit = lit || view.Rewinding;
  drawButtonFace(*round, r, lit, hover == i, theme);
  drawSprite(r, icons[std::size_t(i)], lit, theme);
}

void tapeDeckUI::drawGlyph(deckRect r, deckHit which, const kovui::Theme& theme) {
  if (r.empty()) return;
  canvas::Context& ctx = *round;
  const bool pressed = hit == which && press == which && held_;
  drawButtonFace(ctx, r, pressed, hit == which, theme);
  // The inset is a quarter of the height on all sides, and a pressed glyph shifts by one pixel.
  const float h = float(r.H), d = float(r.H / 4), off = pressed ? 1 : 0;
  const float x = float(r.X) + off, y = float(r.Y) + off, w = float(r.W);
  ctx.SetStrokeColor(rgba(theme.Text));
  ctx.SetLineWidth(float(std::max<i64>(r.H / 9, 1)));
  ctx.BeginPath();
  if (which == kHitMinimise) {
    ctx.MoveTo(x + d, y + 0.68f * h);
    ctx.LineTo(x + w - d, y + 0.68f * h);
  } else {
    ctx.MoveTo(x + d, y + d);
    ctx.LineTo(x + w - d, y + h - d);
    ctx.Stroke();
    ctx.BeginPath();
    ctx.MoveTo(x + w - d, y + d);
    ctx.LineTo(x + d, y + h - d);
  }
  ctx.Stroke();
}

void tapeDeckUI::drawLabel(kovuisdl::BDFText& font, const kovui::Theme& theme) {
  if (view.Label.empty()) return;
  const int cw = font.CellW(), ch = font.CellH();
  if (layout.LabelOnCassette) {
    const deckRect l = layout.Label;
    // Counts cells by measuring at scale 1, as the byte count would be too high for multi-byte
    // characters.
    const std::size_t chars = std::size_t(cw > 0 ? font.Measure(view.Label, 1) / cw : 0);
    const int s = labelScale(l, cw, ch, chars, scale, size == kCassetteBig);
    const std::string text = fitText(font, view.Label, s, l.W);
    // The text stands on the label's lower edge, so a scale lowered to fit the width leaves the
    // spare room above it.
    font.Draw(text, int(l.X + 2), int(l.Y + l.H - s * ch), s, kLabelInk);
  } else if (!layout.Name.empty()) {
    const deckRect n = layout.Name;
    font.Draw(fitText(font, view.Label, scale, n.W), int(n.X), int(n.Y), scale, theme.Text);
  }
}

void tapeDeckUI::drawTime(kovuisdl::BDFText& font, deckRect r, bool right, const kovui::Theme& theme) {
  if (r.empty()) return;
  const std::string t = deckTimeText(view.Elapsed, view.Length, r.W, scale, font.CellW());
  if (t.empty()) return;
  // The width of the text actually chosen, so that the short form with only the elapsed time also
  // ends at the right edge.
  const int w = font.Measure(t, scale);
  const int x = int(right ? r.X + r.W - w : r.X);
  font.Draw(t, x, int(r.Y + (r.H - scale * font.CellH()) / 2), scale, theme.DimText);
}

void tapeDeckUI::drawChip(const kovui::Theme& theme) {
  drawPanel(chip.Panel, theme);
  if (!chip.Cassette.empty())
    drawCassette(*round,
                 {float(chip.Cassette.X), float(chip.Cassette.Y), float(chip.Cassette.W), float(chip.Cassette.H)},
                 cassetteShapes(view.Variant, view.Spin, view.Fraction));
  if (!chip.Play.empty()) {
    const bool pressed = hit == kHitChipPlay && press == kHitChipPlay && held_;
    drawButtonFace(*round, chip.Play, pressed || view.Playing, hit == kHitChipPlay, theme);
    // Compares the name so that the choice between play and pause stays in chipIconName alone.
    const std::size_t icon = chipIconName(view) == "pause" ? kTapeButtonPause : kTapeButtonPlay;
    drawSprite(chip.Play, icons[icon], pressed || view.Playing, theme);
  }
  drawGlyph(chip.Close, kHitChipClose, theme);
  drawBar(chip.Bar);
  if (kovuisdl::BDFText* font = kovuisdl::UITextFace()) drawTime(*font, chip.Time, false, theme);
}

void tapeDeckUI::Draw(const kovui::Theme& theme) {
  if (!device || !drawable()) return;
  // Must run before any helper below, as they use *round directly.
  canvas(lastW_, lastH_);
  if (chipStyle) {
    drawChip(theme);
    return;
  }
  drawPanel(layout.Panel, theme);
  if (!layout.Cassette.empty())
    drawCassette(
        *round,
        {float(layout.Cassette.X), float(layout.Cassette.Y), float(layout.Cassette.W), float(layout.Cassette.H)},
        cassetteShapes(view.Variant, view.Spin, view.Fraction));
  drawBar(layout.Bar);
  for (int i = 0; i < 4; i++) drawButton(i, theme);
  drawGlyph(layout.Minimise, kHitMinimise, theme);
  drawGlyph(layout.Close, kHitClose, theme);
  if (kovuisdl::BDFText* font = kovuisdl::UITextFace()) {
    drawLabel(*font, theme);
    drawTime(*font, layout.Time, true, theme);
  }
}

}  // namespace tarvo
