// Keyboard and mouse of the chooser. Each key acts at most once per frame
// (Input::pressed), each Cmd letter likewise (Input::ctrlChar); presses are
// hit-tested against the rectangles of the last Draw.
#include <algorithm>

#include "kovui/dialog.hpp"
#include "kovui/text.hpp"

namespace kovui {

// Runs one frame and returns the state after it. The order of the steps settles which input wins:
// Escape first, then an open popup, then typing, Tab, Enter, the arrows and the mouse.
Status Dialog::Update(const Input& in) {
  // A closed dialog keeps its outcome: later frames change nothing, not even the clock.
  if (status != 0) return static_cast<Status>(status);
  // Advanced before any press is handled, so a press is timed at the end of its frame's Dt.
  clock += in.Dt;

  // Closes one layer per frame, popup before replace question before dialog, and drops the rest of
  // the frame's input.
  if (in.pressed(Key::Escape)) {
    if (popup) {
      popup = false;
    } else if (!confirm.empty()) {
      confirm.clear();
    } else {
      status = 2;
    }
    return static_cast<Status>(status);
  }
  if (popup) {
    updatePopup(in);
    return static_cast<Status>(status);
  }

  if (in.Cmd) shortcuts(in);
  // Text goes in before Tab and Enter are looked at, so "ga" and Tab arriving in one frame
  // complete to "games/".
  editName(in);
  if (in.pressed(Key::Tab)) {
    if (!in.Cmd) {
      complete();
    } else {
      cycleFilter(in.Shift ? -1 : +1);
    }
  }
  // Returns before the arrows, so Up in the same frame cannot move the selection Enter acted on.
  if (in.pressed(Key::Enter)) {
    enter();
    return static_cast<Status>(status);
  }
  if (in.Alt) {
    if (in.pressed(Key::Up)) goUp();
  } else {
    const int page = visibleRows;
    if (in.pressed(Key::Up)) moveSel(-1);
    if (in.pressed(Key::Down)) moveSel(+1);
    if (in.pressed(Key::PageUp)) moveSel(-page);
    if (in.pressed(Key::PageDown)) moveSel(+page);
  }
  if (in.Wheel != 0 && listRect.Contains(in.MouseX, in.MouseY)) scrollWheel(in.Wheel);
  mouse(in);
  return static_cast<Status>(status);
}

void Dialog::shortcuts(const Input& in) {
  if (in.ctrlChar('h')) toggleHidden();
  if (in.ctrlChar('d')) toggleDetails();
  if (in.ctrlChar('l')) {
    // The caret counts characters, not bytes: "héllo" gives 5 although it takes 6 bytes.
    const int n = RuneCount(name);
    ed.anchor = 0;
    ed.caret = n;
    ed.set = true;
    ed.last = n;
  }
}

void Dialog::editName(const Input& in) {
  auto [text, changed] = ed.edit(name, kMaxNameLength, nullptr, in);
  if (changed) editedName(std::move(text));
}

void Dialog::updatePopup(const Input& in) {
  const int n = static_cast<int>(sets.size());
  if (n == 0) {
    popup = false;
    return;
  }
  // The steps below need an index within 0 to n - 1.
  popupSel = std::clamp(popupSel, 0, n - 1);
  // Adding n - 1 steps back without a negative remainder: from 0 of 3 sets, (0 + 2) % 3 gives 2.
  if (in.pressed(Key::Up)) popupSel = (popupSel + n - 1) % n;
  if (in.pressed(Key::Down)) popupSel = (popupSel + 1) % n;
  if (in.pressed(Key::Enter)) {
    setFilter(popupSel);
    popup = false;
    return;
  }
  if (!in.LeftPressed) return;
  // The rows date from the last Draw and may differ in number from the sets, hence both limits.
  for (std::size_t j = 0; j < popupRows.size() && j < sets.size(); ++j) {
    if (popupRows[j].Contains(in.MouseX, in.MouseY)) {
      setFilter(static_cast<int>(j));
      break;
    }
  }
  popup = false;
}

void Dialog::mouse(const Input& in) {
  // Comes before the LeftPressed test, so the name field also sees frames without a new press.
  if (textW) {
    const std::vector<char32_t> chars = Runes(name);
    if (ed.pointer(chars, nameRect, textW, in, nameTextRect())) {
      hint.clear();
      return;
    }
  }
  if (!in.LeftPressed) return;
  const int x = in.MouseX, y = in.MouseY;
  if (sets.size() >= 2 && filterRect.Contains(x, y)) {
    popup = true;
    popupSel = view.Filter;
  } else if (hiddenAware() && hiddenRect.Contains(x, y)) {
    toggleHidden();
  } else if (detailsRect.Contains(x, y)) {
    toggleDetails();
  } else if (headRect.Contains(x, y)) {
    clickHead(x);
  } else if (auto it = std::ranges::find_if(placeRects, [&](const Rect& p) { return p.Contains(x, y); });
             it != placeRects.end()) {
    clickPlace(static_cast<int>(it - placeRects.begin()));
  } else if (upRect.Contains(x, y)) {
    goUp();
  } else if (okRect.Contains(x, y)) {
    if (canAccept()) commit();
  } else if (cancRect.Contains(x, y)) {
    status = 2;
  } else if (listRect.Contains(x, y)) {
    // The division needs a drawn row height. With rows of 20, a press 45 below the top and scroll
    // 3, the row is 45 / 20 + 3 = 5.
    if (rowH > 0) pressRow((y - listRect.Y) / rowH + scroll);
  } else if (!bounds.Contains(x, y)) {
    status = 2;
  }
}

void Dialog::clickHead(int x) {
  for (const dlgCol& c : cols) {
    const bool sortable = c.kind == colName || c.kind == colSize || c.kind == colModified;
    // The right edge is excluded, so a press on the border of two heads sorts by one of them only.
    if (sortable && c.x <= x && x < c.x + c.w) {
      sortBy(c.key);
      return;
    }
  }
}

void Dialog::clickPlace(int i) {
  if (i >= 0 && i < static_cast<int>(places.size())) openPlace(places[i]);
}

}  // namespace kovui
