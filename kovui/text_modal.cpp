// The text window: layout, input (keys, wheel, scrollbar, links) and drawing.
#include "kovui/text_modal.hpp"

#include <algorithm>
#include <cmath>

#include "kovui/text.hpp"

namespace kovui {

namespace {

// The product is cut, not rounded, on its way back to a byte: an opaque 255 at 0.85 gives 216. f
// must lie between 0 and 1, as a larger product may not fit u8.
Colour scaledAlpha(Colour c, double f) {
  c.A = u8(double(c.A) * f);
  return c;
}

void drawStyled(Renderer& r, std::string_view s, int x, int y, int scale, Colour c, bool bold) {
  r.DrawText(s, x, y, scale, c);
  if (bold) r.DrawText(s, x + 1, y, scale, c);
}

struct lineStyle {
  Colour c;
  bool bold = false;
};

lineStyle styleOf(int kind, const Theme& th) {
  switch (kind) {
    case 3:
    case 2: return {th.DirText, true};
    case 1: return {th.DimText, false};
    default: return {th.Text, false};
  }
}

// A piece of a line that a row never cuts: one UTF-8 character, or a whole
// markdown link; its width is that of the text it shows.
struct atom {
  std::size_t begin = 0, end = 0;
  int w = 0;
  bool space = false;
};

// The atoms follow each other without gaps and cover the whole text, so WrapTextLine can cut a row
// by the byte offsets of its first and last atom. A "[" that opens no link falls through and
// becomes an ordinary one-character atom.
std::vector<atom> atomsOf(Renderer& r, std::string_view text, int scale) {
  std::vector<atom> out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '[')
      if (auto link = markdownLink(text.substr(i))) {
        out.push_back({i, i + link->taken, r.TextWidth(link->label, scale), false});
        i += link->taken;
        continue;
      }
    // Bytes 0x80 to 0xBF continue a UTF-8 character, so the two bytes of "é" become one atom and a
    // row never splits them.
    std::size_t n = 1;
    while (i + n < text.size() && (u8(text[i + n]) & 0xC0) == 0x80) ++n;
    out.push_back({i, i + n, r.TextWidth(text.substr(i, n), scale), text[i] == ' '});
    i += n;
  }
  return out;
}

}  // namespace

