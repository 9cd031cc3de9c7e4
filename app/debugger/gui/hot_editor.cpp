// The hot memory editor: spaces, moving, layout, ageing, writing, input and
// drawing.
#include "app/debugger/gui/hot_editor.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/ui/question.hpp"
#include "kovui/text.hpp"

namespace tarvo {

std::unique_ptr<hotEditor> newHotEditor(Tarvo& zx) {
  auto e = std::make_unique<hotEditor>();
  e->zx = &zx;
  e->spacePicker = newSpacePicker(zx.memory);
  // No space has index -1, so the first refresh finds no match and starts all ages at zero.
  e->prevCur = -1;
  e->perRow = 8;
  e->goBox = newHexBox(4, 0);
  // Comes after goBox is built, because it writes the starting position into that box.
  e->selectSpace(0);
  return e;
}

int hotHeight(kovui::Renderer& ui, kovui::Renderer& mono, int scale, int rows) {
  const int u = ui.LineHeight(scale);
  // Adds up the same parts as layout: two control lines with their gaps, then the grid with 4
  // pixels of padding above and below. With both line heights 8 and 10 rows this is 80 + 2 * 14 +
  // 8 = 116. A change to the spacing in one must be made in the other.
  return rows * mono.LineHeight(scale) + 2 * (u + u / 2 + u / 3) + 8;
}

// ---- spaces and moving ----

void hotEditor::selectSpace(int index) {
  // Callers may pass an index beyond the list; it is moved to the nearest space.
  index = std::clamp(index, 0, static_cast<int>(spacePicker.spaces.size()) - 1);
  spacePicker.cur = index;
  nib = top = pos = 0;
  if (cpuSpace()) pos = 0x8000;
  goBox.show(pos);
  note.clear();
  refused = false;
}

int hotEditor::maxTopRow() const {
  // Rounds up so that a partly filled last line counts. 0x4000 bytes at 16 a row are 1024 lines,
  // and with 20 rows shown the last top row is 1004. A space that fits whole gives 0.
  const int lines = (size() + perRow - 1) / perRow;
  return std::max(0, lines - rows);
}

// Scrolls by the least that brings the cursor's row into view. With 16 bytes a row, 10 rows and
// top 0, position 0xA5 is in row 10, so the top row becomes 1 and top 16. The result is a multiple
// of perRow, which the grid and cellAt rely on.
void hotEditor::reveal() {
  const int shown = std::max(rows, 1);
  const int row = pos / perRow;
  int topRow = top / perRow;
  if (row < topRow) {
    topRow = row;
  } else if (row > topRow + shown - 1) {
    topRow = row - shown + 1;
  }
  top = std::clamp(topRow, 0, maxTopRow()) * perRow;
}

void hotEditor::goTo(int offset) {
  // The clamp lets the arrow and page keys pass positions beyond either end and simply stop there.
  // Clearing nib drops a half-typed byte's place, though its first digit is already written, and
  // clearing idle restarts the blink with the cursor lit.
  pos = std::clamp(offset, 0, size() - 1);
  nib = 0;
  idle = 0;
  reveal();
  goBox.show(pos);
}

void hotEditor::setMode(int m) {
  mode = m;
  nib = 0;
  idle = 0;
}

// ---- layout ----

void hotEditor::layout(kovui::Renderer& ui, kovui::Renderer& mono, int textScale, int labelW, int gridRows,
                       kovui::Rect rect) {
  scale = textScale;
  rows = gridRows;
  uiLineH = std::max(1, ui.LineHeight(scale));
  lineH = std::max(1, mono.LineHeight(scale));
  charW = std::max(1, mono.TextWidth("0", scale));

  // A row needs perRow * 4 + 7 characters and 8 pixels of padding, hence 71 for 16 bytes and 39
  // for 8. Anything narrower gets 4.
  const int per = rect.W >= charW * 71 + 8 ? 16 : rect.W >= charW * 39 + 8 ? 8 : 4;
  if (per != perRow) {
    perRow = per;
    // Brings top back to a row start under the new width, as 24 becomes 16 with 16 bytes a row,
    // before reveal counts in rows.
    top = top / perRow * perRow;
    reveal();
  }
  const int m = uiLineH + uiLineH / 2, g = uiLineH / 3;
  const kovui::Rect selector{rect.X + labelW, rect.Y, rect.W - labelW, m};
  const int y2 = rect.Y + m + g;
  goRect = {rect.X + labelW, y2, hexWidth(ui, scale, 4), m};
  // An even number, so that half of it on each side of a mode's name is a whole pixel count.
  const int l = uiLineH & ~1;
  const int hexW = ui.TextWidth("Hex", scale) + l, asciiW = l + ui.TextWidth("ASCII", scale);
  modeRect[1] = {rect.X + rect.W - asciiW, y2, asciiW, m};
  modeRect[0] = {modeRect[1].X - hexW, y2, hexW, m};
  const int readX = goRect.X + goRect.W + uiLineH;
  // The readout gets what is left between the go box and the modes, with a line height free on
  // either side. A width of 0 tells draw to leave it out.
  const int readW = modeRect[0].X - uiLineH - readX;
  readRect = {readX, y2, readW < 1 ? 0 : readW, m};
  gridRect = {rect.X, rect.Y + 2 * (m + g), charW * (perRow * 4 + 7) + 8, rows * lineH + 8};
  // The number of rows may have changed even when perRow has not, so top is brought into range
  // again.
  top = std::clamp(top / perRow, 0, maxTopRow()) * perRow;
  // The height offered runs from the bottom of the selector to the bottom of the grid.
  spacePicker.place(selector, uiLineH, gridRect.Y + gridRect.H - rect.Y - m);
}

// ---- ageing and writing ----

void hotEditor::refresh() {
  std::vector<u8> bytes = zx->memory.hotRead(spacePicker.page(), top, rows * perRow);
  // Bytes are compared only when the same space, top and length were read last time. Without this,
  // scrolling or choosing another space would mark bytes as changed that merely stand in another
  // place.
  if (spacePicker.cur == prevCur && top == prevTop && bytes.size() == prev.size() && age.size() == bytes.size()) {
    for (size_t i = 0; i < bytes.size(); i++) {
      // Counting down comes before the comparison, so a byte that has just changed starts with the
      // full kHotAgeFrames.
      if (age[i] > 0) age[i]--;
      if (bytes[i] != prev[i]) age[i] = kHotAgeFrames;
    }
  } else {
    age.assign(bytes.size(), 0);
  }
  prev = std::move(bytes);
  prevTop = top;
  prevCur = spacePicker.cur;
}

// Only the CPU space has addresses that may refuse a write; the offset there is the address
// itself.
bool hotEditor::writable(int offset) const { return !cpuSpace() || zx->memory.writableAt(static_cast<u16>(offset)); }

// Reads the byte at the cursor, passes it through f and writes the result back. On a refusal it
// leaves the reason in note and returns false, and the typing methods then move neither nib nor
// pos.
bool hotEditor::put(const std::function<u8(u8)>& f) {
  const std::vector<u8> old = zx->memory.hotRead(spacePicker.page(), pos, 1);
  if (old.empty()) return false;
  if (!writable(pos)) {
    note = fmt::format(
        "0x{:04X} is ROM, or no RAM is paged in there: it can't be written. Choose a RAM page from the list to edit "
        "that.",
        pos);
    refused = true;
    return false;
  }
  if (auto ok = zx->memory.hotWrite(spacePicker.page(), pos, f(old[0])); !ok) {
    note = plainError(ok.error());
    refused = true;
    return false;
  }
  note.clear();
  refused = false;
  idle = 0;
  return true;
}

void hotEditor::typeDigit(int v) {
  const int d = v & 0x0F;
  // The first digit is written at once and keeps the old low half. Over 3C, typing A gives AC and
  // sets nib; typing 5 then gives A5 and moves to the next byte. At the last byte of the space the
  // cursor stays and the next digit starts that byte again.
  if (nib == 0) {
    if (put([d](u8 old) { return static_cast<u8>((old & 0x0F) | (d << 4)); })) nib = 1;
    return;
  }
  if (!put([d](u8 old) { return static_cast<u8>((old & 0xF0) | d); })) return;
  nib = 0;
  if (pos < size() - 1) goTo(pos + 1);
}

void hotEditor::typeChar(char32_t c) {
  // Only printable ASCII is written, one byte for each character.
  if (c < 32 || c > 126) return;
  if (put([c](u8) { return static_cast<u8>(c); }) && pos < size() - 1) goTo(pos + 1);
}

hotCell hotEditor::cellAt(int x, int y) const {
  if (!gridRect.Contains(x, y)) return {};
  const int row = (y - gridRect.Y - 4) / lineH;
  const int col = (x - gridRect.X - 4) / charW;
  if (row < 0 || row >= rows) return {};
  int cell = 0;
  bool chars = false;
  // With 8 bytes a row the hexadecimal part covers columns 6 to 29 and the characters 31 to 38.
  // The blank after a pair counts as that pair's: columns 6, 7 and 8 all give cell 0. The address
  // columns and the gap at column 30 hit nothing.
  if (col >= 6 && col <= perRow * 3 + 5) {
    cell = (col - 6) / 3;
  } else if (col >= perRow * 3 + 7 && col <= perRow * 4 + 6) {
    cell = col - (perRow * 3 + 7);
    chars = true;
  } else {
    return {};
  }
  const int offset = top + row * perRow + cell;
  if (offset >= size()) return {};
  return {offset, chars, true};
}

// ---- input ----

int hotEditor::update(kovui::Renderer& ui, const kovui::Input& in) {
  // Comes before the input, so a byte typed below is noticed as a change by the next call,
  // provided the view hasn't moved.
  refresh();
  idle += in.Dt;

  // An open list takes the whole frame, so its keys and presses reach neither the go box nor the
  // grid.
  if (spacePicker.dropOpen) {
    const pickResult res = spacePicker.update(uiLineH, in);
    if (res.chosen) selectSpace(spacePicker.cur);
    return res.escaped ? 1 : 0;
  }
  // With one space (a 48K) there is nothing to choose: the selector stays shut.
  if (in.LeftPressed && spacePicker.spaces.size() >= 2 && spacePicker.selRect.Contains(in.MouseX, in.MouseY)) {
    spacePicker.open();
    // The box is left without committing, so pos does not move. blur has to come before keep,
    // which pads the text only once the field is inactive.
    goBox.blur();
    goBox.keep(size() - 1);
    return 0;
  }
  const int st =
      goBox.Update(goRect.X, goRect.Y, goRect.W, goRect.H, uiLineH, kovui::WidthAt(ui, scale), size() - 1, in);
  if (st == kovui::FieldCommitted) goTo(goBox.value());
  if (st == kovui::FieldReverted) {
    // The box follows the cursor, so giving up an edit puts the current position back.
    goBox.show(pos);
    return 1;
  }
  // While the box is edited, digits and arrows belong to it and must not change memory. A press
  // elsewhere has already ended the editing in Update above, so that same press goes on to the
  // grid.
  if (goBox.Active()) return 0;

  if (in.LeftPressed) {
    for (int i = 0; i < 2; i++) {
      if (modeRect[i].Contains(in.MouseX, in.MouseY)) setMode(i);
    }
    if (const hotCell c = cellAt(in.MouseX, in.MouseY); c.hit) {
      // The cell is on screen already, so pos is set without goTo and its reveal. The half that
      // was pressed also picks the mode.
      pos = c.offset;
      setMode(c.inChars ? 1 : 0);
      goBox.show(pos);
    }
  }
  // Only whole steps count, three rows for each, and a wheel value of 0.5 does nothing. The view
  // moves and the cursor stays, so pos can end up out of sight.
  if (const int steps = static_cast<int>(std::trunc(in.Wheel)); steps != 0 && gridRect.Contains(in.MouseX, in.MouseY)) {
    top = std::clamp(top / perRow - 3 * steps, 0, maxTopRow()) * perRow;
  }
  for (char32_t c : in.Chars) {
    if (mode == 1) {
      typeChar(c);
    } else if (c >= '0' && c <= '9') {
      typeDigit(static_cast<int>(c - '0'));
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
      typeDigit(static_cast<int>((c | 0x20) - 'a' + 10));
    }
  }
  for (kovui::Key k : in.Keys) {
    switch (k) {
      case kovui::Key::Backspace:
      case kovui::Key::Left: goTo(pos - 1); break;
      case kovui::Key::Right: goTo(pos + 1); break;
      case kovui::Key::Up: goTo(pos - perRow); break;
      case kovui::Key::Down: goTo(pos + perRow); break;
      case kovui::Key::PageUp: goTo(pos - rows * perRow); break;
      case kovui::Key::PageDown: goTo(pos + rows * perRow); break;
      // Home and End stay in the cursor's row: from 0x25 with 16 bytes a row they go to 0x20 and
      // 0x2F.
      case kovui::Key::Home: goTo(pos / perRow * perRow); break;
      case kovui::Key::End: goTo(pos / perRow * perRow + perRow - 1); break;
      default: break;
    }
  }
  return 0;
}

// ---- drawing ----

void hotEditor::draw(kovui::Renderer& ui, kovui::Renderer& mono, int labelX, const kovui::Theme& theme) {
  spacePicker.draw(ui, scale, labelX, "Memory", theme);
  ui.DrawText("Go to", labelX, goRect.Y + uiLineH / 4, scale, theme.Text);
  goBox.Draw(ui, goRect.X, goRect.Y, goRect.W, goRect.H, scale, theme);

  // The readout.
  std::optional<u8> byte;
  // A cursor in view takes its byte from the last refresh; one scrolled out of view needs a read
  // of its own.
  if (pos >= top && pos - top < static_cast<int>(prev.size())) {
    byte = prev[static_cast<size_t>(pos - top)];
  } else if (const auto b = zx->memory.hotRead(spacePicker.page(), pos, 1); !b.empty()) {
    byte = b[0];
  }
  if (byte && readRect.W > 0) {
    const std::string suffix = cpuSpace() && !writable(pos) ? "  (ROM)" : "";
    // Ordered from longest to shortest, and the first that fits is drawn, so a narrow window loses
    // the address first. If none fits, nothing is drawn.
    const std::string forms[] = {fmt::format("0x{:04X} = 0x{:02X} = {}{}", pos, *byte, *byte, suffix),
                                 fmt::format("0x{:02X} = {}{}", *byte, *byte, suffix),
                                 fmt::format("0x{:02X}{}", *byte, suffix), fmt::format("0x{:02X}", *byte)};
    for (const std::string& f : forms) {
      if (ui.TextWidth(f, scale) <= readRect.W) {
        ui.DrawText(f, readRect.X, readRect.Y + (readRect.H - uiLineH) / 2, scale, theme.DimText);
        break;
      }
    }
  }

  static constexpr const char* kModes[2] = {"Hex", "ASCII"};
  for (int i = 0; i < 2; i++) {
    const kovui::Rect b = modeRect[i];
    if (mode == i) ui.FillRect(b, theme.SelFill);
    ui.StrokeRect(b, theme.Border, 1);
    const int w = ui.TextWidth(kModes[i], scale);
    ui.DrawText(kModes[i], b.X + (b.W - w) / 2, b.Y + (b.H - uiLineH) / 2, scale,
                mode == i ? theme.SelText : theme.Text);
  }

  // The grid.
  mono.FillRect(gridRect, theme.Panel);
  mono.StrokeRect(gridRect, theme.Border, 1);
  const int x0 = gridRect.X + 4;
  const int n = static_cast<int>(prev.size());
  // prev may hold fewer bytes than the grid has cells, as at the end of a space, so rows and cells
  // stop at its size as well as at the space's.
  for (int r = 0; r < rows && r * perRow < n && top + r * perRow < size(); r++) {
    const int y = gridRect.Y + r * lineH + 4;
    mono.DrawText(fmt::format("{:04X}", top + r * perRow), x0, y, scale, theme.DirText);
    for (int i = 0; i < perRow; i++) {
      const int idx = r * perRow + i, off = top + idx;
      if (idx >= n || off >= size()) break;
      const u8 v = prev[static_cast<size_t>(idx)];
      // A recent change outranks the colour for bytes that can't be written.
      const kovui::Colour c = age[static_cast<size_t>(idx)] >= 1 ? theme.DirText
                              : writable(off)                    ? theme.Text
                                                                 : theme.DimText;
      mono.DrawText(fmt::format("{:02X}", v), x0 + (6 + 3 * i) * charW, y, scale, c);
      const char ch = v >= 32 && v <= 126 ? static_cast<char>(v) : '.';
      mono.DrawText(std::string(1, ch), x0 + (perRow * 3 + 7 + i) * charW, y, scale, c);
    }
  }

  // The cursor.
  const int at = pos - top;
  // A cursor outside the rows shown has nothing to draw, and the check also keeps the index into
  // prev within range.
  if (at < 0 || at >= n || at >= rows * perRow) return;
  const int y = gridRect.Y + at / perRow * lineH + 4;
  const int hx = x0 + (6 + 3 * (at % perRow)) * charW, cx = x0 + (perRow * 3 + 7 + at % perRow) * charW;
  const bool canWrite = writable(pos);
  const kovui::Colour outline = canWrite ? theme.SelFill : theme.DimText;
  mono.StrokeRect({hx, y, 2 * charW, lineH}, outline, 1);
  mono.StrokeRect({cx, y, charW, lineH}, outline, 1);
  // A lit block is shown for idle from 0 to 0.5, hidden from 0.5 to 1, and so on. A byte that
  // can't be written gets the outlines alone.
  if (!canWrite || static_cast<int>(idle * 2) % 2 != 0) return;
  const u8 v = prev[static_cast<size_t>(at)];
  const std::string hex = fmt::format("{:02X}", v);
  // In hexadecimal mode the block covers just the digit to be typed next: for 3C with nib at 1 it
  // is the C, one character to the right.
  const int bx = mode == 0 ? hx + nib * charW : cx;
  const std::string glyph = mode == 0 ? hex.substr(static_cast<size_t>(nib), 1)
                                      : std::string(1, v >= 32 && v <= 126 ? static_cast<char>(v) : '.');
  mono.FillRect({bx, y, charW, lineH}, theme.SelFill);
  mono.DrawText(glyph, bx, y, scale, theme.SelText);
}

}  // namespace tarvo
