/*
 * Draws the console's panel and turns the pointer into resizing, hovering and button commands.
 * Draw dims the window, points draw at the panel cache while drawPanel works, then restores it and
 * adds the grip's glow outside the cache. Within drawPanel the transcript is wrapped into rows,
 * and drawLine colours each row from the ink spans that hudSpans finds. UpdatePointer lets
 * UpdateResize have the pointer first, and both take their geometry from the same panelTopY and
 * buttonRects as the drawing, so the hit areas match the picture.
 */
#include <algorithm>
#include <string>

#include <re2/re2.h>

#include "app/debugger/gui/hud.hpp"
#include "kovui/text.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

namespace {

// Cubic ease for x in 0..1. The halves meet at 0.5, where both give 0.5, and the ends give exactly
// 0 and 1.
float easeInOut(float x) { return x < 0.5f ? 4 * x * x * x : 1 - (2 - 2 * x) * (2 - 2 * x) * (2 - 2 * x) / 2; }

kovui::Colour rgb(u32 v) { return {u8(v >> 16), u8(v >> 8), u8(v), 255}; }

// Condition codes count as registers too, so NZ in a jump gets the same ink as A. Case is ignored,
// and AF' can match because the operand pattern lets a name end in an apostrophe.
bool isRegister(std::string_view token) {
  static constexpr std::array<std::string_view, 29> regs = {
      "A",  "B",  "C",  "D",   "E",   "H",   "L",   "I",  "R", "AF", "AF'", "BC", "DE", "HL", "SP",
      "PC", "IX", "IY", "IXH", "IXL", "IYH", "IYL", "NZ", "Z", "NC", "PO",  "PE", "P",  "M"};
  std::string up(token);
  for (char& c : up) c = char(std::toupper(static_cast<unsigned char>(c)));
  return std::ranges::find(regs, up) != regs.end();
}

}  // namespace

// Indexed by a span's ink: 1 address, 2 bytes, 3 mnemonic, 4 register, 5 number. Entry 0 is a
// placeholder that drawLine replaces with the caller's colour. Any other scheme gives nullopt,
// which means one colour for the whole line.
std::optional<std::array<kovui::Colour, 6>> hudPalette(int scheme) {
  switch (scheme) {
    case 1: return std::array{rgb(0), rgb(0x7F849C), rgb(0x94E2D5), rgb(0xCBA6F7), rgb(0x89B4FA), rgb(0xFAB387)};
    case 2: return std::array{rgb(0), rgb(0x8087A2), rgb(0x8BD5CA), rgb(0xC6A0F6), rgb(0x8AADF4), rgb(0xF5A97F)};
    case 3: return std::array{rgb(0), rgb(0x838BA7), rgb(0x81C8BE), rgb(0xCA9EE6), rgb(0x8CAAEE), rgb(0xEF9F76)};
    default: return std::nullopt;
  }
}

// Drops empty spans and merges neighbours of equal ink, so a row needs fewer text calls: "," and
// "start", both ink 0, become ",start".
std::vector<hudSpan> joinSpans(std::vector<hudSpan> spans) {
  std::vector<hudSpan> out;
  for (hudSpan& s : spans) {
    if (s.text.empty()) continue;
    if (!out.empty() && out.back().ink == s.ink)
      out.back().text += s.text;
    else
      out.push_back(std::move(s));
  }
  return out;
}

