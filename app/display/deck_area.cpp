/*
 * Works out where a deck goes over the picture: deckPictureBands finds the drawn picture and the
 * border depth above and below it, and deckArea puts the deck inside a border band if that is deep
 * enough, else over the picture's edge. Tiled or animating displays give an empty area.
 */
#include <algorithm>

#include "app/display/display_manager.hpp"

namespace tarvo {

DeckBands DisplayManager::deckPictureBands() const {
  DeckBands b;
  if (tiles || isAnimating) return b;
  const float pictureH = float(currentHeight - reservedTopHeight);
  if (windowKept) {
    const auto [dw, dh] = drawableSize();
    const PlacedPicture p = centrePicture(float(dw), float(dh), float(barStrip()), float(currentWidth), pictureH);
    b.x = p.x;
    b.y = p.y;
    b.w = p.width;
    b.h = p.height;
    b.scale = p.scale;
  } else {
    b.x = 0;
    b.y = float(reservedTopHeight);
    b.w = float(currentWidth);
    b.h = pictureH;
    b.scale = 1;
  }
  if (b.w <= 0 || b.h <= 0) return b;
  b.ok = true;
  if (!borderView().shown) return b;
  const i64 z = screen ? screen->multiplier : 1;
  i64 top, lines;
  if (isStandardRenderer()) {
    top = (borderTop + 8) * z;
    lines = 256;
  } else {
    top = borderTop * z;
    lines = borderTop + screenH + borderBottom;
  }
  // With borderTop 24, 192 picture rows and z = 2, top is 64 and bottom is 512 - 64 - 384 = 64.
  const i64 bottom = lines * z - top - screenH * z;
  b.top = float(std::max<i64>(top, 0)) * b.scale;
  b.bottom = float(std::max<i64>(bottom, 0)) * b.scale;
  return b;
}

DeckArea DisplayManager::deckArea(int place, int kind) const {
  const DeckBands b = deckPictureBands();
  if (!b.ok || place == 0) return {};
  const bool bottom = place == 2;
  const float band = bottom ? b.bottom : b.top;
  // A band that fits is used with 2 pixels left free above and below.
  if (band >= (kind == 1 ? 150 : 40)) {
    const i64 y = bottom ? i64(b.y + b.h - band) + 2 : i64(b.y) + 2;
    return {i64(b.x), y, i64(b.w), i64(band) - 4, true};
  }
  // The share of the picture's height is clamped: at 512 high, kind 0 gets 122 pixels.
  i64 h;
  if (kind == 0)
    h = std::clamp<i64>(i64(0.24 * b.h), 56, 128);
  else if (kind == 1)
    h = std::clamp<i64>(i64(0.62 * b.h), 120, 460);
  else
    h = std::clamp<i64>(i64(0.16 * b.h), 56, 96);
  const i64 y = bottom ? i64(b.y + b.h) - h - 8 : i64(b.y) + 8;
  return {i64(b.x), y, i64(b.w), h, true};
}

}  // namespace tarvo
