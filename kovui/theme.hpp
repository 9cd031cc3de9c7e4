// kovui::Theme: the colours, sizes and switches of the whole interface, the
// four presets, and the metrics every widget derives from the line height.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "kovui/types.hpp"

namespace kovui {

struct Theme {
  Colour Backdrop;                     // behind a window that covers the screen; alpha = how much shows through
  Colour Panel;                        // windows, forms, tool tips, text field box, stepper value, unselected tabs
  Colour Sidebar;                      // chooser places column; the menu bar without a gradient
  Colour SideText;                     // menu bar labels
  Colour Border;                       // outlines of buttons, boxes, fields, panels, tabs; hover outline of marks
  Colour Text;                         // ordinary text
  Colour DimText;                      // secondary text: unselected tabs, menu titles
  Colour DirText;                      // emphasised text: folders, section titles, headings
  Colour SelFill;                      // selection and focus
  Colour SelText;                      // text on SelFill
  Colour BarSelFill;                   // the menu bar label whose menu is open
  Colour BarSelText;                   // its text
  int BorderThickness = 1;             // borders of forms and drop-down menus
  bool DropdownBorderSkipTop = false;  // those borders leave out their top edge
  int ItemPadYPercent = 25;            // vertical padding of a menu item, percent of lh
  int ItemPadXPercent = 50;            // horizontal padding of a menu item, percent of lh
  bool ShowBarRainbow = false;         // rainbow stripes on the menu bar
  int DropdownBottomPadding = 0;       // extra pixels below a drop-down menu
  bool UseBarGradient = false;         // the menu bar is a vertical gradient
  Colour BarGradientTop;
  Colour BarGradientBottom;
  bool UseGradientOverlay = false;  // a multiplying horizontal gradient right of the labels
  Colour GradientOverlayLeft;
  Colour GradientOverlayRight;
  bool ShowTeskLogo = false;        // the animated logo on the menu bar
  Colour CheckboxEmptyColour;       // unchecked box outline; unselected radio ring
  bool UseCheckmarkColour = false;  // radio dots and menu ticks use CheckmarkColour
  Colour CheckmarkColour;
  Colour SeparatorColour;          // menu separators, section heading rule
  bool UseCheckboxColour = false;  // checked boxes use CheckboxColour
  Colour CheckboxColour;
  Colour Field;       // form text fields, chooser name field, progress bars
  Colour Button;      // button fill
  Colour ButtonHot;   // button under the pointer; hovered unselected tab
  Colour ButtonText;  // button text
  Colour Disabled;    // text and marks of disabled controls

  bool operator==(const Theme&) const = default;
};

// A name of a preset.
using ThemeName = std::string;

// The names a user can choose, in menu order.
inline constexpr std::array<std::string_view, 3> kThemeNames = {"Dark", "Light", "Spectrum"};

// Each returns a fresh copy of its preset.
[[nodiscard]] Theme DefaultTheme();
[[nodiscard]] Theme DarkTheme();
[[nodiscard]] Theme LightTheme();
[[nodiscard]] Theme SpectrumTheme();
// "Light" and "Spectrum" (exactly) give those presets; every other name the
// Dark preset. The Default preset is not chosen by name.
[[nodiscard]] Theme LoadTheme(std::string_view name);

// Metrics derived from lh, the renderer's LineHeight at the widget's scale.
[[nodiscard]] constexpr int RowHeight(int lh) { return lh + lh / 2; }
[[nodiscard]] constexpr int SmallGap(int lh) { return std::max(2, lh / 4); }
[[nodiscard]] constexpr int MarkSize(int lh) { return std::max(8, lh * 8 / 10); }
[[nodiscard]] constexpr int LabelGap(int lh) { return std::max(4, lh / 3); }
[[nodiscard]] constexpr int CaretWidth(int lh) { return std::max(1, lh / 8); }

}  // namespace kovui
