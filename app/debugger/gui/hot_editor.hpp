// The hot memory editor: a live grid of hexadecimal bytes and their
// characters over one memory space of a machine, typed into nibble by nibble
// or character by character, with a "Go to" box and a highlight on every
// byte the running machine has just changed (30 frames).
//
//   auto ed = newHotEditor(zx);
//   ed->layout(ui, mono, scale, labelW, hotRows, rect);    // every frame
//   if (ed->update(ui, in) == 1) { /* it used an Escape */ }
//   ed->draw(ui, mono, labelX, theme);  ed->spacePicker.drawList(ui, scale, theme);
//
// Threads: the window thread, with the machine's lock held by the caller for
// update and draw (they read and write its memory). Not movable once made.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/debugger/gui/hex_box.hpp"
#include "app/machine/machine.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// Frames a changed byte stays in the highlight colour.
inline constexpr int kHotAgeFrames = 30;

struct hotCell {
  int offset = 0;
  bool inChars = false;  // the character column, else the hexadecimal one
  bool hit = false;
};

struct hotEditor {
  hotEditor() = default;
  hotEditor(const hotEditor&) = delete;
  hotEditor& operator=(const hotEditor&) = delete;

  tarvo::spacePicker spacePicker;
  Tarvo* zx = nullptr;
  int pos = 0;     // the cursor's offset in the space
  int nib = 0;     // 0: a digit sets the high nibble, 1 the low one
  int mode = 0;    // 0 hexadecimal entry, 1 character entry
  int top = 0;     // offset of the first byte shown, a multiple of perRow
  float idle = 0;  // seconds since the cursor moved, the mode changed or a byte was written
  int perRow = 8;
  int rows = 0;
  hexBox goBox;
  std::vector<u8> prev;
  int prevTop = 0, prevCur = -1;
  std::vector<int> age;  // frames left in the highlight, per byte shown
  std::string note;
  bool refused = false;
  kovui::Rect goRect, readRect, gridRect;
  kovui::Rect modeRect[2];
  int charW = 1, lineH = 1;
  int uiLineH = 1, scale = 1;

  [[nodiscard]] int size() const { return spacePicker.size(); }
  [[nodiscard]] bool cpuSpace() const { return spacePicker.page() < 0; }

  void selectSpace(int index);
  void goTo(int offset);
  void reveal();
  void layout(kovui::Renderer& ui, kovui::Renderer& mono, int textScale, int labelW, int gridRows, kovui::Rect rect);
  // One frame; 1 when the editor used an Escape (its window stays open).
  int update(kovui::Renderer& ui, const kovui::Input& in);
  void draw(kovui::Renderer& ui, kovui::Renderer& mono, int labelX, const kovui::Theme& theme);
  // Reads the bytes shown and ages the highlight.
  void refresh();
  // Writes f(old) at pos, unless pos cannot be written (the note says why).
  bool put(const std::function<u8(u8)>& f);  // true when written
  void typeDigit(int v);
  void typeChar(char32_t c);
  [[nodiscard]] hotCell cellAt(int x, int y) const;
  // Whether the byte at offset of the space can be written now.
  [[nodiscard]] bool writable(int offset) const;
  // Switches between hexadecimal and character entry.
  void setMode(int m);

 private:
  [[nodiscard]] int maxTopRow() const;
};

[[nodiscard]] std::unique_ptr<hotEditor> newHotEditor(Tarvo& zx);
// The editor's full height for rows grid rows.
[[nodiscard]] int hotHeight(kovui::Renderer& ui, kovui::Renderer& mono, int scale, int rows);

}  // namespace tarvo
