// How a dialog fits the window it is drawn in: one rule for every dialog of
// the kit and of the program, so that each control can be reached however
// small the window is.
//
//   const int s = kovui::FitScale(2, w, h, [&](int s) { return neededAt(s); });
//   const kovui::Rect panel = kovui::FitPanel(w, h, wantedW, wantedH);
//   body.Set(view, contentHeight);            // what is still too tall scrolls
//   body.Update(in);  ...  body.Draw(r, th);
//
// First the dialog shrinks: its text scale drops (2, then 1) until what it
// needs at that scale fits the window. Then its panel is centred and cut to
// the window, and a body still taller than the room left to it scrolls, with
// the wheel, the Up, Down, Page Up and Page Down keys and a scrollbar.
// At sizes where the dialog fits, nothing of this changes its look.
#pragma once

#include <functional>
#include <string_view>

#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace kovui {

// A width and a height in pixels.
struct Size {
  int W = 0, H = 0;
  bool operator==(const Size&) const = default;
};

// The largest text scale from wanted down to 1 at which need(scale) fits a
// screen of w x h; 1 when it fits at none (the dialog is then cut to the
// screen and scrolls).
[[nodiscard]] int FitScale(int wanted, int w, int h, const std::function<Size(int scale)>& need);

// A panel of pw x ph centred on a w x h screen and cut to it: it never
// starts left of or above the screen, nor reaches past its right or bottom.
[[nodiscard]] Rect FitPanel(int w, int h, int pw, int ph);

// The vertical scroll of a dialog's body: content taller than the view is
// shown from Offset down, and the rest is reached by scrolling.
struct ScrollBody {
  Rect View;        // where the body is shown
  int Content = 0;  // the body's whole height
  int Offset = 0;   // how far the body is scrolled, 0 to Content - View.H
  int Step = 16;    // pixels a key or a wheel notch scrolls
  Rect Track, Thumb;
  bool Dragging = false;
  int DragFrom = 0;

  // Sets the view and the content's height and keeps the offset in range.
  void Set(Rect view, int content);
  // Whether the body is taller than its view.
  [[nodiscard]] bool Scrolls() const { return Content > View.H; }
  // The wheel over the view, Up, Down, Page Up and Page Down (when keys is
  // set) and a drag of the scrollbar's thumb; true when the offset moved.
  bool Update(const Input& in, bool keys);
  // The input that the body's controls get: the pointer outside the view is
  // away, so a control scrolled out of sight is neither hovered nor pressed.
  [[nodiscard]] Input Masked(const Input& in) const;
  // The scrollbar, right of the view, when the body scrolls.
  void Draw(Renderer& r, const Theme& th);
  // The width the scrollbar takes right of the view, its gap included.
  static constexpr int BarWidth = 6;
};

// A renderer that keeps everything drawn through it inside a rectangle (the
// view of a scrolled body): the clips of the widgets drawn through it are cut
// to the rectangle, and their ClipEnd gives the rectangle back. The clip is
// set when it is made and removed when it goes.
class BodyRenderer final : public Renderer {
 public:
  BodyRenderer(Renderer& inner, Rect view);
  ~BodyRenderer() override;
  BodyRenderer(const BodyRenderer&) = delete;
  BodyRenderer& operator=(const BodyRenderer&) = delete;

  void Clip(Rect r) override;
  void ClipEnd() override;
  void DrawLine(int x1, int y1, int x2, int y2, int t, Colour c) override { inner_.DrawLine(x1, y1, x2, y2, t, c); }
  void DrawText(std::string_view text, int x, int y, int scale, Colour c) override {
    inner_.DrawText(text, x, y, scale, c);
  }
  void FillRect(Rect r, Colour c) override { inner_.FillRect(r, c); }
  void FillRectGradientHMultiply(Rect r, Colour a, Colour b) override { inner_.FillRectGradientHMultiply(r, a, b); }
  void FillRectGradientV(Rect r, Colour a, Colour b) override { inner_.FillRectGradientV(r, a, b); }
  int LineHeight(int scale) override { return inner_.LineHeight(scale); }
  void StrokeRect(Rect r, Colour c, int thickness) override { inner_.StrokeRect(r, c, thickness); }
  int TextWidth(std::string_view text, int scale) override { return inner_.TextWidth(text, scale); }

 private:
  Renderer& inner_;
  Rect view_;
};

}  // namespace kovui
