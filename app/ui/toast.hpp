// toast: a short message at the window's bottom-right corner that rises
// slowly with orange sparks twinkling about it and fades away.
//
// HOWTO:
//   auto t = newToast(font, device);     // once, by its owner
//   t.Update(seq, text, w, h, dt);       // every frame; a new seq with a
//   t.Draw(w, h);                        // non-empty text starts a message
//
// The font and the device are lent and must outlive the toast; the canvas
// context and its cache are the toast's own. Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/types.hpp"
#include "canvas/context.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"

namespace tarvo {

struct toastSpark {
  float x = 0, y = 0;  // top-left cell, relative to the text block's corner
  i64 shape = 0;       // index into toastSparkShapes
};

// The five spark shapes, '#' a lit cell, rows top to bottom.
extern const std::vector<std::vector<std::string_view>> toastSparkShapes;

// The lines of text wrapped so that each fits (a word that fits nowhere is
// cut at code points, at least one a line). A text without words gives one
// empty line.
[[nodiscard]] std::vector<std::string> wrapToast(std::string_view text,
                                                 const std::function<bool(std::string_view)>& fits);

struct ToastLines {
  std::vector<std::string> lines;
  i64 scale = 2;
};
// The message trimmed, split at line feeds and wrapped into at most maxW
// pixels (with a one-cell outline) at scale 2, or at scale 1 when a word had
// to be cut at scale 2 or the lines are taller than maxH (maxH below 1: no
// height limit). measure(s, scale) is the pixel width of s. An indented
// paragraph keeps its indentation, its later rows two cells further in.
[[nodiscard]] ToastLines toastLayout(std::string_view text, const std::function<i64(std::string_view, i64)>& measure,
                                     i64 cellH, i64 maxW, i64 maxH);

// The opacity 0-255 of a message that has risen travel pixels: full up to
// 100, then falling linearly to 0 at 200.
[[nodiscard]] int toastAlpha(float travel);

class toast {
 public:
  toast(kovuisdl::BDFText& txt, canvas::Device& device);

  // Starts text at once: from the bottom edge, sparks due, layout stale.
  void restart(std::string_view text);
  // One frame: a seq different from the last one restarts with a non-empty
  // text; then the message rises 60 pixels a second until it has risen 200.
  void Update(u64 seq, std::string_view text, i64 w, i64 h, float dt);
  // Draws the box, the sparks and the outlined text; nothing when inactive.
  void Draw(i64 w, i64 h);
  // The top-left corner of the text block in a w x h window, as laid out:
  // it rises with travel from the bottom edge, but the background box round
  // it always lies wholly inside the window.
  [[nodiscard]] std::pair<i64, i64> origin(i64 w, i64 h) const;

  kovuisdl::BDFText* txt;
  std::mt19937_64 rng{1};
  u64 seq = 0;
  std::string text;
  bool active = false;
  float travel = 0;
  float sparkT = 0;
  std::vector<toastSpark> sparks;
  std::vector<std::string> lines;
  i64 scale = 2;
  i64 laidFor = 0, laidH = 0;
  i64 boxW = 0, boxH = 0;

 private:
  void layout(i64 w, i64 h);
  void scatter();
  float draw01();

  canvas::Device* device_;
  std::unique_ptr<canvas::SharedCache> cache_;
  std::unique_ptr<canvas::Context> ctx_;
  i64 ctxW_ = 0, ctxH_ = 0;
};

// A new inactive toast drawing with txt through device.
[[nodiscard]] std::unique_ptr<toast> newToast(kovuisdl::BDFText& txt, canvas::Device& device);

}  // namespace tarvo
