// The fade of a closing window: its last picture, captured once it has
// closed, shrinks to 94 % about the window's centre and fades out over
// 160 ms while its dimmed backdrop fades in place.
//
//   fader.watch(painter, window);    // a window is shown this frame
//   fader.capture(r, w, h);          // none is: the one just closed is captured
//   ... the bar draws ...;  fader.paint(r);   // the ghost over it
//
// A file dialog that a window opens over itself fades the same way when it
// closes while its window stays: captureOver takes its last picture, and the
// ghost fades over that window for as long as it is the one shown.
//
// The ghost lives on a ghostSurface (a render texture in the program); the
// fader only decides what is captured, when, and how it is drawn.
// Window thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "app/ui/forward_renderer.hpp"
#include "kovui/renderer.hpp"

namespace tarvo {

// Draws one window, in its state at the time of the call, through the renderer.
using windowPainter = std::function<void(kovui::Renderer&)>;

// Where the ghost is kept and drawn from.
class ghostSurface {
 public:
  virtual ~ghostSurface() = default;
  // Starts drawing into a new transparent w x h picture, its colours kept
  // premultiplied by their alpha; gives the renderer to draw through, or
  // null when no picture can be made.
  // r is the renderer of the screen, which the surface may redirect.
  virtual kovui::Renderer* begin(kovui::Renderer& r, int w, int h) = 0;
  virtual void end() = 0;
  // Draws the picture upright into (x, y, w, h) with every channel scaled by tint / 255.
  virtual void draw(float x, float y, float w, float h, int tint) = 0;
  virtual void release() = 0;
};

// A renderer that keeps back the first fill covering the whole w x h window
// and records its colour; everything else is drawn.
class backdropCatcher final : public forwardRenderer {
 public:
  backdropCatcher(kovui::Renderer& inner, int w, int h) : forwardRenderer(inner), w(w), h(h) {}
  void FillRect(kovui::Rect r, kovui::Colour c) override;

  int w, h;
  kovui::Colour colour;
  bool caught = false;
};

// How long a ghost fades.
inline constexpr std::chrono::nanoseconds kFadeTime = std::chrono::milliseconds(160);

class dialogFader {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  // A window is shown this frame: any fading ghost goes at once, except the
  // ghost of a dialog that closed over this same window (over == window).
  void watch(windowPainter p, const void* window = nullptr);
  // No window is shown this frame: the last one shown is captured (not while hold).
  void capture(kovui::Renderer& r, int w, int h);
  // A dialog that the shown window had open over itself has just closed: its
  // painter draws it once more into the ghost, which fades over window.
  void captureOver(kovui::Renderer& r, int w, int h, const windowPainter& dialog, const void* window);
  // Draws the fading ghost; releases it once the fade is over.
  void paint(kovui::Renderer& r);
  [[nodiscard]] time_point clock() const { return now ? now() : std::chrono::steady_clock::now(); }

  windowPainter last;
  bool hold = false;
  bool have = false;
  int w = 0, h = 0;
  kovui::Colour backdrop;
  bool hasBackdrop = false;
  time_point start{};
  // The window whose dialog the ghost shows; null: the ghost is of a closed window.
  const void* over = nullptr;
  std::function<time_point()> now;
  ghostSurface* ghost = nullptr;  // not owned; null: windows vanish without a fade

 private:
  // Steps 2 to 7 of a capture: p drawn into a new ghost, its backdrop caught.
  void take(kovui::Renderer& r, int width, int height, const windowPainter& p);
};

// The ghost as a render texture of the window. Drawing into it with alpha
// blending keeps its colours premultiplied (colour by the source's alpha,
// alpha by one), which is how it is drawn back.
[[nodiscard]] std::unique_ptr<ghostSurface> newTextureGhost();

}  // namespace tarvo
