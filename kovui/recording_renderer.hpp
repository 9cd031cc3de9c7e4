// RecordingRenderer: a kovui::Renderer for tests that draws nothing and
// records every call, measuring calls included, in order. Text is measured
// on a fixed cell grid (code points x cell width x scale), like the back end.
//
//   kovui::RecordingRenderer r;               // 8 x 8 cells
//   widget.Draw(r, area, 1, kovui::DarkTheme());
//   EXPECT_EQ(r.Draws()[0], kovui::Call::FillRect(area, theme.Panel));
#pragma once

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "kovui/renderer.hpp"
#include "kovui/text.hpp"

namespace kovui {

enum class Op {
  Clip,
  ClipEnd,
  DrawLine,
  DrawText,
  FillRect,
  FillRectGradientHMultiply,
  FillRectGradientV,
  LineHeight,
  StrokeRect,
  TextWidth,
};

// One recorded call; fields a call does not have stay zero.
struct Call {
  Op op = Op::ClipEnd;
  Rect r;              // Clip, FillRect, gradients, StrokeRect
  int x1 = 0, y1 = 0;  // DrawLine start, DrawText position
  int x2 = 0, y2 = 0;  // DrawLine end
  int thickness = 0;   // DrawLine, StrokeRect
  int scale = 0;       // DrawText, LineHeight, TextWidth
  std::string text;    // DrawText, TextWidth
  Colour c;            // the colour; left or top of a gradient
  Colour c2;           // right or bottom of a gradient
  bool operator==(const Call&) const = default;

  // The record each operation makes, for comparing in tests.
  static Call Clip(Rect r) { return make(Op::Clip, r); }
  static Call ClipEnd() { return make(Op::ClipEnd, {}); }
  static Call DrawLine(int x1, int y1, int x2, int y2, int thickness, Colour c) {
    Call k = make(Op::DrawLine, {}, c);
    k.x1 = x1, k.y1 = y1, k.x2 = x2, k.y2 = y2, k.thickness = thickness;
    return k;
  }
  static Call DrawText(std::string_view text, int x, int y, int scale, Colour c) {
    Call k = make(Op::DrawText, {}, c);
    k.text = std::string(text), k.x1 = x, k.y1 = y, k.scale = scale;
    return k;
  }
  static Call FillRect(Rect r, Colour c) { return make(Op::FillRect, r, c); }
  static Call FillRectGradientHMultiply(Rect r, Colour left, Colour right) {
    return make(Op::FillRectGradientHMultiply, r, left, right);
  }
  static Call FillRectGradientV(Rect r, Colour top, Colour bottom) {
    return make(Op::FillRectGradientV, r, top, bottom);
  }
  static Call LineHeight(int scale) {
    Call k = make(Op::LineHeight, {});
    k.scale = scale;
    return k;
  }
  static Call StrokeRect(Rect r, Colour c, int thickness) {
    Call k = make(Op::StrokeRect, r, c);
    k.thickness = thickness;
    return k;
  }
  static Call TextWidth(std::string_view text, int scale) {
    Call k = make(Op::TextWidth, {});
    k.text = std::string(text), k.scale = scale;
    return k;
  }

 private:
  static Call make(Op op, Rect r, Colour c = {}, Colour c2 = {}) {
    Call k;
    k.op = op, k.r = r, k.c = c, k.c2 = c2;
    return k;
  }
};

std::ostream& operator<<(std::ostream& os, const Call& c);

class RecordingRenderer final : public Renderer {
 public:
  explicit RecordingRenderer(int cellW = 8, int cellH = 8) : cellW_(cellW), cellH_(cellH) {}

