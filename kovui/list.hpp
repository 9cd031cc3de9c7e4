// kovui::List: a scrolling list of named entries, shown as rows (a thumbnail
// square at the left of each) or as a grid of thumbnail cells, with an
// optional toolbar (add, duplicate, delete, row view, grid view), a scrollbar
// thumb and "Top"/"Bottom" buttons when the entries do not fit.
//
//   kovui::List l = kovui::NewList();
//   l.Items = {{"one", {}}, {"two", {}}};
//   auto ev = l.Update(area, lh, in);          // clicks, wheel, toolbar
//   for (kovui::Key k : in.Keys) if (l.Step(k).ok) l.Reveal(area, lh);
//   l.Draw(r, area, scale, theme);
//
// The geometry is computed from the area and lh every time it is needed; the
// owner passes the same area to Update, Step's Reveal and Draw.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

// One entry: its name and an optional painter of its picture, called with the
// thumbnail square of a visible cell.
struct ListItem {
  std::string Name;
  std::function<void(Renderer&, Rect)> Thumb;
};

// What List::Update and List::Step report.
enum ListAction : int {
  ListNone = 0,
  ListClicked = 1,      // an entry was clicked (Update) or selected by a key (Step); index = it
  ListAdd = 2,          // the add button; index -1
  ListDuplicate = 3,    // duplicate the selected entry; index = Selected
  ListDelete = 4,       // delete the selected entry; index = Selected
  ListViewChanged = 5,  // rows <-> grid; index -1
};

struct ListEvent {
  int action = ListNone;
  int index = 0;
  bool ok = false;  // false when nothing happened (action and index then 0)
  bool operator==(const ListEvent&) const = default;
};

struct List {
  std::vector<ListItem> Items;
  int Selected = -1;  // -1 none
  int Columns = 1;    // 1 or less: rows; more: a grid with that many columns
  bool AddDisabled = false;
  bool DuplicateDisabled = false;
  bool DeleteDisabled = false;
  bool Unfocused = false;     // selection drawn faintly
  Renderer* Icons = nullptr;  // face holding the toolbar glyphs U+E200..U+E204; may be null
  bool NoToolbar = false;

  int scroll = 0;  // pixels scrolled from the top of the content
  int hover = -1;  // entry under the mouse, -1 none
  int mouseX = 0, mouseY = 0;
  bool hoverOff = false;  // hover suppressed after a key move
  int hoverAtX = 0, hoverAtY = 0;

  // Clicks on the toolbar, entries and Top/Bottom, and the wheel. Gives the
  // action (ListAdd .. ListViewChanged, or ListClicked after selecting an
  // entry); ok false when nothing happened.
  ListEvent Update(Rect area, int lh, const Input& in);
  // Up/Down move by a row of cells, Left/Right by one entry in grid view.
  // Gives {ListClicked, new index, true} when the selection moved, else {}.
  // The list does not scroll: the owner calls Reveal after a move.
  ListEvent Step(Key k);
  // Toolbar, visible entries, scrollbar thumb and the Top/Bottom buttons.
  void Draw(Renderer& r, Rect area, int scale, const Theme& th);
  // Entry i's cell, scrolled (it may lie outside the body).
  [[nodiscard]] Rect ItemRect(int i, Rect area, int lh) const;
  // Scrolls so that Selected (when valid) lies wholly in the body, then clamps.
  void Reveal(Rect area, int lh);

  // The layout for an area and lh.
  struct Geom {
    int p = 0, b = 0;  // pad, toolbar button side
    Rect toolbar;
    Rect add, duplicate, del, listView, gridView;  // all zero without a toolbar
    int cols = 1, cellW = 0, cellH = 0, thumb = 0;
    int content = 0;  // content height
    Rect body;
    bool overflow = false;
    Rect top, bottom;  // the Top and Bottom buttons when overflowing
    int maxScroll = 0;
  };
  [[nodiscard]] Geom geom(Rect area, int lh) const;
  // Clamps scroll to 0..g.maxScroll.
  void clamp(const Geom& g);
  // The entry under (x, y), -1 none.
  [[nodiscard]] int hit(const Geom& g, int x, int y) const;
};

// A list with nothing selected, one column and no hover.
[[nodiscard]] List NewList();

// text when it fits width at scale; else the longest prefix of whole code
// points followed by ".." that fits; the empty text when ".." does not fit.
[[nodiscard]] std::string fitText(Renderer& r, std::string_view text, int width, int scale);

}  // namespace kovui
