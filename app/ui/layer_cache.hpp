// layerCache: a layer of the interface that looks the same from one frame to
// the next most of the time (the menu bar's strip) drawn from a texture.
// Each frame the layer is drawn through the cache, which records the calls;
// when they are the calls of the last frame the texture made then is drawn
// in one copy, else the calls are played into the texture first. Once the
// layer has held still for a few frames, the texture's pixels are copied into
// a plain texture, which costs the software renderer less to draw. A layer
// whose first call does not fill its whole area opaquely, or that draws
// outside its area, is played straight through to the window instead, as
// is every layer on a high-DPI window: the pixels are the same either way.
//
//   kovui::Renderer& r = cache.begin(inner, area);
//   ... draw the layer through r ...
//   cache.end();
//
// Window thread only.
#pragma once

#include <vector>

#include "gfx/texture.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/renderer.hpp"

namespace tarvo {

class layerCache final : public kovui::Renderer {
 public:
  // Frames a layer holds still before its texture is copied into a plain
  // one: a layer that changes several times a second is never copied.
  static constexpr int kStillFrames = gfx::PlainCopy::kStillFrames;

  // Starts recording a layer covering area; measuring goes to inner, which
  // also draws the layer.
  kovui::Renderer& begin(kovui::Renderer& inner, kovui::Rect area);
  // Draws the layer as recorded: from the texture when possible.
  void end();
  // Frees the texture (before the window closes).
  void unload();

  // The last end() drew from a texture made in an earlier frame.
  [[nodiscard]] bool reused() const { return reused_; }
  // The last end() drew from a texture made earlier, with the fills whose
  // colours changed since drawn over it.
  [[nodiscard]] bool patched() const { return patched_; }
  // The layer is drawn from the plain copy of its texture.
  [[nodiscard]] bool kept() const { return plain_.Ready(); }

  void Clip(kovui::Rect r) override { add(kovui::Call::Clip(r)); }
  void ClipEnd() override { add(kovui::Call::ClipEnd()); }
  void DrawLine(int x1, int y1, int x2, int y2, int thickness, kovui::Colour c) override {
    add(kovui::Call::DrawLine(x1, y1, x2, y2, thickness, c));
  }
  void DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) override;
  void FillRect(kovui::Rect r, kovui::Colour c) override { add(kovui::Call::FillRect(r, c)); }
  void FillRectGradientHMultiply(kovui::Rect r, kovui::Colour left, kovui::Colour right) override {
    add(kovui::Call::FillRectGradientHMultiply(r, left, right));
  }
  void FillRectGradientV(kovui::Rect r, kovui::Colour top, kovui::Colour bottom) override {
    add(kovui::Call::FillRectGradientV(r, top, bottom));
  }
  int LineHeight(int scale) override { return inner_ ? inner_->LineHeight(scale) : 0; }
  void StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) override {
    add(kovui::Call::StrokeRect(r, c, thickness));
  }
  int TextWidth(std::string_view text, int scale) override { return inner_ ? inner_->TextWidth(text, scale) : 0; }

 private:
  void add(kovui::Call c);
  // Whether the recorded calls may be drawn from a texture of the area.
  [[nodiscard]] bool cacheable() const;
  // Plays the recorded calls into inner, moved by (-dx, -dy).
  void replay(int dx, int dy);
  // Whether the frame differs from the texture only in the colours of opaque
  // fills that can be drawn over it (see end()).
  [[nodiscard]] bool patchable();
  // Whether call j covers a call before it that differs from the texture's.
  [[nodiscard]] bool overlapsChange(size_t j);
  [[nodiscard]] kovui::Rect boxOf(const kovui::Call& c);
  // Keeps this frame's calls as the previous frame's; the layer is done.
  void keep();

  kovui::Renderer* inner_ = nullptr;
  kovui::Rect area_;
  bool inside_ = true;  // every call so far lies inside the area
  // This frame's calls, the texture's and the previous frame's.
  std::vector<kovui::Call> calls_, last_, prev_;
  size_t n_ = 0, lastN_ = 0, prevN_ = 0;
  kovui::Rect lastArea_;
  gfx::Texture tex_;
  bool valid_ = false;    // tex_ holds last_
  gfx::PlainCopy plain_;  // of tex_, once the layer holds still
  bool reused_ = false, patched_ = false;
};

}  // namespace tarvo