  void Clip(Rect r) override { calls.push_back(Call::Clip(r)); }
  void ClipEnd() override { calls.push_back(Call::ClipEnd()); }
  void DrawLine(int x1, int y1, int x2, int y2, int thickness, Colour c) override {
    calls.push_back(Call::DrawLine(x1, y1, x2, y2, thickness, c));
  }
  void DrawText(std::string_view text, int x, int y, int scale, Colour c) override {
    calls.push_back(Call::DrawText(text, x, y, scale, c));
  }
  void FillRect(Rect r, Colour c) override { calls.push_back(Call::FillRect(r, c)); }
  void FillRectGradientHMultiply(Rect r, Colour left, Colour right) override {
    calls.push_back(Call::FillRectGradientHMultiply(r, left, right));
  }
  void FillRectGradientV(Rect r, Colour top, Colour bottom) override {
    calls.push_back(Call::FillRectGradientV(r, top, bottom));
  }
  // scale x cell height; no clamping.
  int LineHeight(int scale) override {
    calls.push_back(Call::LineHeight(scale));
    return scale * cellH_;
  }
  void StrokeRect(Rect r, Colour c, int thickness) override { calls.push_back(Call::StrokeRect(r, c, thickness)); }
  // Code points x cell width x scale, a scale below 1 counting as 1.
  int TextWidth(std::string_view text, int scale) override {
    calls.push_back(Call::TextWidth(text, scale));
    return RuneCount(text) * cellW_ * (scale > 0 ? scale : 1);
  }

  // The recorded calls without the measuring ones (LineHeight, TextWidth).
  [[nodiscard]] std::vector<Call> Draws() const {
    std::vector<Call> out;
    for (const Call& c : calls) {
      if (c.op != Op::LineHeight && c.op != Op::TextWidth) out.push_back(c);
    }
    return out;
  }
  // The texts of the DrawText calls, in order.
  [[nodiscard]] std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Call& c : calls) {
      if (c.op == Op::DrawText) out.push_back(c.text);
    }
    return out;
  }
  void Reset() { calls.clear(); }
  // The drawing calls that reach outside a w x h screen: rectangles, lines
  // and texts (measured as TextWidth and LineHeight measure), but for a fill
  // of the whole screen (a backdrop) and those drawn under a clip that lies
  // inside the screen, which the clip cuts to it. A clip reaching outside the
  // screen is itself listed.
  [[nodiscard]] std::vector<Call> Outside(int w, int h) const {
    const auto inside = [&](Rect r) { return r.X >= 0 && r.Y >= 0 && r.X + r.W <= w && r.Y + r.H <= h; };
    std::vector<Call> out;
    bool clipped = false;
    for (const Call& c : calls) {
      Rect r = c.r;
      switch (c.op) {
        case Op::Clip:
          clipped = true;
          if (!inside(c.r)) out.push_back(c);
          continue;
        case Op::ClipEnd: clipped = false; continue;
        case Op::LineHeight:
        case Op::TextWidth: continue;
        case Op::DrawLine:
          r = {std::min(c.x1, c.x2), std::min(c.y1, c.y2), std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1)};
          break;
        case Op::DrawText: r = {c.x1, c.y1, RuneCount(c.text) * cellW_ * std::max(c.scale, 1), cellH_ * c.scale}; break;
        default:
          if (r == Rect{0, 0, w, h}) continue;
          break;
      }
      if (!clipped && !inside(r)) out.push_back(c);
    }
    return out;
  }

  std::vector<Call> calls;  // every call in order

 private:
  int cellW_, cellH_;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  static const char* const names[] = {
      "Clip",       "ClipEnd",    "DrawLine", "DrawText", "FillRect", "FillRectGradientHMultiply", "FillRectGradientV",
      "LineHeight", "StrokeRect", "TextWidth"};
  const auto col = [&](Colour k) {
    os << "{" << int(k.R) << "," << int(k.G) << "," << int(k.B) << "," << int(k.A) << "}";
  };
  os << names[int(c.op)] << " r={" << c.r.X << "," << c.r.Y << "," << c.r.W << "," << c.r.H << "} p=(" << c.x1 << ","
     << c.y1 << ")-(" << c.x2 << "," << c.y2 << ") t=" << c.thickness << " s=" << c.scale << " text=\"" << c.text
     << "\" c=";
  col(c.c);
  os << " c2=";
  col(c.c2);
  return os;
}

}  // namespace kovui
