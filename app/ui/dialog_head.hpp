// The heading lines of the manager windows, messages wrapped to a number of
// lines, and the renderer wrapper that gives the bar's menus their shadow.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/forward_renderer.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// The line shortened to width: a "Folder: " line keeps its end, any other its start.
[[nodiscard]] std::string fitDialogLine(kovui::Renderer& r, std::string_view line, int width, int scale);
// Draws each line fitted to width, step apart; gives the y below the last.
int drawDialogHead(kovui::Renderer& r, const std::vector<std::string>& lines, int x, int y, int width, int scale,
                   int step, const kovui::Theme& th);
// Draws text wrapped to width in at most n lines, the last of a cut text
// ending in " ..." (or ".."); gives the number of lines drawn.
int drawWrapped(kovui::Renderer& r, std::string_view text, int x, int y, int width, int scale, int step, int n,
                kovui::Colour c);

// A renderer that casts the shadow under every fill in exactly the panel
// colour, once the bar's own bottom line has been drawn, clipped below top.
class popupShadowRenderer final : public forwardRenderer {
 public:
  popupShadowRenderer(kovui::Renderer& inner, kovui::Colour panel, bool inBar, int top,
                      std::function<void(float, float, float, float)> shadow)
      : forwardRenderer(inner), panel(panel), inBar(inBar), top(top), shadow(std::move(shadow)) {}
  void FillRect(kovui::Rect r, kovui::Colour c) override;
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override;

  kovui::Colour panel;
  bool inBar;
  int top;
  std::function<void(float, float, float, float)> shadow;
};

}  // namespace tarvo