std::vector<hudSpan> operandSpans(std::string_view text) {
  // The 0x alternative must come before the plain digits: RE2 takes the first alternative that
  // matches, and "0x01" would otherwise split into "0" and "x01".
  static const RE2 token(R"(0[xX][0-9A-Fa-f]+|\$[0-9A-Fa-f]+|[0-9][0-9A-Fa-f]*[Hh]?|[A-Za-z_][A-Za-z0-9_]*'?)");
  std::vector<hudSpan> out;
  std::size_t pos = 0;
  re2::StringPiece found;
  while (pos < text.size() &&
         token.Match(re2::StringPiece(text.data(), text.size()), pos, text.size(), RE2::UNANCHORED, &found, 1)) {
    // The match points into text itself, so the pointer difference is its offset. Text skipped
    // between pos and there is kept as ink 0, so the spans always add up to the whole input.
    const std::size_t at = std::size_t(found.data() - text.data());
    if (found.empty()) break;
    if (at > pos) out.push_back({std::string(text.substr(pos, at - pos)), 0});
    const std::string_view tok(found.data(), found.size());
    hudInk ink = 0;
    if (std::isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '$')
      ink = 5;
    else if (isRegister(tok))
      ink = 4;
    out.push_back({std::string(tok), ink});
    pos = at + found.size();
  }
  if (pos < text.size()) out.push_back({std::string(text.substr(pos)), 0});
  return out;
}

std::vector<hudSpan> hudSpans(std::string_view line) {
  static const RE2 mem(R"(^( )([0-9A-F]{4})(  )((?:[0-9A-F]{2} ){1,8})((?:   ){0,7} .{8})$)");
  static const RE2 dis(R"(^( )([0-9A-F]{4})(  )([0-9A-F]{2}(?: [0-9A-F]{2}){0,3})( {2,})([A-Za-z.?][^ ]*)(.*)$)");
  const re2::StringPiece in(line.data(), line.size());
  std::string g1, g2, g3, g4, g5, g6, g7;
  // A dump row has 24 columns of bytes, a space and 8 characters, 33 in all. With three bytes, g4
  // holds 9 and g5 the other 24. The sum rejects lines whose padding does not fit their byte
  // count.
  if (RE2::FullMatch(in, mem, &g1, &g2, &g3, &g4, &g5) && kovui::RuneCount(g4) + kovui::RuneCount(g5) == 33)
    return joinSpans({{g1, 0}, {g2, 1}, {g3, 0}, {g4, 2}, {g5, 0}});
  if (RE2::FullMatch(in, dis, &g1, &g2, &g3, &g4, &g5, &g6, &g7)) {
    std::vector<hudSpan> spans = {{g1, 0}, {g2, 1}, {g3, 0}, {g4, 2}, {g5, 0}, {g6, 3}};
    for (hudSpan& s : operandSpans(g7)) spans.push_back(std::move(s));
    return joinSpans(std::move(spans));
  }
  return {{std::string(line), 0}};
}

// The height is cut to whole pixels before the slide is applied. At 400 pixels and a fraction of
// 0.5 the top is 200 when anim is 1, and 400, just below the window, when it is 0.
int debugHUD::panelTopY(int windowHeight) const {
  const int g = int(float(windowHeight) * heightFrac);
  const int offset = int((1 - anim) * float(g));
  return windowHeight - g + offset;
}

std::array<kovui::Rect, 3> debugHUD::buttonRects(int windowHeight) const {
  const int top = panelTopY(windowHeight);
  std::array<kovui::Rect, 3> out;
  for (int i = 0; i < 3; i++) out[i] = {9 + 42 * i, top + 9, 38, 38};
  return out;
}

void debugHUD::drawSprite(int x, int y, int scale, kovui::Colour colour, const icon& rows) {
  drawRuns(x, y, scale, colour, iconBounds(rows), iconRuns(rows));
}

// Runs are placed relative to the box's corner, so the picture's first inked column and row land
// on x and y whatever empty border the icon has.
void debugHUD::drawRuns(int x, int y, int scale, kovui::Colour colour, const IconBox& b,
                        const std::vector<iconRun>& runs) {
  for (const iconRun& run : runs) {
    if (!run.ink) continue;
    draw->FillRect({int(x + (run.x - b.x0) * scale), int(y + (run.y - b.y0) * scale), int(run.n * scale), scale},
                   colour);
  }
}

