// Free resize and full screen: the picture at the largest whole zoom that
// fits, drawn into a canvas and placed centred over the backdrop.
#include "app/display/picture_fit.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "app/display/display_manager.hpp"
#include "base/log.hpp"

namespace tarvo {

namespace {

// TARVO_WINDOW_DEBUG, read once: any non-empty value traces the fit.
bool windowDebug() {
  static const bool on = [] {
    const char* v = std::getenv("TARVO_WINDOW_DEBUG");
    return v && *v;
  }();
  return on;
}

}  // namespace

// The scale is the smaller of the width ratio and the height ratio, capped at 1. A 640x512 picture
// in an 800x404 area under a 20-high strip has 384 rows left, so scale 0.75 gives 480x384 at (160,
// 20).
PlacedPicture centrePicture(float w, float h, float top, float pw, float ph) {
  float scale = 1;
  if (pw > 0 && pw > w) scale = w / pw;
  const float avail = h - top;
  if (ph > 0) scale = std::min(scale, avail / ph);
  // An area shorter than the strip makes avail negative; the picture then shrinks to nothing
  // instead of getting a negative size.
  if (scale < 0) scale = 0;
  if (scale != 1) return {(w - pw * scale) / 2, top + (avail - ph * scale) / 2, pw * scale, ph * scale, scale};
  // The integer division drops a half pixel: 165 spare columns put the picture at 82, not 82.5,
  // which would blur it.
  return {float(i64(w - pw) / 2), top + float(i64(avail - ph) / 2), pw, ph, 1};
}

std::pair<i64, i64> drawableSize() {
  gfx::Window* win = gfx::Current();
  if (!win) return {0, 0};
  const float s = std::max(win->ScaleDPI(), 1.0f);
  return {i64(float(win->RenderWidth()) / s + 0.5f), i64(float(win->RenderHeight()) / s + 0.5f)};
}

// Each call counts as one frame towards the three a new size must hold, so asking twice in a frame
// would shorten the wait.
bool DisplayManager::pictureCanvasWanted() {
  auto answer = [&](bool r) {
    if (windowDebug()) debugWindow(r);
    return r;
  };
  if (tiles || isAnimating) {
    fit.watch = {};
    return answer(false);
  }
  const auto [dw, dh] = drawableSize();
  // Forgetting the adapted size here lets a later drag back to that same size choose its zoom
  // again.
  if (dw <= 0 || dh <= 0 || (dw == currentWidth && dh == currentHeight)) {
    fit.watch = {};
    fit.adapted[0] = fit.adapted[1] = 0;
    windowKept = false;
    return answer(false);
  }
  // A changed size starts again from 0, so its first two calls answer false and the third goes on.
  if (dw != fit.watch.w || dh != fit.watch.h) fit.watch = {dw, dh, 0};
  if (++fit.watch.frames < 3) return answer(false);
  // The zoom is chosen once per settled size; later frames at that size leave the multiplier
  // alone.
  if (dw != fit.adapted[0] || dh != fit.adapted[1]) {
    fit.adapted[0] = dw;
    fit.adapted[1] = dh;
    i64 z = minMultiplierForMode();
    const auto [pw, ph] = pictureSize();
    if (pw > 0 && ph > 0) {
      // The largest zoom is tried first. For a 320x256 picture in 1000x800 without a strip, 5 and
      // 4 are too wide and 3 fits at 960x768. If none fits, the mode's minimum stays and
      // centrePicture shrinks the result.
      for (i64 i = 5; i > z; i--) {
        if (pw * i <= dw && barStrip() + ph * i <= dh) {
          z = i;
          break;
        }
      }
    }
    if (screen && z != screen->multiplier) {
      screen->multiplier = z;
      adoptPictureSize();
      Logf("Scale: {}x (the window is {}x{})", z, dw, dh);
    }
  }
  windowKept = true;
  return answer(true);
}

// Current and target sizes are set together, so the new size applies at once with no animation
// left to run.
void DisplayManager::adoptPictureSize() {
  borderApplied = borderView().shown;
  const auto [pw, ph] = pictureSize();
  const i64 m = screen ? screen->multiplier : 1;
  currentWidth = targetWidth = pw * m;
  currentHeight = targetHeight = ph * m + reservedTopHeight;
  isAnimating = false;
}

void DisplayManager::beginPictureCanvas() {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  if (!fit.canvasReady || fit.canvasW != currentWidth || fit.canvasH != currentHeight) {
    fit.canvas.Unload();
    // Cleared before the new target is made, so a failed allocation is tried again on the next
    // call.
    fit.canvasReady = false;
    auto t = gfx::Texture::Target(int(currentWidth), int(currentHeight));
    if (!t) return;
    fit.canvas = std::move(*t);
    fit.canvas.SetFilter(gfx::Filter::Bilinear);
    fit.canvasReady = true;
    fit.canvasW = currentWidth;
    fit.canvasH = currentHeight;
  }
  gfx::BeginTextureMode(fit.canvas);
  win->Clear(gfx::kBlack);
}

// The canvas must be closed first so that what follows lands in the window, and the frame goes
// down before the picture that lies over it.
void DisplayManager::endPictureCanvas() {
  gfx::EndTextureMode();
  const auto [dw, dh] = drawableSize();
  const i64 s = barStrip();
  const float ph = float(currentHeight - reservedTopHeight);
  const auto p = centrePicture(float(dw), float(dh), float(s), float(currentWidth), ph);
  drawFrame(s, dw, dh, p.x, p.y, p.width, p.height, p.scale);
  // Render targets are upright here: the area below the strip starts at its row.
  gfx::DrawTexturePro(fit.canvas, {0, float(reservedTopHeight), float(currentWidth), ph}, {p.x, p.y, p.width, p.height},
                      gfx::kWhite);
}

// Maps canvas coordinates to the window with the same placement as endPictureCanvas; the two must
// change together. With a 960x768 picture in 1000x800 and no strips, point (10, 10) lands at (30,
// 26).
gfx::RectF DisplayManager::inWindow(float x, float y, float w, float h) const {
  if (!windowKept || tiles) return {x, y, w, h};
  const auto [dw, dh] = drawableSize();
  const auto p = centrePicture(float(dw), float(dh), float(barStrip()), float(currentWidth),
                               float(currentHeight - reservedTopHeight));
  return {x * p.scale + p.x, (y - float(reservedTopHeight)) * p.scale + p.y, w * p.scale, h * p.scale};
}

void DisplayManager::SetFullscreen(bool on) {
  if (on == fullscreen) return;
  gfx::Window* win = gfx::Current();
  if (on) {
    // Zoom and size are saved before followFullscreen, which can overwrite the current size.
    windowedMultiplier = screen ? screen->multiplier : 2;
    windowedW = currentWidth;
    windowedH = currentHeight;
    isAnimating = false;
    fullscreen = true;
    if (win) win->SetFullscreen(true);
    followFullscreen();
    LogLine("Full screen: on");
    return;
  }
  // The window may tell the full-screen size for a while yet.
  if (win) {
    noteSizeGiven(win->Width(), win->Height());
    win->SetFullscreen(false);
  }
  fullscreen = false;
  if (screen) screen->multiplier = windowedMultiplier;
  currentWidth = windowedW;
  currentHeight = windowedH;
  noteSizeGiven(windowedW, windowedH);
  // Without a window manager the window never left its windowed size, but
  // the window system still tells the full-screen one and would go on
  // telling it: the windowed size is asked for, not waited for.
  if (win && (win->Width() != windowedW || win->Height() != windowedH)) win->SetSize(int(windowedW), int(windowedH));
  fit.watch = {};
  fit.adapted[0] = fit.adapted[1] = 0;
  updateTargetSize();
  LogLine("Full screen: off");
}

// Clearing the watch and the adapted size makes pictureCanvasWanted settle and choose a zoom
// afresh for the new window size.
void DisplayManager::followFullscreen() {
  fit.watch = {};
  fit.adapted[0] = fit.adapted[1] = 0;
  windowKept = false;
  borderApplied = borderView().shown;
  isAnimating = false;
  if (tiles) {
    fillWindowWithTiles();
  } else {
    adoptPictureSize();
  }
}

void DisplayManager::fillWindowWithTiles() {
  const auto [dw, dh] = drawableSize();
  // Without a window drawableSize gives zeros, and the previous size is kept.
  if (dw > 0 && dh > 0) {
    currentWidth = dw;
    currentHeight = dh;
  }
}

void DisplayManager::debugWindow(bool result) {
  gfx::Window* win = gfx::Current();
  const auto [dw, dh] = drawableSize();
  const float dpi = win ? win->ScaleDPI() : 1.0f;
  const std::string line = fmt::format(
      "window: drawable {}x{}  render {}x{}  screen {}x{}  dpi {:.2f}x{:.2f}  current {}x{}  target {}x{}  zoom {}  "
      "top {}  animating {}  tiled {}  settled {}  adapted [{} {}]  canvas {}",
      dw, dh, win ? win->RenderWidth() : 0, win ? win->RenderHeight() : 0, win ? win->Width() : 0,
      win ? win->Height() : 0, dpi, dpi, currentWidth, currentHeight, targetWidth, targetHeight,
      screen ? screen->multiplier : 0, reservedTopHeight, isAnimating, bool(tiles), fit.watch.frames, fit.adapted[0],
      fit.adapted[1], result);
  if (line == fit.lastDebug) return;
  fit.lastDebug = line;
  LogLine(line);
}

}  // namespace tarvo
