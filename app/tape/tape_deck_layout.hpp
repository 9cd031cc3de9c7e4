// The tape deck's geometry: pure functions from the area the window gives
// the deck to rectangles in window pixels (three full layouts, one per
// cassette size, and the minimised chip), the time-and-corner row, the
// vertical shift used by dragging and sliding, and the 0.22 s morph between
// any two layouts. An empty rectangle (width or height 0 or less) is a part
// that is not shown; integer division truncates towards zero throughout.
//
//   tapeDeckLayout l = layoutTapeDeckSized(x, y, w, h, lineH, cellH, size, bottom);
//   auto [shown, chipStyle, morphing] = morph.step(form, size, bottom, false, dt, l);
#pragma once

#include <array>
#include <tuple>

#include "base/types.hpp"

namespace tarvo {

struct deckRect {
  i64 X = 0, Y = 0, W = 0, H = 0;
  [[nodiscard]] bool empty() const { return W <= 0 || H <= 0; }
  bool operator==(const deckRect&) const = default;
};

struct tapeDeckLayout {
  deckRect Panel, Cassette, Label, Bar, Time, Name;
  std::array<deckRect, 4> Buttons{};  // play, rewind, stop, pause
  deckRect Minimise, Close;
  bool LabelOnCassette = false;  // the label text goes on the cassette, not the Name line

  [[nodiscard]] tapeDeckLayout shifted(i64 dy) const;
  bool operator==(const tapeDeckLayout&) const = default;
};

struct deckChipLayout {
  deckRect Panel, Cassette, Play, Time, Close, Bar;
  bool operator==(const deckChipLayout&) const = default;
};

// A chip carried through the morph inside a full layout, and back.
[[nodiscard]] tapeDeckLayout chipAsLayout(const deckChipLayout& c);
[[nodiscard]] deckChipLayout layoutAsChip(const tapeDeckLayout& l);

// Cassette sizes.
inline constexpr int kCassetteSmall = 0;
inline constexpr int kCassetteBig = 1;
inline constexpr int kCassetteHidden = 2;

[[nodiscard]] tapeDeckLayout layoutTapeDeckSized(i64 x, i64 y, i64 w, i64 h, i64 lineH, i64 cellH, int size,
                                                 bool bottom);
[[nodiscard]] tapeDeckLayout layoutTapeDeckMin(i64 x, i64 y, i64 w, i64 h, i64 lineH, i64 cellH);
[[nodiscard]] tapeDeckLayout layoutBigCassette(i64 x, i64 y, i64 w, i64 h, i64 cellH, bool bottom);
[[nodiscard]] tapeDeckLayout layoutNoCassette(i64 x, i64 y, i64 w, i64 h, i64 lineH, bool bottom);
// timeW: the width of a full time text (13 characters at the deck's scale).
[[nodiscard]] deckChipLayout layoutDeckChip(deckRect area, i64 lineH, i64 timeW, bool bottom);
// Fills Time, Minimise and Close of the row [x0, right) at y, h high.
void placeTimeAndCorner(tapeDeckLayout& l, i64 x0, i64 y, i64 h, i64 right, i64 gap);

[[nodiscard]] deckRect lerpRect(deckRect a, deckRect b, double t);
[[nodiscard]] tapeDeckLayout lerpLayout(double t, const tapeDeckLayout& from, const tapeDeckLayout& to);
// An ease in and out by cubes over [0, 1].
[[nodiscard]] double deckEase(double x);

inline constexpr double kDeckMorphSeconds = 0.22;

struct deckKey {
  int form = 0;  // 0 full, 1 chip
  int size = 0;  // the cassette size; 0 for the chip
  bool bottom = false;
  bool operator==(const deckKey&) const = default;
};

struct deckMorph {
  deckKey key;
  bool keyed = false;
  bool active = false;
  double t = 0;
  tapeDeckLayout from;
  bool fromChip = false;
  tapeDeckLayout last;
  bool lastChip = false;
  bool dropped = false;  // a drag has just ended
  tapeDeckLayout dropFrom;
  bool dropIsChip = false;

  // The layout to show this frame, whether to draw it as the chip, and
  // whether a morph runs.
  std::tuple<tapeDeckLayout, bool, bool> step(int form, int size, bool bottom, bool isChip, double dt,
                                              const tapeDeckLayout& target);
};

}  // namespace tarvo
