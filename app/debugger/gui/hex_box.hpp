// The pieces the memory tools share: the hex box, a fixed-width field that
// takes only hexadecimal digits and keeps its value in range, and the
// memory-space picker, a selector with a drop-down list of the machine's
// spaces (SpectrumMemory::hotSpaces).
//
//   hexBox box = newHexBox(4, 0x8000);
//   box.Update(x, y, hexWidth(r, scale, 4), h, lh, kovui::WidthAt(r, scale), 0xFFFF, in);   // every frame
//   box.Draw(r, x, y, w, h, scale, theme);
//
//   spacePicker p = newSpacePicker(zx.memory);
//   p.place(selector, lh, room);
//   auto [chosen, escaped] = p.update(lh, in);
//   p.draw(r, scale, labelX, "Memory", theme);  ...  p.drawList(r, scale, theme);   // last
//
// Threads: the window thread, with the machine's lock held by the caller. A
// picker whose list is open must not be moved (its thumbnails point at it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/machine/memory.hpp"
#include "kovui/list.hpp"
#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/text_field.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// The number a hexadecimal text reads as: every character a hexadecimal
// digit (either case), at least one of them. Values above 0xFFFFFFF stop
// growing there. Nothing for any other text.
[[nodiscard]] std::optional<int> readHex(std::string_view text);

struct hexBox {
  kovui::TextField TextField;  // digits characters at most, 0-9, A-F and a-f only
  int digits = 4;
  bool fresh = false;  // entered and not yet edited: the first digit typed replaces the text

  // One frame of input for a box at x, y (height h; the field itself is one
  // and a half line heights); gives the text field's status (kovui::Field*).
  int Update(int x, int y, int width, int height, int lh, const kovui::TextWidthFn& textWidth, int maximum,
             const kovui::Input& in);
  // While edited: a number above maximum becomes maximum ("%X"); else the
  // text is rewritten as digits digits, at most maximum, an empty text 0.
  void keep(int maximum);
  void Draw(kovui::Renderer& r, int x, int y, int width, int height, int scale, const kovui::Theme& theme);
  // The text's value, 0 when it is not a number.
  [[nodiscard]] int value() const { return readHex(TextField.Text).value_or(0); }
  // Shows v as digits upper-case digits.
  void show(int v);
  [[nodiscard]] bool Active() const { return TextField.Active(); }
  // Ends editing without a commit (the text is then kept in range by keep).
  void blur();
};

[[nodiscard]] hexBox newHexBox(int digits, int value);
// The width of a box of that many digits at the scale.
[[nodiscard]] int hexWidth(kovui::Renderer& r, int scale, int digits);

struct pickResult {
  bool chosen = false;
  bool escaped = false;
};

struct spacePicker {
  SpectrumMemory* mem = nullptr;
  std::vector<hotSpace> spaces;
  int cur = 0;
  kovui::List drop;
  bool dropOpen = false;
  kovui::Rect selRect, popRect;
  kovui::Theme th;  // the theme of the last draw, for the thumbnails

  [[nodiscard]] int page() const { return spaces[static_cast<size_t>(cur)].Page; }
  [[nodiscard]] int size() const { return mem->hotSize(page()); }
  // The selector's rectangle and the drop list's under it, for a list of at
  // most availableHeight.
  void place(kovui::Rect selector, int lh, int availableHeight);
  // Fills the drop list with the spaces' names and opens it on cur.
  void open();
  // One frame: the open list takes it; else a press on the selector opens the
  // list when there are two spaces or more.
  pickResult update(int lh, const kovui::Input& in);
  void draw(kovui::Renderer& r, int scale, int labelX, std::string_view label, const kovui::Theme& theme);
  // The open list, drawn over everything else of the window.
  void drawList(kovui::Renderer& r, int scale, const kovui::Theme& theme);
};

// A picker over the memory's spaces with the CPU space chosen.
[[nodiscard]] spacePicker newSpacePicker(SpectrumMemory& mem);

}  // namespace tarvo
