/*
 * Keeps the painter of the window last shown and runs it once more into a ghost surface when that
 * window is gone. The fill over the whole window is held out of that picture, so it can fade at
 * full size while the rest shrinks. The flag have ties the steps together: take sets it, and watch
 * and paint clear it when they release the ghost.
 */
#include "app/ui/dialog_fade.hpp"

#include <cmath>

namespace tarvo {

void backdropCatcher::FillRect(kovui::Rect r, kovui::Colour c) {
  if (!caught && r.X <= 0 && r.Y <= 0 && r.W >= w && r.H >= h) {
    colour = c;
    caught = true;
    return;
  }
  Inner.FillRect(r, c);
}

void dialogFader::watch(windowPainter p, const void* window) {
  // A null window does not count as a match, because over must be set as well.
  if (have && !(over && over == window)) {
    if (ghost) ghost->release();
    have = false;
  }
  last = std::move(p);
}

void dialogFader::capture(kovui::Renderer& r, int width, int height) {
  // While hold is set, last stays, so the capture can still happen later.
  if (!last || hold) return;
  windowPainter p = std::move(last);
  // Emptied so that later frames without a window do not capture again and restart the fade.
  last = nullptr;
  take(r, width, height, p);
  over = nullptr;
}

void dialogFader::captureOver(kovui::Renderer& r, int width, int height, const windowPainter& dialog,
                              const void* window) {
  if (!dialog || hold) return;
  take(r, width, height, dialog);
  over = window;
}

void dialogFader::take(kovui::Renderer& r, int width, int height, const windowPainter& p) {
  if (have && ghost) ghost->release();
  // Cleared before the early returns, so that without a surface or a picture paint does nothing.
  have = false;
  if (!ghost) return;
  kovui::Renderer* into = ghost->begin(r, width, height);
  if (!into) return;
  w = width, h = height;
  backdropCatcher catcher(*into, w, h);
  p(catcher);
  ghost->end();
  backdrop = catcher.colour;
  hasBackdrop = catcher.caught;
  start = clock();
  have = true;
}

void dialogFader::paint(kovui::Renderer& r) {
  if (!have || !ghost) return;
  const auto a = std::chrono::duration_cast<std::chrono::nanoseconds>(clock() - start).count();
  float c = 1, b = 1;
  if (a >= kFadeTime.count()) {
    ghost->release();
    have = false;
    return;
  }
  if (a > 0) {
    const float t = float(a) / float(kFadeTime.count());
    c = 1 - 0.06f * t;
    b = 1 - t;
  }
  if (hasBackdrop) {
    kovui::Colour k = backdrop;
    k.A = u8(std::trunc(double(backdrop.A) * double(b)));
    r.FillRect({0, 0, w, h}, k);
  }
  const float fw = float(w), fh = float(h);
  ghost->draw((1 - c) * fw / 2, (1 - c) * fh / 2, fw * c, fh * c, int(std::trunc(255 * b + 0.5f)));
}

}  // namespace tarvo
