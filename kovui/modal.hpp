// kovui::Modal: the question window. A form (form.hpp) with a row of
// buttons along its bottom, centred over the dimmed screen. The host reads
// its answers from the variables the form edits; the modal reports which
// button ended it.
//
//   auto m = kovui::NewModal({.Form = {.Title = "Delete game.tap?"},
//                             .Buttons = {"Cancel", "Delete"}});   // Cancel cancels (index 0)
//   switch (m->Update(in)) {                 // then m->Draw(r, screenW, screenH, theme)
//     case kovui::Status::Accepted:  ...     // m->Result(): the button pressed
//     case kovui::Status::Cancelled: ...     // Escape or the cancel button
//   }
//
// The modal ignores Enter; a host that wants Enter to accept reads Keys itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kovui/form.hpp"

namespace kovui {

struct ModalConfig {
  FormConfig Form{};
  std::vector<std::string> Buttons{};  // labels, left to right
  int CancelButtonIndex = 0;           // the button that cancels and that Escape chooses; -1 none
  int GridSize = 0;                    // used when Form.GridSize is 0 or less
  int Scale = 0;                       // text scale of modal and form; 0 or less: 2
};

class Modal {
 public:
  // Open; Accepted when a button other than the cancel button was pressed;
  // Cancelled by Escape (with a cancel button) or the cancel button. Once
  // ended, the status is given again without looking at input.
  Status Update(const Input& in);
  // Backdrop, form and buttons; nothing once ended.
  void Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th);
  // The index into Buttons of the button that ended the modal (the cancel
  // index after Escape); -1 while open.
  [[nodiscard]] int Result() const { return result; }

  ModalConfig cfg;
  kovui::Form form;
  int scale = 2;
  Status status = Status::Open;
  int result = -1;
  Rect bounds;
  std::vector<Rect> buttonRects;

  // Sizes the form for the buttons, lays it out and places the buttons, at
  // the largest scale up to Scale at which the modal fits the screen (the
  // text shrinks on a small screen; see fit.hpp); a modal larger than the
  // screen even so starts at its top-left corner.
  void layout(Renderer& r, int screenWidth, int screenHeight);
  // The same at the scale set in scale and form.scale, centred (or with
  // the form's corner at anchor when that is not all zero).
  void layoutAt(Renderer& r, int screenWidth, int screenHeight, Rect anchor = {});
};

// A modal over cfg, its form at the modal's scale and grid, the focus on the
// first focusable field.
[[nodiscard]] std::unique_ptr<Modal> NewModal(ModalConfig cfg);

}  // namespace kovui
