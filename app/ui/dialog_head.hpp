// The heading lines of the manager windows, messages wrapped to a number of
// lines, and the renderer wrapper that gives the bar's menus their shadow.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
class popupShadowRenderer final : public kovui::Renderer {
 public:
  popupShadowRenderer(kovui::Renderer& inner, kovui::Colour panel, bool inBar, int top,
                      std::function<void(float, float, float, float)> shadow)
      : Renderer_(inner), panel(panel), inBar(inBar), top(top), shadow(std::move(shadow)) {}
  void Clip(kovui::Rect r) override { Renderer_.Clip(r); }
  void ClipEnd() override { Renderer_.ClipEnd(); }
  void DrawLine(int x1, int y1, int x2, int y2, int t, kovui::Colour c) override {
    Renderer_.DrawLine(x1, y1, x2, y2, t, c);
  }
  void DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) override {
    Renderer_.DrawText(text, x, y, scale, c);
  }
  void FillRect(kovui::Rect r, kovui::Colour c) override;
  void FillRectGradientHMultiply(kovui::Rect r, kovui::Colour a, kovui::Colour b) override {
    Renderer_.FillRectGradientHMultiply(r, a, b);
  }
  void FillRectGradientV(kovui::Rect r, kovui::Colour a, kovui::Colour b) override {
    Renderer_.FillRectGradientV(r, a, b);
  }
  int LineHeight(int scale) override { return Renderer_.LineHeight(scale); }
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override;
  int TextWidth(std::string_view text, int scale) override { return Renderer_.TextWidth(text, scale); }

  kovui::Renderer& Renderer_;
  kovui::Colour panel;
  bool inBar;
  int top;
  std::function<void(float, float, float, float)> shadow;
};

}  // namespace tarvo
