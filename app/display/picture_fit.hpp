// Picture fit: when the user drags the window to another size (or switches to
// full screen), the frame is drawn into a canvas of the picture's own size at
// the largest whole zoom that fits, and the canvas is placed centred in the
// window, never enlarged, over the backdrop. The DisplayManager operations are
// in picture_fit.cpp; the two shared geometry helpers are here.
#pragma once

#include <string>

#include "app/display/backdrop.hpp"
#include "gfx/texture.hpp"

namespace tarvo {

// The drawable size last seen and on how many frames in a row.
struct sizeWatch {
  i64 w = 0, h = 0, frames = 0;
};

// What the backdrop was painted for: the strip's height, the window's size
// and the place of the picture whose shadow it holds.
struct backdropKey {
  i64 top = 0, w = 0, h = 0;
  float x = 0, y = 0, pw = 0, ph = 0;
  bool operator==(const backdropKey&) const = default;
};

// Frames a drawing holds still before it is kept: the tile area read back,
// the backdrop copied out of its target.
constexpr i64 kStillFrames = gfx::PlainCopy::kStillFrames;

// The backdrop and its shadow, painted once for a key into tex, and drawn
// from plain once the key has held for a few frames.
struct backdropCache {
  gfx::Texture tex;
  gfx::PlainCopy plain;
  backdropKey key;
  // The bare parts of this frame and the room to find them in.
  std::vector<gfx::RectF> gaps;
  gapRoom room;
};

// The tiles' area, the backdrop with the tiles on it, kept while the tiles
// hold still: what it was drawn for and on how many frames in a row the
// tiles have shown the same.
struct tileAreaKey {
  i64 top = 0, w = 0, h = 0;
  bool operator==(const tileAreaKey&) const = default;
};
struct tileAreaCache {
  gfx::Texture tex;
  tileAreaKey key;
  i64 still = 0;
  bool ready = false;
};

struct pictureFit {
  sizeWatch watch;
  i64 adapted[2] = {0, 0};  // the drawable size the zoom was last chosen for
  gfx::Texture canvas;
  bool canvasReady = false;
  i64 canvasW = 0, canvasH = 0;
  frameShadow shadow;
  backdropCache backdrop;
  tileAreaCache tiles;
  std::string lastDebug;
};

struct PlacedPicture {
  float x = 0, y = 0, width = 0, height = 0, scale = 1;
  bool operator==(const PlacedPicture&) const = default;
};

// Where a pw x ph picture goes in a w x h area below a strip of height top:
// centred, shrunk to fit, never enlarged, and on whole pixels at full size.
[[nodiscard]] PlacedPicture centrePicture(float w, float h, float top, float pw, float ph);

// The window's size in drawing units: its render size divided by the DPI
// scale (at least 1), rounded; (0, 0) without a window.
[[nodiscard]] std::pair<i64, i64> drawableSize();

}  // namespace tarvo
