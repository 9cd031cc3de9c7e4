// kovui::Tabs: a strip of equal tabs with rounded outer corners standing on a
// two-row underline in the selection colour.
#pragma once

#include <string>
#include <vector>

#include "kovui/measure.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

struct Tabs {
  std::vector<std::string> Labels;
  int Selected = 0;
  int mouseX = 0, mouseY = 0;  // pointer seen by the last Update

  [[nodiscard]] static constexpr int Height(int lh) { return lh + lh / 2; }
  // One rectangle per label, area.W shared out (the first area.W mod n tabs a
  // pixel wider), Height(lh) high; area.H is not used.
  [[nodiscard]] std::vector<Rect> Layout(Rect area, int lh) const;
  // A press on a tab other than the selected one selects it.
  Changed<int> Update(Rect area, int lh, const Input& in);
  // Draws the strip. A line height below 2 leaves no room for the underline
  // and the tab line (the strip needs 3 rows): nothing is drawn.
  void Draw(Renderer& r, Rect area, int scale, const Theme& theme);
};

// A section heading: the title in DirText and a rule to the area's right
// edge in SeparatorColour; area.H is not used.
void DrawSection(Renderer& r, Rect area, int scale, std::string_view title, const Theme& theme);

}  // namespace kovui