void debugHUD::drawLine(std::string_view line, int x, int y, int scale, kovui::Colour colour) {
  auto palette = hudPalette(colours);
  if (!palette) {
    draw->DrawText(line, x, y, scale, colour);
    return;
  }
  (*palette)[0] = colour;
  // The spans are kept by the line's text and hold inks, not colours, so a change of scheme or
  // text colour needs no clearing here.
  auto known = std::ranges::find_if(spansShown, [line](const auto& e) { return e.first == line; });
  if (known == spansShown.end()) {
    // The panel shows at most 16 lines: older ones go.
    if (spansShown.size() >= 32) spansShown.erase(spansShown.begin());
    spansShown.emplace_back(std::string(line), hudSpans(line));
    // Adding an entry can move the vector's storage, so the iterator has to be taken again.
    known = spansShown.end() - 1;
  }
  for (const hudSpan& s : known->second) {
    draw->DrawText(s.text, x, y, scale, (*palette)[std::clamp(s.ink, 0, 5)]);
    x += kovui::RuneCount(s.text) * std::max(scale, 1) * cellW;
  }
}

// Needs cur to be set. Width and text are the whole key, so a change of face has to reset it: the
// same width then holds another number of cells.
void debugHUD::wrapRows(int width) {
  const std::vector<std::string>& lines = cur->scroll;
  if (width == wrappedWidth && lines == wrappedLines) return;
  rows.clear();
  for (const std::string& line : lines)
    for (std::string& row : kovui::WrapTextLine(*draw, line, width, 2)) rows.push_back(std::move(row));
  wrappedLines = lines;
  wrappedWidth = width;
}

void debugHUD::Draw(int W, int H) {
  if (!Visible()) return;
  const int g = int(float(H) * heightFrac);
  const int top = panelTopY(H);
  // The machine is dimmed behind the console. An opaque panel covers all
  // from its top down (its first fill), so only the rows above it are.
  const int dimmed = theme.Panel.A == 255 ? std::clamp(top, 0, H) : H;
  if (dimmed > 0) draw->FillRect({0, 0, W, dimmed}, {0, 0, 0, u8(int(90 * anim))});
  // The panel goes through its cache: every call below lands in it.
  kovui::Renderer* const outer = draw;
  kovui::Renderer& r = panelCache.begin(*outer, {0, top, W, g});
  draw = &r;
  drawPanel(W, H, g, top);
  // Must come before the glow, which belongs on the window and not in the cached panel.
  draw = outer;
  panelCache.end();
  // The grip's glow, over the panel's first rows (where nothing else is
  // drawn) and the two above it: after the panel, the same pixels.
  if (gripGlow > 0) {
    const float e = easeInOut(gripGlow);
    const u8 a = u8(int(255 * e));
    const int o = int(float(W) * e);
    if (o > 0) draw->FillRect({(W - o) / 2, top, o, 1}, {theme.DirText.R, theme.DirText.G, theme.DirText.B, a});
    const int b = int(float(W / 6) * e);
    if (b > 0) {
      // The subtraction is done in int because the target channel may be the darker one.
      const auto mix = [e](u8 from, u8 to) { return u8(int(from + (int(to) - int(from)) * e)); };
      draw->FillRect({(W - b) / 2, top - 2, b, 4},
                     {mix(theme.Border.R, theme.DirText.R), mix(theme.Border.G, theme.DirText.G),
                      mix(theme.Border.B, theme.DirText.B), a});
    }
  }
}

