// A renderer that hands every call on to another. The renderers that change a
// few calls on their way (the menus' shadow, the closing window's backdrop
// catcher, the bar's label scale) derive from it and override those.
#pragma once

#include <string_view>

#include "kovui/renderer.hpp"

namespace tarvo {

class forwardRenderer : public kovui::Renderer {
 public:
  explicit forwardRenderer(kovui::Renderer& inner) : Inner(inner) {}

  void Clip(kovui::Rect r) override { Inner.Clip(r); }
  void ClipEnd() override { Inner.ClipEnd(); }
  void DrawLine(int x1, int y1, int x2, int y2, int t, kovui::Colour c) override {
    Inner.DrawLine(x1, y1, x2, y2, t, c);
  }
  void DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) override {
    Inner.DrawText(text, x, y, scale, c);
  }
  void FillRect(kovui::Rect r, kovui::Colour c) override { Inner.FillRect(r, c); }
  void FillRectGradientHMultiply(kovui::Rect r, kovui::Colour a, kovui::Colour b) override {
    Inner.FillRectGradientHMultiply(r, a, b);
  }
  void FillRectGradientV(kovui::Rect r, kovui::Colour a, kovui::Colour b) override { Inner.FillRectGradientV(r, a, b); }
  int LineHeight(int scale) override { return Inner.LineHeight(scale); }
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override { Inner.StrokeRect(r, c, thickness); }
  int TextWidth(std::string_view text, int scale) override { return Inner.TextWidth(text, scale); }

  kovui::Renderer& Inner;
};

}  // namespace tarvo
