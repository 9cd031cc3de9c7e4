// The Watches window: a small floating panel that lists the views of one
// debug engine by group with their live values, types and stops. It can be
// dragged by its title bar, minimised, closed, scrolled with the wheel, its
// groups folded, and a view's type cell opens a menu that changes the view's
// type, base, character count or stop, or removes it. A value that has just
// changed is lit for 0.9 seconds.
//
//   watchWindow w;
//   w.Show();
//   each frame: w.Update(r, &engine, sw, sh, in);  ...  w.Draw(r, &engine, sw, sh, theme);
//
// Immediate mode: every Update and Draw lays the window out afresh from the
// engine. Threading: the window thread, with the engine's machine locked.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kovui/menu.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"
#include "pkg/debug/engine.hpp"

namespace tarvo {

using WatchClock = std::chrono::steady_clock;

// The colour of stops and of a stop that fired.
inline constexpr kovui::Colour kWatchStopColour{243, 139, 168, 255};
// How long a changed value stays lit.
inline constexpr std::chrono::milliseconds kWatchLit{900};

struct watchRow {
  kovui::Rect rect;
  const debug::ViewGroup* group = nullptr;
  const debug::View* view = nullptr;  // null: a group header row
  bool cond = false;                  // the stop line under a view
  kovui::Rect typeRect;               // the type cell of a view row
};

struct watchSeen {
  std::string value;
  WatchClock::time_point changed{};  // zero: never changed
};

// An operation of the type cell's menu on the stored view.
using watchAction = std::function<void(debug::Engine&, debug::View&)>;

class watchWindow {
 public:
  bool shown = false;
  bool minimised = false;
  bool placed = false;
  int x = 0, y = 0;
  bool dragging = false;
  int grabX = 0, grabY = 0;
  int scroll = 0;
  int valueChars = 0;
  std::string hot;
  std::unique_ptr<kovui::Menu> menu;
  std::string menuView;
  std::vector<watchAction> menuActs;  // empty entries for titles, separators and "Remove"
  std::deque<bool> menuTicks;         // the menu's tick boxes point into this
  std::optional<std::map<std::string, watchSeen>> seen;
  kovui::Rect frame, title, body, closeBtn, minBtn;
  int lineH = 1, charW = 1;
  int nameChars = 0, typeChars = 0;
  int contentH = 0;
  std::vector<watchRow> rows;
  // The time now; the steady clock unless a test sets it.
  std::function<WatchClock::time_point()> now = [] { return WatchClock::now(); };

  // One frame of input; true when the window took the pointer. engine may be null.
  bool Update(kovui::Renderer& r, debug::Engine* engine, int screenW, int screenH, const kovui::Input& in);
  // The window and, over it, its open menu.
  void Draw(kovui::Renderer& r, debug::Engine* engine, int screenW, int screenH, const kovui::Theme& theme);
  void Show() {
    shown = true;
    minimised = false;
  }
  void Hide();
  void Toggle() {
    if (shown)
      Hide();
    else
      Show();
  }
  // The value column is measured afresh.
  void viewsChanged() { valueChars = 0; }

  void layout(kovui::Renderer& r, debug::Engine* engine, int screenW, int screenH);
  void openMenu(kovui::Rect anchor, const debug::View& view);
  void choose(debug::Engine* engine, int index);
  // Notes the value drawn for the view name; true while it is lit.
  bool noteValue(const std::string& name, const std::string& value, WatchClock::time_point at);
};

// The text cut to n characters: its first n - 2 and ".." when n > 2.
[[nodiscard]] std::string cutText(std::string_view text, int n);

}  // namespace tarvo