void debugHUD::drawPanel(int W, int H, int g, int top) {
  kovui::Renderer& r = *draw;
  r.FillRect({0, top, W, g}, theme.Panel);
  const auto rects = buttonRects(H);
  for (std::size_t i = 0; i < hudButtons.size(); i++) {
    const kovui::Rect& b = rects[i];
    r.FillRect(b, hudButtons[i].sprite == hotButton ? theme.ButtonHot : theme.Button);
    auto it = sprites.find(std::string(hudButtons[i].sprite));  // short: no allocation
    if (it == sprites.end()) continue;
    const IconBox box = iconBounds(it->second);
    // The sprite's runs are made once (the sprites are the buttons' own).
    std::vector<iconRun>& runs = buttonRuns[i];
    if (runs.empty()) runs = iconRuns(it->second);
    // Centres the icon at scale 2: one of 7 x 12 cells is 14 x 24 pixels, which leaves 12 at the
    // left and 7 above.
    drawRuns(b.X + int(38 + 2 * box.x0 - 2 * box.x1) / 2, b.Y + int(38 - 2 * (box.y1 - box.y0)) / 2, 2,
             theme.ButtonText, box, runs);
  }
  std::string& cap = capShown;
  cap.assign(" ");
  cap.append(caption.empty() ? std::string_view("machine") : std::string_view(caption));
  cap.append("  ");
  const int textY = top + (32 - 2 * cellH) / 2 + 12;
  r.DrawText(cap, 148, textY, 2, theme.DirText);
  std::string& status = statusShown;
  status.clear();
  for (const hudButton& b : hudButtons)
    if (b.sprite == hotButton) status.assign(b.hint);
  if (hotButton.empty()) status.assign(!cur ? "no machine" : active ? "stopped" : "running");
  r.DrawText(status, 148 + kovui::RuneCount(cap) * cellW * 2, textY, 2, theme.DimText);

  const int step = 2 * cellH + lineGap;
  // The 68 is the 56 pixels above the first row plus 12 around the prompt. With 8-pixel cells and
  // no gap, a 400-pixel panel has room for 19 rows and is held to 16, while one of 66 gives -1 and
  // is held to 0.
  const int shown = std::clamp((g - 2 * cellH - 68) / std::max(step, 1), 0, 16);
  if (cur && shown > 0) {
    // Rows as wide as the panel less the margin each side (and one cell at
    // the least, so that a row is never empty); the newest at the bottom.
    wrapRows(std::max(W - 24, 2 * cellW));
    const std::size_t first = rows.size() > std::size_t(shown) ? rows.size() - shown : 0;
    int y = top + 56;
    for (std::size_t i = first; i < rows.size(); i++, y += step) drawLine(rows[i], 12, y, 2, theme.Text);
  }
  std::string& prompt = promptShown;
  prompt.assign("> ");
  for (char32_t c : input) prompt += kovui::EncodeRune(c);
  const i64 ms =
      wallMillis
          ? wallMillis()
          : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // The cursor shows for the first half of each second; the changed prompt text makes the cached
  // panel be drawn again.
  if ((ms / 500) % 2 == 0) prompt += "_";
  r.DrawText(prompt, 12, top + g - 2 * cellH - 6, 2, theme.Text);
}

bool debugHUD::UpdateResize(int, int H, const kovui::Input& in) {
  if (!active || anim < 1) {
    fadeGrip();
    return false;
  }
  const auto glow = [this] { gripGlow = std::min(1.0f, gripGlow + 0.06f); };
  if (resizing) {
    heightFrac = std::clamp(float(H - in.MouseY) / float(H), 0.22f, 0.8f);
    // Checked after the height is set, so the position at release still counts.
    if (!in.LeftDown) resizing = false;
    glow();
    return true;
  }
  const int top = panelTopY(H);
  if (in.MouseY >= top - 10 && in.MouseY <= top + 10) {
    if (in.LeftPressed) resizing = true;
    glow();
    return true;
  }
  fadeGrip();
  return false;
}

// The grip goes first: its band reaches 10 pixels below the top and the buttons begin at 9, so a
// press on their upper edge resizes instead of running a command.
bool debugHUD::UpdatePointer(int W, int H, const kovui::Input& in) {
  if (UpdateResize(W, H, in)) {
    hotButton.clear();
    return true;
  }
  hotButton.clear();
  if (!active || anim < 1) return false;
  const auto rects = buttonRects(H);
  for (std::size_t i = 0; i < rects.size(); i++) {
    if (!rects[i].Contains(in.MouseX, in.MouseY)) continue;
    hotButton = std::string(hudButtons[i].sprite);
    if (in.LeftPressed) run(hudButtons[i].command);
    return true;
  }
  return false;
}

}  // namespace tarvo
