// The Preferences window: every persisted choice of the program as a row of
// a widget (radio buttons, a check box or a stepper) on one of several tabs,
// and the hover tips that explain the rows. Each change is applied and saved
// at once; the only button is "Close".
//
// The window knows only its sections and rows (labels, choices, a getter and
// a setter each) and a save callback; appMenuBar::prefSections builds the
// program's rows and appMenuBar::openPrefs opens the window.
//
// Sections (the file that defines them):
//   prefs_window.cpp  building, sync, layout, input and drawing
//   prefs_tips.cpp    the tip: target search, section notes, wrapping, the box
//   pref_rows.cpp     the program's rows on the menu bar's state
//
// Window thread only. The layout is recomputed from scratch in every Update
// and Draw, so the window follows the screen size and the renderer's face.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kovui/buttons.hpp"
#include "kovui/checks.hpp"
#include "kovui/fit.hpp"
#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/stepper.hpp"
#include "kovui/tabs.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

// A stepper row's range, big step (0: none) and the unit after the number.
struct prefStep {
  int min = 0, max = 0;
  int big = 0;
  std::string unit;
};

// One preference. Its kind follows from its fields: a step makes a stepper,
// else options make a horizontal radio group, else it is a check box.
struct prefRow {
  std::string label;
  std::vector<std::string> options;
  std::function<int()> get;      // option index, 1/0 for a check box, the number for a stepper
  std::function<void(int)> set;  // the same encoding as get
  std::optional<prefStep> step;
  std::function<std::string()> off;  // non-empty text: the row is disabled, for that reason
  std::string hint;
};

struct prefSection {
  std::string tab;
  std::string title;
  std::vector<prefRow> rows;
};

// The hover tip of a window.
struct prefsTip {
  std::string key;  // "g<section>" for a heading, "r<section>.<row>" for a row; empty: none
  std::string text;
  kovui::Rect anchor;
  int x = 0;            // the mouse's x when last seen
  float dwell = 0;      // seconds on this target
  bool hidden = false;  // dismissed by a click
};

// What lies under the mouse.
struct prefsTarget {
  std::string key, text;
  kovui::Rect anchor;
};

// The placed tip box, its lines and its inner margin.
struct prefsTipBox {
  kovui::Rect box;
  std::vector<std::string> lines;
  int margin = 0;
};

// The seconds the mouse rests on a target before its tip shows.
inline constexpr float kTipDelay = 0.35f;

class prefsWindow {
 public:
  std::vector<prefSection> sections;
  std::string where;  // the settings file of this run; empty: none
  std::function<void()> save;
  kovui::Tabs tabs;
  std::vector<std::string> tabNames;
  // Per section, per row: the row's one widget; the other two are empty.
  std::vector<std::vector<std::optional<kovui::RadioGroup>>> radios;
  std::vector<std::vector<std::optional<kovui::Checkbox>>> checks;
  std::vector<std::vector<std::optional<kovui::Stepper>>> steppers;
  kovui::ButtonBar buttons;
  kovui::Rect panel, tabArea, barArea;
  std::vector<kovui::Rect> heads;
  std::vector<std::vector<kovui::Rect>> areas, labels;
  int scale = 1;
  int lineH = 1;
  bool handWanted = false;
  prefsTip tip;

  // ---- prefs_window.cpp ----
  // Copies every row's current value and disabled state into its widget.
  void sync();
  // Every rectangle for a w x h screen; syncs first.
  void layout(kovui::Renderer& r, int w, int h);
  // One frame of input; true asks the owner to close the window.
  bool Update(kovui::Renderer& r, int w, int h, const kovui::Input& in);
  // The window, then its tip.
  void Draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
  // Whether row (s, i) is disabled now.
  [[nodiscard]] bool disabled(std::size_t s, std::size_t i) const;
  // The bottom of the rows (from the panel's top), the same on every tab.
  int contentBottom = 0;
  // The top of the rows (from the panel's top), and the scroll of the rows
  // and the footer when the panel is taller than the window.
  int bodyTop = 0;
  kovui::ScrollBody body;
  // The footer's lines under the rows, wrapped to the panel, and the y of
  // the first.
  std::vector<std::string> footer;
  int footerY = 0;
  // layout at the body scale s, for a screen tall enough.
  void layoutAt(kovui::Renderer& r, int w, int h, int s);

  // ---- prefs_tips.cpp ----
  void hover(const kovui::TextWidthFn& measure, const kovui::Input& in);
  [[nodiscard]] prefsTarget tipTarget(int x, int y, const kovui::TextWidthFn& measure);
  [[nodiscard]] prefsTipBox tipBox(kovui::Renderer& r, int w, int h);
  void drawTip(kovui::Renderer& r, int w, int h, const kovui::Theme& th);
};

// The window over sections, with its tabs, its Close button and one widget per row.
[[nodiscard]] prefsWindow newPrefsWindow(std::vector<prefSection> sections, std::string where,
                                         std::function<void()> save);

// The first footer line for the settings path (empty: no settings file). A
// path over 50 bytes is cut to "..." and its end, at most 47 bytes, started
// on a character boundary.
[[nodiscard]] std::string prefsFooter(std::string_view where);

// A row's note: its disabled reason when it has one, else its hint.
[[nodiscard]] std::string rowNote(const prefRow& row);
// "label: note" for each row with a note, joined by blank lines.
[[nodiscard]] std::string groupNote(const std::vector<prefRow>& rows);
// Greedy word wrapping to a pixel width; a word wider than the width stands
// alone; every paragraph's last line is kept, even when empty.
[[nodiscard]] std::vector<std::string> wrapPx(std::string_view text, int width, const kovui::TextWidthFn& measure);

}  // namespace tarvo
