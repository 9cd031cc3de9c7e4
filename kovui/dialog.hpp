// kovui::Dialog: the kit's open and save file chooser, one modal panel over
// the whole window. DialogModel (dialog_model.hpp) holds the state and every
// operation that needs neither input nor drawing; Dialog adds the layout,
// the drawing and the keyboard and mouse.
//
//   kovui::DialogConfig cfg;
//   cfg.Mode = kovui::ModeSave;
//   cfg.DefaultExt = "tvs";
//   auto dlg = kovui::NewDialog(cfg);
//   // every frame, until Update gives something other than Status::Open:
//   kovui::Status st = dlg->Update(input);
//   dlg->Draw(renderer, screenW, screenH, theme);
//   if (st == kovui::Status::Accepted) use(dlg->Result());
//
// Single-threaded, on the interface thread. Update hit-tests the rectangles
// of the last Draw (before the first Draw they are empty, and a press counts
// as outside the panel); the renderer given to Draw must stay alive until the
// next Draw, since the name field measures its text through it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/dialog_model.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

// The kind of a column head of the details view.
enum colKind : int {
  colName = 0,
  colInfo = 1,
  colSize = 2,
  colModified = 3,
  colFolder = 4,
};

// One column head: its kind, its sort key (Name, Size, Modified; 0 for the
// others), its left edge and width, its cell on the head row and its label.
struct dlgCol {
  colKind kind = colName;
  SortKey key = SortName;
  int x = 0, w = 0;
  Rect rect;
  std::string label;
};

// Characters the name field takes: the length of the longest path.
inline constexpr int kMaxNameLength = 4096;

struct Dialog : DialogModel {
  // --- layout of the last Draw (dialog_layout.cpp) ---
  Rect bounds, sideRect;         // the panel; the sidebar
  std::vector<Rect> placeRects;  // one per place that fits above the switches
  Rect listRect, previewRect;    // the list; the preview pane (inside a container)
  int rowH = 0;                  // height of a list row
  Rect nameRect, okRect, cancRect, upRect;
  bool popup = false;                          // the filter popup is open
  int popupSel = 0;                            // its highlighted row
  std::function<int(std::string_view)> textW;  // text width at the dialog's scale; empty before the first Draw
  Rect filterRect, headRect, hiddenRect, detailsRect, statusRect, popupRect;
  std::vector<Rect> popupRows;
  std::vector<dlgCol> cols;  // the column heads, left to right

  // One frame of input (dialog_input.cpp): Escape closes the popup, else
  // drops the replace question, else cancels; then the popup alone, or the
  // shortcuts, the name field's editor, Tab, Enter, the arrow keys, the wheel
  // and the mouse. Gives the status; once it is not Open, nothing changes.
  Status Update(const Input& in);
  // Lays the dialog out for a screen of width x height and draws it.
  void Draw(Renderer& r, int width, int height, const Theme& theme);
  // The accepted path once Update gave Accepted; empty before.
  [[nodiscard]] std::string Result() const { return status == 1 ? result : std::string(); }
  // The current view (hidden, details, sort, direction, filter set).
  [[nodiscard]] kovui::View View() const { return view; }
  // The folder shown (also while a container or the Recent view is shown).
  [[nodiscard]] std::string Dir() const { return dir; }

  // --- dialog_layout.cpp ---
  // The text scale asked for: Scale, 2 when 0 or less.
  [[nodiscard]] int wantedScale() const { return cfg.Scale > 0 ? cfg.Scale : 2; }
  // The text scale the dialog is shown at: the one the last layout fitted
  // to the screen (fit.hpp), the wanted one before.
  [[nodiscard]] int scale() const { return fitted > 0 ? fitted : wantedScale(); }
  int fitted = 0;
  // Every rectangle, rowH, visibleRows, textW and the columns for the screen.
  void layout(Renderer& r, int width, int height);
  // The column heads on headRect (only while the heads are shown).
  void layoutCols(Renderer& r);
  // The name field's text area.
  [[nodiscard]] Rect nameTextRect() const;

  // --- dialog_draw.cpp ---
  // "[x] label" or "[ ] label" at scale 1; no box.
  void drawSwitch(Renderer& r, const Theme& t, Rect rect, std::string_view label, bool on, bool enabled);
  // Button fill and border, the label upper-cased and centred.
  void drawButton(Renderer& r, const Theme& t, Rect rect, std::string_view label, bool enabled);
  // The text at (x, y) clipped to the width; nothing when it is 0 or less.
  void drawClipped(Renderer& r, std::string_view text, int x, int y, int width, Colour c);
  // The selected container member: its picture from Preview, name and Meta lines.
  void drawPreview(Renderer& r, const Theme& t);

 private:
  void drawSidebar(Renderer& r, const Theme& t);
  void drawHeads(Renderer& r, const Theme& t);
  void drawList(Renderer& r, const Theme& t);
  void drawNameField(Renderer& r, const Theme& t);
  void drawPopup(Renderer& r, const Theme& t);
  // dialog_input.cpp
  void shortcuts(const Input& in);
  void editName(const Input& in);
  void updatePopup(const Input& in);
  void mouse(const Input& in);
  void clickHead(int x);
  void clickPlace(int i);
};

// The text itself when it fits width at the scale; else its longest start
// followed by ".." that fits; empty when not even ".." fits.
[[nodiscard]] std::string fit(Renderer& r, std::string_view text, int width, int scale);

// A new chooser (see NewDialogModel for construction), status Open.
[[nodiscard]] std::unique_ptr<Dialog> NewDialog(DialogConfig cfg);

}  // namespace kovui
