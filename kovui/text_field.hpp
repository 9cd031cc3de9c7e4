// kovui::TextField: a one-row text entry on the line editor. Inactive until a
// press inside it; Enter or a press outside commits, Escape restores the text
// it had when editing began.
#pragma once

#include <string>

#include "kovui/line_edit.hpp"

namespace kovui {

// TextField::Update results.
inline constexpr int FieldIdle = 0;       // nothing happened
inline constexpr int FieldChanged = 1;    // the text changed
inline constexpr int FieldCommitted = 2;  // Enter, or a press outside while editing
inline constexpr int FieldReverted = 3;   // Escape: the text is back as it was

struct TextField {
  std::string Text;   // the content
  int MaxLen = 0;     // most characters; 0 or less is no limit
  AcceptFn Accept;    // filter for typed and pasted characters; may be empty
  bool Disabled = false;
  bool active = false;  // being edited
  lineEdit ed;
  std::string before;  // Text when editing began

  [[nodiscard]] bool Active() const { return active; }
  // One frame of input for a field at area.X, area.Y, area.W, one row high.
  // Gives FieldIdle, FieldChanged, FieldCommitted or FieldReverted; a disabled
  // field gives FieldIdle and stops editing silently.
  int Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in);
  // Draws the box, text, selection and caret; area.H is not used.
  void Draw(Renderer& r, Rect area, int scale, const Theme& theme);
};

}  // namespace kovui
