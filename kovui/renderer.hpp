// kovui::Renderer: the kit's drawing interface. The back end (kovuisdl)
// implements it on the graphics library; tests use RecordingRenderer.
//
// All coordinates are integer pixels with y growing downwards; text scales
// are positive integers; text is measured only through TextWidth.
#pragma once

#include <string_view>

#include "kovui/types.hpp"

namespace kovui {

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Cuts later drawing to r until ClipEnd; a second Clip replaces the first.
  virtual void Clip(Rect r) = 0;
  // Removes the clip.
  virtual void ClipEnd() = 0;
  // A straight line; thickness in pixels (1, 0 or less: a hairline).
  virtual void DrawLine(int x1, int y1, int x2, int y2, int thickness, Colour c) = 0;
  // UTF-8 text whose line box, LineHeight(scale) high, has its top-left at (x, y).
  virtual void DrawText(std::string_view text, int x, int y, int scale, Colour c) = 0;
  // Fills r, blending by alpha.
  virtual void FillRect(Rect r, Colour c) = 0;
  // Multiplies what is drawn in r by a horizontal gradient from left to right.
  virtual void FillRectGradientHMultiply(Rect r, Colour left, Colour right) = 0;
  // Fills r with a vertical gradient.
  virtual void FillRectGradientV(Rect r, Colour top, Colour bottom) = 0;
  // Pixel height of a text line at the scale: the unit of every size in the kit.
  virtual int LineHeight(int scale) = 0;
  // An outline of the given thickness lying inside r.
  virtual void StrokeRect(Rect r, Colour c, int thickness) = 0;
  // Pixel width of the text at the scale, consistent with DrawText.
  virtual int TextWidth(std::string_view text, int scale) = 0;
};

}  // namespace kovui
