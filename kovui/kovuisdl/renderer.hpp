// kovuisdl::Renderer: the kit's drawing interface on gfx, with its text from
// a BDFText. A small value; copies share the BDFText, which must outlive them.
#pragma once

#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/renderer.hpp"

namespace kovuisdl {

class Renderer final : public kovui::Renderer {
 public:
  explicit Renderer(BDFText* text = nullptr) : Text(text) {}

  // The scissor rectangle; a second Clip replaces the first.
  void Clip(kovui::Rect r) override;
  void ClipEnd() override;
  // Thickness above 1: a thick line; otherwise a one-pixel line.
  void DrawLine(int x1, int y1, int x2, int y2, int thickness, kovui::Colour c) override;
  // Text's Draw; nothing without a Text.
  void DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) override;
  void FillRect(kovui::Rect r, kovui::Colour c) override;
  // A horizontal gradient in the multiplying blend mode.
  void FillRectGradientHMultiply(kovui::Rect r, kovui::Colour left, kovui::Colour right) override;
  void FillRectGradientV(kovui::Rect r, kovui::Colour top, kovui::Colour bottom) override;
  // scale x the cell height of Text, not clamped (scale 0 gives 0); 0 without a Text.
  int LineHeight(int scale) override;
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override;
  // Text's Measure; 0 without a Text.
  int TextWidth(std::string_view text, int scale) override;

  BDFText* Text;
};

}  // namespace kovuisdl
