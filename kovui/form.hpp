// kovui::Form: a panel with an optional title and a grid of labels,
// single-line text fields and check boxes that edit the host's own
// variables through pointers. Columns and rows are sized by their fields and
// rounded up to whole grid cells. The layout is computed while drawing; the
// next Update tests its input against the rectangles kept from then.
//
//   std::string name = "game";
//   bool keep = true;
//   kovui::Form f = kovui::NewForm({.Title = "Rename",
//       .Fields = {{.Label = "Name:", .Type = kovui::FieldLabel},
//                  {.Label = "MMMMMMMMMMMM", .Type = kovui::FieldText, .Col = 1, .Text = &name},
//                  {.Label = "Keep a copy", .Type = kovui::FieldCheck, .Row = 1, .ColSpan = 2, .Checked = &keep}}});
//   f.Update(in);                   // Tab, presses, typing into the focused field
//   f.Draw(r, screenW, screenH, theme);
#pragma once

#include <string>
#include <vector>

#include "kovui/line_edit.hpp"
#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

enum FieldType : int {
  FieldLabel = 0,
  FieldText = 1,
  FieldCheck = 2,
};

struct FormField {
  std::string Label{};  // a label's or check box's text; for a text field only a width hint
  FieldType Type = FieldLabel;
  int Row = 0, Col = 0;         // grid cell, from 0
  int ColSpan = 0;              // below 1 counts as 1
  int RowSpan = 0;              // below 1 counts as 1
  std::string* Text = nullptr;  // a text field's text (the host's); may be null
  int MaxLen = 0;               // characters; 0 or less: no limit
  AcceptFn Accept{};            // filter of a text field; empty accepts all
  bool* Checked = nullptr;      // a check box's value (the host's); may be null
  bool Disabled = false;        // drawn in Disabled; never focused or toggled
  int MinWidthCells = 0;        // smallest width in grid cells; 0 or less: none

  [[nodiscard]] int colSpan() const { return ColSpan < 1 ? 1 : ColSpan; }
  [[nodiscard]] int rowSpan() const { return RowSpan < 1 ? 1 : RowSpan; }
  [[nodiscard]] bool focusable() const { return !Disabled && (Type == FieldText || Type == FieldCheck); }
};

struct FormConfig {
  std::string Title{};  // empty: no title row
  std::vector<FormField> Fields{};
  int GridSize = 0;     // the grid cell in pixels; 0 or less: 8
  int Scale = 0;        // text scale; 0 or less: 2
  Rect Anchor{};        // all zero: centred; else the top-left corner
  int MinWidth = 0;     // pixels
  int ExtraBottom = 0;  // pixels added below the grid
};

class Form {
 public:
  // Tab moves the focus forward (wrapping); a press focuses the field under
  // it and flips a check box; the focused text field takes the pointer and
  // the typing, writing a changed text to the host's string. Always Open: a
  // form never closes by itself and ignores Enter and Escape.
  Status Update(const Input& in);
  // Lays the form out and draws panel, title and fields. Keeps r's
  // TextWidth for the next Update: r must outlive the form's use.
  void Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th);

  FormConfig cfg;
  int scale = 2;
  int gridSize = 8;
  Status status = Status::Open;  // stays Open
  int focus = -1;                // focused field, -1 none
  std::vector<lineEdit> edits;   // one per field
  TextWidthFn textW;             // set by Draw when it draws a text field
  Rect bounds;
  std::vector<Rect> fieldRects;

  // Computes bounds and fieldRects.
  void layout(Renderer& r, int screenWidth, int screenHeight);
  // The first focusable field, -1 none.
  void focusFirst();
  // The next focusable field after the focus, wrapping; unchanged when none.
  void focusNext();
};

// A form over cfg: scale cfg.Scale (2 when 0 or less), grid cfg.GridSize (8
// when 0 or less), focus on the first focusable field.
[[nodiscard]] Form NewForm(FormConfig cfg);

}  // namespace kovui
