// tapeDeckUI: the on-screen cassette player of the front machine. Each frame
// it advances the deck model, decides where the deck goes (in the top or
// bottom border band when that is tall enough, else over the picture near
// its edge), lays it out, morphs and slides it, takes the pointer (the four
// transport buttons, the minimise and close glyphs, the drag between top and
// bottom, the wheel through the cassette sizes) and draws it with the vector
// canvas and the interface's bitmap font.
//
//   tapeDeckUI ui = newTapeDeckUI(sprites);   // once, when the window opens
//   ui.device = &canvasDevice;
//   if (ui.Update(front, dm, pointer, place, size, busy)) saveSettings();
//   ... in the overlay pass: if (ui.drawable()) ui.Draw(theme);
//
// Sections: tape_deck_ui.cpp (update and input), tape_deck_ui_draw.cpp
// (drawing, text fitting). Window thread only.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/display/display_manager.hpp"
#include "app/machine/machine.hpp"
#include "app/tape/tape_deck.hpp"
#include "app/tape/tape_deck_layout.hpp"
#include "app/ui/icon_text.hpp"
#include "canvas/context.hpp"
#include "kovui/kovuisdl/bdf_text.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// The cassette size setting: "small", "big", "hidden".
using tapeCassetteSize = int;

// What the pointer is over apart from the transport buttons.
using deckHit = int;
inline constexpr deckHit kHitNothing = 0;
inline constexpr deckHit kHitMinimise = 1;
inline constexpr deckHit kHitClose = 2;
inline constexpr deckHit kHitPanel = 3;
inline constexpr deckHit kHitChipPlay = 4;
inline constexpr deckHit kHitChipClose = 5;
inline constexpr deckHit kHitChipPanel = 6;

// The transport icons' names in the sprites, in tapeButton order.
inline constexpr std::array<std::string_view, 4> kDeckIconNames{"play", "rewind", "stop", "pause"};

// The pointer and the window this frame.
struct deckPointer {
  double dt = 0;  // seconds since the last frame
  float x = 0, y = 0;
  bool pressed = false, released = false, held = false;  // the left button
  float wheel = 0;
  i64 winW = 0, winH = 0;
};

class tapeDeckUI {
 public:
  // One frame: the model, the place, the layout, the morph and slide, and
  // the pointer. place (0 off, 1 top, 2 bottom) and size (tapeCassetteSize)
  // are the settings, changed by a drop or the wheel; true when one changed.
  bool Update(Tarvo& m, const DisplayManager& dm, const deckPointer& in, int& place, int& size, bool busy);
  // Draws the deck; call only when drawable().
  void Draw(const kovui::Theme& theme);
  // The deck is to be drawn this frame.
  [[nodiscard]] bool drawable() const { return view.Visible && !shown.empty(); }

  // update steps
  void reset();
  [[nodiscard]] deckHit hitAt(float x, float y) const;
  void carry(i64 winH, float y);
  bool interact(TapePlayer* tape, const deckPointer& in, int& place, int& size, bool busy);

  // drawing (tape_deck_ui_draw.cpp)
  canvas::Context& canvas(i64 w, i64 h);
  void drawPanel(deckRect r, const kovui::Theme& theme);
  void drawBar(deckRect r);
  void drawButton(int i, const kovui::Theme& theme);
  void drawSprite(deckRect r, const icon& ic, bool lit, const kovui::Theme& theme);
  void drawGlyph(deckRect r, deckHit which, const kovui::Theme& theme);
  void drawChip(const kovui::Theme& theme);
  void drawLabel(kovuisdl::BDFText& font, const kovui::Theme& theme);
  void drawTime(kovuisdl::BDFText& font, deckRect r, bool right, const kovui::Theme& theme);

  tapeDeck deck;
  tapeDeckView view;
  tapeDeckLayout layout;
  int scale = 1;
  tapeCassetteSize size = kCassetteBig;
  std::array<icon, 4> icons{};
  bool iconOK = false;
  int hover = -1;
  int down = -1;
  bool hand = false;
  deckChipLayout chip;
  deckRect shown;
  deckHit hit = kHitNothing;
  deckHit press = kHitNothing;
  bool dragged = false;
  float pressY = 0, dragY0 = 0;
  i64 dragDY = 0;
  deckMorph morph;
  bool morphing = false;
  bool chipStyle = false;
  bool wantHand = false;
  std::unique_ptr<canvas::Context> round;
  std::unique_ptr<canvas::SharedCache> roundCache;
  i64 roundW = 0, roundH = 0;

  // The device the canvas draws through; null: nothing is drawn.
  canvas::Device* device = nullptr;
  // The shared per-surface hand-cursor switch: (this surface's flag, want).
  std::function<void(bool&, bool)> handCursor;
  // Whether the left button is held this frame (for pressed glyphs).
  bool held_ = false;
  // The window's size at the last update, which the canvas is made for.
  i64 lastW_ = 0, lastH_ = 0;
};

// hover and down -1; the transport icons "play", "rewind", "stop" and
// "pause" taken from the sprites, iconOK only when all four are there.
[[nodiscard]] tapeDeckUI newTapeDeckUI(const std::map<std::string, icon>& sprites);

// The text when it fits in width at scale, else its longest start followed
// by "..." that fits, else "".
[[nodiscard]] std::string fitText(const kovuisdl::BDFText& font, std::string_view text, int scale, i64 width);

// The time text "m:ss / m:ss" of the elapsed time and the length (seconds
// rounded, halves up); only the elapsed part when the whole is wider than
// width at scale with cells cellW wide; "" when even that does not fit.
[[nodiscard]] std::string deckTimeText(double elapsed, double length, i64 width, int scale, int cellW);

// The text scale of a label on the cassette: from the label's height in font
// cells (1 to 8), no more than the deck's scale unless the cassette is big,
// lowered while 2 or more and the text is wider than the label.
[[nodiscard]] int labelScale(deckRect label, int cellW, int cellH, std::size_t chars, int deckScale, bool big);

// The chip button's icon: "pause" while the tape plays, else "play".
[[nodiscard]] std::string_view chipIconName(const tapeDeckView& v);

}  // namespace tarvo
