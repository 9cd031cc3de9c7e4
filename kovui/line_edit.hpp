// kovui::lineEdit: the caret, selection and scroll state of one edited line,
// shared by TextField, the text fields of a form and the file chooser's name
// field. The editor keeps no text: the owner hands its string in every frame
// and takes the edited string back. Every index, length and limit counts
// Unicode code points ("characters"), never bytes, so text is never cut inside
// a UTF-8 sequence.
//
//   kovui::lineEdit ed;                      // zero value: never used
//   auto [text, changed] = ed.edit(text, 0, nullptr, input);
//   int first = ed.view(Runes(text), w, WidthAt(r, scale));
//   ed.drawText(r, x, y, w, h, first, scale, theme, Runes(text), theme.Text, true);
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

// The view and the pointer measure single characters and add them up: a
// textWidth must give a text the sum of its characters' widths, as every face
// of the kit does.

// Filter for typed and pasted characters; an empty function accepts all.
using AcceptFn = std::function<bool(char32_t)>;
using Chars = std::span<const char32_t>;

// A Unicode letter, a Unicode decimal digit or '_'.
[[nodiscard]] bool isWordRune(char32_t c);
// From i, left over non-word characters, then over word characters; the index
// reached (0 at the start). i is clamped into 0..size first.
[[nodiscard]] int wordLeft(Chars chars, int i);
// From i, right over non-word characters, then over word characters; the index
// reached (size at the end).
[[nodiscard]] int wordRight(Chars chars, int i);
// A pasted text made one line: line feeds and carriage returns dropped, a tab
// made a space, other characters below 32 and 127 dropped; an invalid UTF-8
// byte becomes U+FFFD.
[[nodiscard]] std::string cleanPaste(std::string_view text);
// The characters as UTF-8.
[[nodiscard]] std::string joinChars(Chars chars);

struct lineEdit {
  int caret = 0;      // character index of the caret, 0..n
  int anchor = 0;     // other end of the selection; none when equal to caret
  int scroll = 0;     // first character shown
  bool set = false;   // the editor has seen the text once
  int last = 0;       // character count at the end of the previous edit or clamp
  bool drag = false;  // a pointer drag moving the caret is under way

  struct Edited {
    std::string text;
    bool changed = false;
  };

  [[nodiscard]] bool hasSel() const { return caret != anchor; }
  // (min, max) of caret and anchor.
  [[nodiscard]] std::pair<int, int> sel() const { return {std::min(caret, anchor), std::max(caret, anchor)}; }
  void selectAll(int n) { anchor = 0, caret = n; }
  void toEnd(int n) { caret = anchor = n; }

  // Brings the state in line with a text of n characters: the first call puts
  // the caret at the end; a caret sitting unselected at the end follows a text
  // whose length changed from outside; otherwise caret and anchor are clamped.
  void clamp(int n);
  // Applies one frame's keys, clipboard shortcuts, typed characters and paste
  // to text; maxLen <= 0 is no limit. Gives the edited text and whether it
  // changed.
  [[nodiscard]] Edited edit(std::string_view text, int maxLen, const AcceptFn& accept, const Input& in);
  // The first visible character for a text area width pixels wide: the caret
  // kept in view, the area filled from the left when the end has room. Stored
  // in scroll.
  int view(Chars chars, int width, const TextWidthFn& textWidth);
  // The character boundary nearest pointer x when the text from first is drawn
  // at originX; a tie takes the left boundary.
  [[nodiscard]] int caretAtX(Chars chars, int first, int x, int originX, const TextWidthFn& textWidth) const;
  // Press and drag: a press in hitRect places the caret (Shift keeps the
  // anchor) and starts a drag that moves the caret while the button is held.
  // True when a press inside hitRect placed the caret.
  bool pointer(Chars chars, Rect hitRect, const TextWidthFn& textWidth, const Input& in, Rect textRect);
  // Draws the characters from first clipped to {x, y, w, h}, with the
  // selection and the caret when focused.
  void drawText(Renderer& r, int x, int y, int w, int h, int first, int scale, const Theme& theme, Chars chars,
                Colour colour, bool focused);
};

}  // namespace kovui