std::vector<std::string> WrapTextLine(Renderer& r, std::string_view line, int width, int scale) {
  const TextLine l = classifyTextLine(line);
  // The markup is what stands before the classified text, "## " for a heading; it is put back in
  // front of each row so that drawing the row classifies it the same way again.
  const std::string_view markup = line.substr(0, line.size() - l.text.size());
  const std::string_view text = l.text;
  const std::size_t indentLen = text.find_first_not_of(' ');
  // This also covers an empty text, and it keeps npos from being used as an indentation length
  // below.
  if (indentLen == std::string_view::npos) return {std::string(line)};
  const std::vector<atom> atoms = atomsOf(r, text, scale);
  int whole = 0;
  for (const atom& a : atoms) whole += a.w;
  if (whole <= width) return {std::string(line)};

  // The rows after the first start under the line's text; on a dim line
  // laid out as label and value ("  Size    286 MB"), under the value when
  // it starts within the first half of the width.
  std::string indent(indentLen, ' ');
  // A list item's rows start under its text, after the "- ".
  if (text.substr(indentLen).starts_with("- ")) indent.append(2, ' ');
  // In "  A  bb cc dd ee" the value starts at cell 5; with 8-pixel cells that is 40, within half
  // of 80, so later rows are indented by 5. In "  Labelled  vv ww" it starts at 96 pixels and the
  // indentation of 2 stays. Characters are counted, not bytes, so an accented label lines up too.
  if (l.kind == 1)
    if (const std::size_t gap = text.find("  ", indentLen); gap != std::string_view::npos)
      if (const std::size_t value = text.find_first_not_of(' ', gap);
          value != std::string_view::npos && r.TextWidth(text.substr(0, value), scale) <= width / 2)
        indent.assign(std::size_t(RuneCount(text.substr(0, value))), ' ');
  const int indentW = r.TextWidth(indent, scale);
  std::vector<std::string> rows;
  std::size_t i = 0;
  for (bool first = true; i < atoms.size(); first = false) {
    // As many atoms as fit; the row then ends at the last space after a
    // word, or, with none, where the width ran out (at least one atom).
    int w = first ? 0 : indentW;
    std::size_t j = i, lastSpace = 0;
    // Spaces before the row's first word are no place to break; otherwise a line's own indentation
    // could become a row of its own.
    bool word = false;
    for (; j < atoms.size() && w + atoms[j].w <= width; ++j) {
      if (atoms[j].space && word) lastSpace = j;
      word = word || !atoms[j].space;
      w += atoms[j].w;
    }
    // An atom wider than the row still gets a row, so the loop always advances. If the next atom
    // is a space, the last word ended just at the edge and stays. Otherwise the row goes back to
    // lastSpace: ten cells of "aaa bbb ccc" reach "aaa bbb cc", and the row becomes "aaa bbb".
    std::size_t end = j;
    if (j == i) {
      end = i + 1;
    } else if (j < atoms.size() && !atoms[j].space && lastSpace > i) {
      end = lastSpace;
    }
    std::string_view piece = text.substr(atoms[i].begin, atoms[end - 1].end - atoms[i].begin);
    while (piece.ends_with(' ')) piece.remove_suffix(1);
    rows.push_back(std::string(markup) + (first ? std::string() : indent) + std::string(piece));
    // The spaces at a break belong to neither row, and trailing spaces of the line add no empty
    // row.
    i = end;
    while (i < atoms.size() && atoms[i].space) ++i;
  }
  return rows;
}

