/*
 * Runs one frame of the on-screen deck. Update has the model fill view, lays out a target in the
 * area it is given, lets morph turn that into this frame's layout or chip, shifts it for a drag or
 * a slide, and then gives the pointer to interact. The rectangles are rebuilt each frame; the
 * model, the morph and the press state (down, press, dragged) last between frames. interact comes
 * last because it tests the pointer against the rectangles just placed, so a mode, place or size
 * it sets changes the layout from the next Update on.
 */
#include "app/tape/gui/tape_deck_ui.hpp"

#include <algorithm>

#include "app/tape/tape.hpp"
#include "base/log.hpp"
#include "kovui/kovuisdl/ui_text.hpp"

namespace tarvo {

namespace {

bool inside(deckRect r, float x, float y) {
  return !r.empty() && float(r.X) <= x && x < float(r.X + r.W) && float(r.Y) <= y && y < float(r.Y + r.H);
}

void shiftChip(deckChipLayout& c, i64 dy) {
  for (deckRect* r : {&c.Panel, &c.Cassette, &c.Play, &c.Time, &c.Close, &c.Bar}) r->Y += dy;
}

constexpr double kWheelRepeat = 0.12;
constexpr float kDragStart = 6;

}  // namespace

tapeDeckUI newTapeDeckUI(const std::map<std::string, icon>& sprites) {
  tapeDeckUI ui;
  ui.hover = ui.down = -1;
  ui.iconOK = true;
  for (std::size_t i = 0; i < kDeckIconNames.size(); i++) {
    const auto it = sprites.find(std::string(kDeckIconNames[i]));
    if (it == sprites.end())
      ui.iconOK = false;
    else
      ui.icons[i] = it->second;
  }
  return ui;
}

void tapeDeckUI::reset() {
  // Update calls this on each path that shows no deck, so a press or drag cannot outlive the deck
  // it began on. The cursor is let go here because those paths return before Update's own
  // handCursor call.
  down = -1;
  press = kHitNothing;
  dragged = false;
  dragDY = 0;
  morphing = chipStyle = false;
  morph = {};
  wantHand = false;
  if (handCursor) handCursor(hand, false);
}

deckHit tapeDeckUI::hitAt(float x, float y) const {
  if (chipStyle) {
    // The glyphs go before the panel, which would otherwise take their clicks. The transport
    // buttons are not tested here: interact looks at them first.
    if (inside(chip.Play, x, y)) return kHitChipPlay;
    if (inside(chip.Close, x, y)) return kHitChipClose;
    if (inside(chip.Panel, x, y)) return kHitChipPanel;
    return kHitNothing;
  }
  if (inside(layout.Minimise, x, y)) return kHitMinimise;
  if (inside(layout.Close, x, y)) return kHitClose;
  if (inside(layout.Panel, x, y)) return kHitPanel;
  return kHitNothing;
}

void tapeDeckUI::carry(i64 winH, float y) {
  dragDY = 0;
  if (!dragged || (press != kHitPanel && press != kHitChipPanel)) return;
  // The shift is measured from the place at rest, since the layout is new each frame, and is held
  // inside the window: with Y 2, H 60 and winH 320 it runs from -2 to 258. The inner max keeps the
  // upper bound from falling below the lower one when the deck is taller than the window, as
  // std::clamp requires.
  const i64 dy = std::clamp(i64(y - dragY0), -shown.Y, std::max(-shown.Y, winH - shown.H - shown.Y));
  layout = layout.shifted(dy);
  shiftChip(chip, dy);
  shown.Y += dy;
  dragDY = dy;
}

bool tapeDeckUI::Update(Tarvo& m, const DisplayManager& dm, const deckPointer& in, int& place, int& sizeSetting,
                        bool busy) {
  held_ = in.held;
  lastW_ = in.winW;
  lastH_ = in.winH;
  deck.place = place;
  size = sizeSetting;
  // Uses the rectangle shown in the last frame, so it must run before shown is cleared below.
  deck.hot = !busy && inside(shown, in.x, in.y);
  TapePlayer* tape = tapeOf(m);
  deck.Update(tape, in.dt, view);
  // Cleared before the early returns, so that drawable() is false after any of them.
  layout = {};
  chip = {};
  shown = {};
  hover = -1;
  hit = kHitNothing;
  if (!view.Visible) {
    reset();
    return false;
  }
  kovuisdl::BDFText* font = kovuisdl::UITextFace();
  if (!font) {
    reset();
    return false;
  }
  const i64 zoom = dm.screen ? dm.screen->multiplier : 1;
  scale = zoom >= 3 ? 2 : 1;
  const bool bottom = place == kDeckBottom;
  const i64 cellW = font->CellW(), cellH = font->CellH();
  const bool isChip = view.Form == kDeckChip;
  tapeDeckLayout target;
  // The chip passes through the morph in the full deck's layout type with key 0, so the size
  // setting plays no part in it.
  int sizeKey = 0;
  if (isChip) {
    if (const DeckArea a = dm.deckArea(place, 2); a.ok)
      target = chipAsLayout(layoutDeckChip({a.x, a.y, a.w, a.h}, cellH * scale, 13 * scale * cellW, bottom));
  } else {
    sizeKey = size;
    if (const DeckArea a = dm.deckArea(place, size); a.ok)
      target = layoutTapeDeckSized(a.x, a.y, a.w, a.h, scale * cellH, cellH, size, bottom);
  }
  if (target.Panel.empty()) {
    reset();
    return false;
  }
  auto [l, cs, mo] = morph.step(isChip ? 1 : 0, sizeKey, bottom, isChip, in.dt, target);
  chipStyle = cs;
  morphing = mo;
  if (chipStyle)
    chip = layoutAsChip(l);
  else
    layout = l;
  shown = l.Panel;
  dragDY = 0;
  if (!morphing) carry(in.winH, in.y);
  if (view.Slide > 0) {
    const float e = float(deckEase(float(std::clamp(view.Slide, 0.0, 1.0))));
    // The distance that takes the deck just out of the window: a top deck with Y 2 and H 60 gets
    // -62 and would end at Y -60.
    const i64 d = bottom ? in.winH - shown.Y : -(shown.H + shown.Y);
    const i64 dy = i64(e * float(d));
    layout = layout.shifted(dy);
    shiftChip(chip, dy);
    shown.Y += dy;
    // A moving deck takes no hover, press or wheel, but interact still runs so that a release is
    // seen.
    busy = true;
  } else if (morphing) {
    busy = true;
  }
  const bool changed = interact(tape, in, place, sizeSetting, busy);
  if (handCursor) handCursor(hand, wantHand);
  return changed;
}

bool tapeDeckUI::interact(TapePlayer* tape, const deckPointer& in, int& place, int& sizeSetting, bool busy) {
  bool changed = false;
  const float x = in.x, y = in.y;
  if (!busy) {
    if (!chipStyle)
      for (int i = 0; i < 4; i++)
        if (inside(layout.Buttons[std::size_t(i)], x, y)) {
          hover = i;
          break;
        }
    if (hover < 0) hit = hitAt(x, y);
  }
  const bool panelPress = press == kHitPanel || press == kHitChipPanel;
  // A dragged deck is dropped at the top or the bottom, whichever half of
  // the window holds its middle, and morphs there from where it was let go.
  if (in.released && dragged && panelPress) {
    morph.dropped = true;
    // The drop place already includes the drag's shift. It is stored even when place stays the
    // same, so that the deck can travel back to rest from there.
    morph.dropFrom = chipStyle ? chipAsLayout(chip) : layout;
    morph.dropIsChip = chipStyle;
    const int to = shown.Y + shown.H / 2 < i64(0.5 * double(in.winH)) ? kDeckTop : kDeckBottom;
    if (to != place) {
      place = to;
      changed = true;
    }
  }
  if (in.pressed) {
    if (hover >= 0) down = hover;
    if (hit != kHitNothing) {
      press = hit;
      dragged = false;
      pressY = y;
    }
  }
  if (in.released && down >= 0) {
    // A button acts on release, and only when the pointer is still on the one pressed. A press and
    // release within one frame also count, as the press is handled above.
    if (down == hover) {
      deck.Press(tape, down);
      Logf("Tape: {}", kTapeButtonNames[std::size_t(down)]);
    }
    down = -1;
  }
  if (in.released && press != kHitNothing) {
    if (press == hit) {
      switch (press) {
        case kHitMinimise:
          deck.mode = kDeckChip;
          deck.idle = 0;
          break;
        case kHitClose:
        case kHitChipClose:
          deck.mode = kDeckClosed;
          deck.idle = 0;
          break;
        case kHitChipPlay: deck.PressFromChip(tape); break;
        case kHitChipPanel:
          // A dragged chip moves with the pointer, so the release still hits its panel; without
          // this test each drag would also open the full deck.
          if (!dragged) {
            deck.mode = kDeckFull;
            deck.idle = 0;
          }
          break;
        default: break;  // a click on the full panel does nothing
      }
    }
    press = kHitNothing;
  }
  // Comes after the release handling, which still needs down and press.
  if (!in.held) {
    down = -1;
    press = kHitNothing;
  }
  if ((press == kHitPanel || press == kHitChipPanel) && !dragged && std::abs(y - pressY) > kDragStart) {
    dragged = true;
    // The drag starts from here and not from pressY, so the deck does not jump by the threshold
    // distance when it begins to move.
    dragY0 = y;
  }

  // The wheel: movement gathers while the repeat delay runs; each whole
  // notch gathered afterwards steps once.
  deck.wheelCool = std::max(deck.wheelCool - in.dt, 0.0);
  if (!busy && inside(shown, x, y) && in.wheel != 0) {
    // Turning the wheel back drops what was gathered: 0.5 followed by -1 gives -1, not -0.5.
    if (deck.wheel * in.wheel < 0) deck.wheel = 0;
    deck.wheel += in.wheel;
  }
  int step = 0;
  if (!busy && deck.wheelCool <= 0) {
    if (deck.wheel >= 1)
      step = 1;
    else if (deck.wheel <= -1)
      step = -1;
    if (step != 0) {
      // The whole gathered amount goes, so three notches in one frame still make a single step.
      deck.wheel = 0;
      deck.wheelCool = kWheelRepeat;
    }
  }
  if (step != 0 && view.Form == kDeckFull) {
    // Sizes from the largest cassette down: big, small, hidden.
    constexpr std::array<int, 3> kOrder{kCassetteBig, kCassetteSmall, kCassetteHidden};
    int idx = size == kCassetteBig ? 0 : size == kCassetteHidden ? 2 : 1;
    if (step > 0) {
      idx = std::max(idx - 1, 0);
    } else if (idx == 2) {
      // idx stays 2, so the saved size remains hidden and a later step up from the chip returns to
      // that size.
      deck.mode = kDeckChip;
      deck.idle = 0;
    } else {
      idx++;
    }
    if (kOrder[std::size_t(idx)] != sizeSetting) {
      sizeSetting = kOrder[std::size_t(idx)];
      size = sizeSetting;
      changed = true;
    }
  } else if (step > 0) {
    deck.mode = kDeckFull;
    deck.idle = 0;
  }
  // The full panel is left out because a click on it does nothing, while a click on the chip's
  // panel opens the deck.
  wantHand = hover >= 0 || (hit != kHitNothing && hit != kHitPanel);
  return changed;
}

}  // namespace tarvo
