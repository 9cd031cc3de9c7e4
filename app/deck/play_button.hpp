// The play button: while the machine in front is paused (and neither stopped
// nor stopping), a large rounded square with a play icon sits in the middle
// of its picture; a click on it resumes the machine. It is an overlay of the
// window, not a widget of the menu bar, and reads the mouse itself.
//
// HOWTO (the frame loop, each turn after the front machine's frame):
//   auto button = newPlayButton(bar->transportSprites);
//   if (show) area = playButtonArea(deck, dm, win.Width(), win.Height());
//   if (button.Update(show, blocked, area.x, area.y, area.w, area.h)) TogglePause(front);
//   ... first among the overlays: if (show) button.Draw(area..., theme);
//
// Threading: the window thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/deck/deck.hpp"
#include "app/display/display_manager.hpp"
#include "app/ui/icon_text.hpp"
#include "gfx/input.hpp"
#include "gfx/types.hpp"
#include "kovui/theme.hpp"

namespace canvas {
class Context;
class SharedCache;
}  // namespace canvas
namespace canvassdl {
class Device;
}  // namespace canvassdl

namespace tarvo {

// The button's side in an area of w x h: 64, 80, ... 160.
[[nodiscard]] float playButtonSize(float w, float h);
// The button's square centred in the area (x, y, w, h).
[[nodiscard]] gfx::RectF playButtonSquare(float x, float y, float w, float h);

struct playButton {
  tarvo::icon icon{};   // the "play" icon of the transport icons
  bool iconOK = false;  // there is one; else the button has no icon
  bool hover = false;   // the mouse is over it and it may take input
  bool down = false;    // the left button went down on it and is held
  bool hand = false;    // its flag for the shared hand cursor
  std::shared_ptr<canvassdl::Device> device;
  std::shared_ptr<canvas::SharedCache> cache;
  std::shared_ptr<canvas::Context> ctx;
  // The mouse; null: the current window's.
  const gfx::InputState* in = nullptr;
  // The shared hand-cursor rule (flag, want); empty: the cursor is left alone.
  std::function<void(bool&, bool)> handCursor;

  // Takes the mouse for the button in the area; true on a click (a press and
  // a release of the left button both on it while shown and not blocked).
  bool Update(bool show, bool blocked, float x, float y, float w, float h);
  // Draws the button in the area.
  void Draw(float x, float y, float w, float h, const kovui::Theme& theme);
  // The icon's ink rectangles for the area; empty without an icon.
  [[nodiscard]] std::vector<IconFill> iconFillsIn(float x, float y, float w, float h) const;
  // Frees the canvas.
  void Unload();
};

// The frame loop's button: whether it shows this turn and its area (the last
// one is kept while it does not show).
struct playButtonStep {
  playButton button;
  bool show = false;
  gfx::RectF area;
};

// The button with the "play" icon of the table, if it has one.
[[nodiscard]] playButton newPlayButton(const std::map<std::string, tarvo::icon>& transport);

// Whether the button shows for the front machine: paused, neither stopped
// nor stopping, and the debugger console not open.
[[nodiscard]] bool playButtonShown(const Tarvo& front, bool consoleOpen);

// Where the button is centred: the front machine's tile while tiles are shown
// and the front is one of them, else the window below the reserved top strip.
[[nodiscard]] gfx::RectF playButtonArea(const machineDeck* deck, const DisplayManager& dm, i64 windowW, i64 windowH);

}  // namespace tarvo