std::unique_ptr<TextModal> NewTextModal(std::string_view title, std::string_view text, bool autoHeight) {
  auto m = std::make_unique<TextModal>();
  m->title = std::string(title);
  m->autoHeight = autoHeight;
  while (text.ends_with('\n')) text.remove_suffix(1);
  // The piece after the last newline is added before the loop ends, which is why an empty text
  // still gives one line.
  for (std::size_t at = 0;;) {
    const std::size_t nl = text.find('\n', at);
    m->lines.emplace_back(text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    if (nl == std::string_view::npos) break;
    at = nl + 1;
  }
  // Until the first layout this counts unwrapped lines; layout then replaces it with the number of
  // rows.
  m->total = int(m->lines.size());
  return m;
}

TextModal& TextModal::WithLinks(std::function<void(std::string_view)> handler) {
  openLink = std::move(handler);
  return *this;
}

// layout takes the same margins off again, so an unclamped body at this width holds exactly 70
// "M": 588 - 16 - 12 = 560 with 8-pixel cells.
int TextPanelWidth(Renderer& r, int scale) {
  return r.TextWidth(std::string(70, 'M'), scale) + 2 * r.LineHeight(1) + 12;
}

int TextBodyScale(Renderer& r, int screenWidth) {
  return screenWidth - 2 * r.LineHeight(1) >= TextPanelWidth(r, 2) ? 2 : 1;
}

void DrawTextLine(Renderer& r, std::string_view line, int x, int y, int scale, const Theme& th) {
  const TextLine l = classifyTextLine(line);
  const lineStyle st = styleOf(l.kind, th);
  drawStyled(r, l.text, x, y, scale, st.c, st.bold);
}

void drawLinkedLine(Renderer& r, std::string_view line, int x, int y, int scale, int lineHeight, int mouseX, int mouseY,
                    const Theme& th, std::vector<linkRect>& out) {
  const TextLine l = classifyTextLine(line);
  const lineStyle st = styleOf(l.kind, th);
  for (const textSpan& s : linkSpans(l.text, true)) {
    // The extra pixel of bold text is not counted, so a link does not push the text after it aside
    // when the mouse lights it.
    const int w = r.TextWidth(s.text, scale);
    if (s.url.empty()) {
      drawStyled(r, s.text, x, y, scale, st.c, st.bold);
    } else {
      const bool hot = mouseX >= x && mouseX < x + w && mouseY >= y && mouseY < y + lineHeight;
      drawStyled(r, s.text, x, y, scale, th.DirText, hot);
      const int uy = y + lineHeight - scale;
      r.DrawLine(x, uy, x + w, uy, 1, th.DirText);
      out.push_back({{x, y, w, lineHeight}, s.url});
    }
    x += w;
  }
}

void TextModal::wrapRows(Renderer& r, int width, int scale) {
  // The lines are compared by content because the member is public and may be changed between two
  // draws.
  if (width == wrappedWidth_ && scale == wrappedScale_ && lines == wrappedLines_) return;
  rows.clear();
  for (const std::string& line : lines)
    for (std::string& row : WrapTextLine(r, line, width, scale)) rows.push_back(std::move(row));
  wrappedLines_ = lines;
  wrappedWidth_ = width;
  wrappedScale_ = scale;
}

// The order matters: the scale gives the width, the width gives the rows, their number gives an
// automatic height, and only then are visible and the scroll range known.
void TextModal::layout(Renderer& r, int screenWidth, int screenHeight) {
  const int l1 = r.LineHeight(1), l2 = r.LineHeight(2);
  effScale = TextBodyScale(r, screenWidth);
  bodyLH = std::max(1, r.LineHeight(effScale));
  const int width = std::min(std::max(320, TextPanelWidth(r, effScale)), screenWidth - 2 * l1);
  wrapRows(r, width - 2 * l1 - 12, effScale);
  total = int(rows.size());
  // The fixed part is a margin at top and bottom, the title line and a gap of 8; body.H below
  // subtracts the same amounts. Ten rows of 8 pixels give 16 + 80 + 16 + 8 = 120.
  int height = autoHeight ? std::min(screenHeight - 2 * l1, 2 * l1 + total * bodyLH + l2 + 8) : screenHeight - 4 * l1;
  height = std::max(height, 10 * l1);
  panel = {(screenWidth - width) / 2, (screenHeight - height) / 2, width, height};
  closeBx = {panel.X + panel.W - l1 - l2, panel.Y + l1, l2, l2};
  body = {panel.X + l1, panel.Y + l1 + l2 + 8, width - 2 * l1 - 12, height - 2 * l1 - l2 - 8};
  visible = std::max(1, body.H / bodyLH);
  clampScroll();
}

// Keys and wheel may push scroll out of range and rely on this. The inner max keeps the upper
// bound from dropping below 0 when all rows fit, which std::clamp does not allow.
void TextModal::clampScroll() { scroll = std::clamp(scroll, 0, std::max(0, total - visible)); }

bool TextModal::linkAt(int x, int y) {
  // Link rectangles are recorded at full width even where clipping hides their end, so the press
  // must also lie in the body.
  if (!openLink || !body.Contains(x, y)) return false;
  for (const linkRect& l : links) {
    if (l.r.Contains(x, y)) {
      // The handler gets a view into links, which the next Draw clears; a handler that keeps the
      // address must copy it.
      openLink(l.url);
      return true;
    }
  }
  return false;
}

bool TextModal::OverLink() const {
  return std::ranges::any_of(links, [&](const linkRect& l) { return l.r.Contains(mouseX, mouseY); });
}

bool TextModal::Update(const Input& in) {
  if (in.LeftPressed && linkAt(in.MouseX, in.MouseY)) {
    mouseX = in.MouseX, mouseY = in.MouseY;
    return true;
  }
  for (Key k : in.Keys) {
    switch (k) {
      case Key::Escape: return false;
      case Key::Up: --scroll; break;
      case Key::Down: ++scroll; break;
      case Key::PageUp: scroll -= visible; break;
      case Key::PageDown: scroll += visible; break;
      case Key::Home: scroll = 0; break;
      case Key::End: scroll = total; break;
      default: break;
    }
  }
  mouseX = in.MouseX, mouseY = in.MouseY;
  // Only whole notches count, three rows each: -1 scrolls down by 3, -0.9 does nothing.
  scroll -= 3 * int(std::trunc(in.Wheel));
  const bool bar = track.W > 0 && track.H > 0;
  if (in.LeftPressed && bar) {
    if (thumb.Contains(mouseX, mouseY)) {
      dragging = true;
      // Remembering where the thumb was grabbed keeps that point under the mouse instead of making
      // the thumb jump.
      dragOffset = mouseY - thumb.Y;
    } else if (track.Contains(mouseX, mouseY)) {
      scroll += mouseY < thumb.Y ? -visible : visible;
    }
  }
  if (dragging && in.LeftDown) {
    if (thumb.H < track.H) {
      // The inverse of the thumb placement in Draw. With a track of 528 at 48 and a thumb of 348,
      // a mouse at 140 grabbed at offset 2 gives 90 / 180, half of the scroll range.
      const double f = std::clamp(double(mouseY - dragOffset - track.Y) / double(track.H - thumb.H), 0.0, 1.0);
      scroll = int(f * double(total - visible));
    }
  } else {
    dragging = false;
  }
  clampScroll();
  if (!in.LeftPressed) return true;
  // The close box lies inside the panel, so it has to be tested before the panel keeps the window
  // open.
  if (closeBx.Contains(mouseX, mouseY)) return false;
  return panel.Contains(mouseX, mouseY);
}

void TextModal::Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th) {
  layout(r, screenWidth, screenHeight);
  const int l1 = r.LineHeight(1);
  r.FillRect({0, 0, screenWidth, screenHeight}, scaledAlpha(th.Backdrop, 0.8));
  r.FillRect(panel, scaledAlpha(th.Panel, 0.85));
  r.StrokeRect(panel, th.Border, 1);
  r.DrawText(title, panel.X + l1, panel.Y + l1, 2, th.Text);

  r.FillRect(closeBx, closeBx.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
  r.StrokeRect(closeBx, th.Border, 1);
  r.DrawText("x", closeBx.X + (closeBx.W - r.TextWidth("x", 1)) / 2, closeBx.Y + (closeBx.H - r.LineHeight(1)) / 2, 1,
             th.ButtonText);

  r.Clip(body);
  links.clear();
  int y = body.Y;
  for (int i = scroll, drawn = 0; drawn < visible && i < total; ++i, ++drawn, y += bodyLH) {
    const std::string& line = rows[std::size_t(i)];
    if (openLink) {
      drawLinkedLine(r, line, body.X, y, effScale, bodyLH, mouseX, mouseY, th, links);
    } else {
      DrawTextLine(r, line, body.X, y, effScale, th);
    }
  }
  r.ClipEnd();

  // The empty rectangles make the next Update ignore the scrollbar, and returning here keeps total
  // - visible above zero for the division below.
  if (visible >= total) {
    track = thumb = {};
    return;
  }
  track = {body.X + body.W + 6, body.Y, 8, body.H};
  r.FillRect(track, th.Button);
  // The thumb's share of the track is the visible share of the rows, but at least 16 pixels. Its
  // travel is the track less that height, so the last scroll position puts it flush with the
  // bottom.
  const int th_ = std::max(16, int(double(visible) / double(total) * double(track.H)));
  const int ty = track.Y + int(double(scroll) / double(total - visible) * double(track.H - th_));
  thumb = {track.X, ty, track.W, th_};
  r.FillRect(thumb, dragging ? th.Text : th.DirText);
}

}  // namespace kovui
