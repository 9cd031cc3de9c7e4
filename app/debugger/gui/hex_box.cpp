// The hex box and the memory-space picker.
#include "app/debugger/gui/hex_box.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kovui/text.hpp"

namespace tarvo {

namespace {

// Seven F digits fill 28 bits, so the cap fits in an int with room to spare.
constexpr int kHexCap = 0xFFFFFFF;

bool isHexDigit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

std::optional<int> readHex(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int v = 0;
  for (char c : text) {
    if (!isHexDigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Setting bit 0x20 folds upper case into lower: 'B' (0x42) becomes 'b' (0x62) and gives 11.
    // The digit check above must come first, because this arithmetic turns other characters into
    // meaningless numbers.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    // The test against the cap shifted right by one digit comes before the multiplication, so v *
    // 16 + d can't overflow. Seven F's reach the cap exactly; an eighth finds v above 0xFFFFFF and
    // leaves it there. Later characters are still checked, so a bad one after the cap still gives
    // nothing.
    v = v > (kHexCap >> 4) ? kHexCap : std::min(kHexCap, v * 16 + d);
  }
  return v;
}

hexBox newHexBox(int digits, int value) {
  hexBox b;
  b.digits = digits;
  b.TextField.MaxLen = digits;
  b.TextField.Accept = isHexDigit;
  b.show(value);
  return b;
}

// The width is a minimum: with four digits 0x1F gives "001F", but 0x12345 gives all five
// characters, so callers bound the value first. A negative v is shown as 0.
void hexBox::show(int v) { TextField.Text = fmt::format("{:0{}X}", std::max(v, 0), digits); }

// Leaves the text as it stands, perhaps empty or short. A keep after it finds the field inactive
// and writes the full digits.
void hexBox::blur() {
  TextField.active = TextField.ed.drag = false;
  fresh = false;
}

void hexBox::keep(int maximum) {
  TextField.Text = upper(std::move(TextField.Text));
  const std::optional<int> n = readHex(TextField.Text);
  // While the field is active the text is not padded: "3" turned into "0003" would fill all four
  // places and leave no room for the next digit. An empty text has no number and also stays, so
  // the user can clear the box and type.
  if (TextField.Active()) {
    if (n && *n > maximum) TextField.Text = fmt::format("{:X}", maximum);
    return;
  }
  show(std::min(n.value_or(0), maximum));
}

int hexBox::Update(int x, int y, int width, int height, int lh, const kovui::TextWidthFn& textWidth, int maximum,
                   const kovui::Input& in) {
  // Taken before the field sees the input, so that the frame which enters the box can be told from
  // the later ones.
  const bool was = TextField.Active();
  // This must run before the field's own Update: the old text is cleared first, and the field then
  // puts the typed digit into an empty text. Characters that are not hexadecimal digits clear
  // nothing. An arrow or a press inside the box keeps the text and turns to editing in place.
  if (was && fresh) {
    const bool digit = std::ranges::any_of(in.Chars, isHexDigit);
    if (digit || in.pressed(kovui::Key::Backspace)) {
      TextField.Text.clear();
      fresh = false;
    } else if (in.pressed(kovui::Key::Left) || in.pressed(kovui::Key::Right)) {
      fresh = false;
    } else if (in.LeftPressed && kovui::Rect{x, y, width, kovui::RowHeight(lh)}.Contains(in.MouseX, in.MouseY)) {
      fresh = false;
    }
  }
  const int status = TextField.Update({x, y, width, height}, lh, textWidth, in);
  if (!was && TextField.Active()) fresh = true;
  if (!TextField.Active()) fresh = false;
  // Runs after the field on each frame, so a digit that takes the number past maximum is corrected
  // in the same frame, and leaving the box pads the text at once.
  keep(maximum);
  return status;
}

void hexBox::Draw(kovui::Renderer& r, int x, int y, int width, int height, int scale, const kovui::Theme& theme) {
  TextField.Draw(r, {x, y, width, height}, scale, theme);
  // The highlight is painted over what the field has just drawn, so this has to follow
  // TextField.Draw.
  if (!TextField.Active() || !fresh || TextField.Text.empty()) return;
  const int lh = r.LineHeight(scale);
  const int tx = x + kovui::SmallGap(lh), ty = y + lh / 4;
  r.FillRect({tx, ty, r.TextWidth(TextField.Text, scale), lh}, theme.SelFill);
  r.DrawText(TextField.Text, tx, ty, scale, theme.SelText);
}

// Room for the digits, one character more and a gap on both sides: four digits at 8 pixels a
// character with a gap of 2 give 32 + 8 + 4 = 44.
int hexWidth(kovui::Renderer& r, int scale, int digits) {
  const int lh = r.LineHeight(scale);
  return r.TextWidth(std::string(static_cast<size_t>(std::max(digits, 0)), '0'), scale) + r.TextWidth("0", scale) +
         2 * kovui::SmallGap(lh);
}

// ---- the picker ----

spacePicker newSpacePicker(SpectrumMemory& mem) {
  spacePicker p;
  // The picker keeps a pointer, so the memory must outlive it.
  p.mem = &mem;
  p.spaces = mem.hotSpaces();
  p.drop = kovui::NewList();
  p.drop.NoToolbar = true;
  return p;
}

void spacePicker::place(kovui::Rect selector, int lh, int availableHeight) {
  selRect = selector;
  const int p = kovui::SmallGap(lh), u = lh + p;
  const int n = static_cast<int>(spaces.size());
  // An item takes two units of line height plus gap. With lh 8 and a gap of 2, a height of 112
  // gives (112 - 8 - 4) / 20 = 5 rows. The floor of three holds even when availableHeight is
  // smaller, and a shorter list then lowers the count to its own size.
  int rows = std::clamp((availableHeight - lh - 2 * p) / (2 * u), 3, 7);
  rows = std::min(rows, n);
  int h = rows * 2 * u;
  if (n > rows) h += lh + 2 * p;
  popRect = {selector.X, selector.Y + selector.H, selector.W, h};
}

void spacePicker::open() {
  drop.Items.clear();
  for (const hotSpace& s : spaces) {
    const std::string label = s.Page < 0 ? "CPU" : std::to_string(s.Page);
    // The label is copied because it ends with the loop's turn, while th is read through this when
    // the thumbnail is drawn and so follows the latest theme.
    drop.Items.push_back({mem->hotName(s.Page), [this, label](kovui::Renderer& r, kovui::Rect a) {
                            r.StrokeRect(a, th.Border, 1);
                            const int w = r.TextWidth(label, 1), h = r.LineHeight(1);
                            r.DrawText(label, a.X + (a.W - w) / 2, a.Y + (a.H - h) / 2, 1, th.DimText);
                          }});
  }
  drop.Selected = cur;
  drop.hover = -1;
  drop.scroll = 0;
  dropOpen = true;
}

pickResult spacePicker::update(int lh, const kovui::Input& in) {
  if (!dropOpen) {
    if (in.LeftPressed && spaces.size() >= 2 && selRect.Contains(in.MouseX, in.MouseY)) open();
    return {};
  }
  const kovui::ListEvent ev = drop.Update(popRect, lh, in);
  if (ev.ok && ev.action == kovui::ListClicked && ev.index >= 0 && ev.index < static_cast<int>(spaces.size())) {
    cur = ev.index;
    dropOpen = false;
    return {true, false};
  }
  // Keys are taken in order, so Down and Enter in one frame choose the row just reached. The
  // arrows move only drop.Selected; cur changes on Enter or a click, which is why Escape leaves
  // the old space chosen.
  for (kovui::Key k : in.Keys) {
    if (k == kovui::Key::Enter) {
      if (drop.Selected >= 0 && drop.Selected < static_cast<int>(spaces.size())) cur = drop.Selected;
      dropOpen = false;
      return {true, false};
    }
    if (k == kovui::Key::Escape) {
      dropOpen = false;
      return {false, true};
    }
    if (k == kovui::Key::Up || k == kovui::Key::Down) {
      if (drop.Step(k).ok) drop.Reveal(popRect, lh);
    }
  }
  // A press outside the list closes it and reports neither chosen nor escaped.
  if (in.LeftPressed && !popRect.Contains(in.MouseX, in.MouseY)) dropOpen = false;
  return {};
}

void spacePicker::draw(kovui::Renderer& r, int scale, int labelX, std::string_view label, const kovui::Theme& theme) {
  th = theme;
  const int lh = r.LineHeight(scale);
  const int ty = selRect.Y + (selRect.H - lh) / 2;
  r.DrawText(label, labelX, ty, scale, theme.Text);
  r.FillRect(selRect, theme.Panel);
  r.StrokeRect(selRect, dropOpen ? theme.SelFill : theme.Border, 1);
  // Leaves 4 pixels at either edge and the width of " v" for the arrow. The name then loses whole
  // characters from its end until it fits, down to one at the least.
  const int room = selRect.W - r.TextWidth(" v", scale) - 8;
  std::vector<char32_t> name = kovui::Runes(mem->hotName(page()));
  while (name.size() > 1 && r.TextWidth(kovui::joinChars(name), scale) > room) name.pop_back();
  r.DrawText(kovui::joinChars(name), selRect.X + 4, ty, scale, theme.Text);
  r.DrawText("v", selRect.X + selRect.W - 4 - r.TextWidth("v", scale), ty, scale, theme.DimText);
}

void spacePicker::drawList(kovui::Renderer& r, int scale, const kovui::Theme& theme) {
  if (!dropOpen) return;
  r.FillRect(popRect, theme.Panel);
  drop.Draw(r, popRect, scale, theme);
  r.StrokeRect(popRect, theme.Border, 1);
}

}  // namespace tarvo
