// The windows the menu bar hosts, as the bar sees them. Each window's own
// subsystem fills the interface; the bar keeps at most one of each kind in
// its fields and runs only the first open one in its fixed order.
#pragma once

#include <memory>
#include <string>

#include "kovui/dialog.hpp"
#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"
#include "kovui/types.hpp"

namespace tarvo {

class cardsAsk;

class barWindow {
 public:
  virtual ~barWindow() = default;
  // One frame of the window with this frame's input, the bar's renderer and
  // the screen size; false once the window has closed.
  virtual bool update(const kovui::Input& in, kovui::Renderer& r, int w, int h) = 0;
  // Draws the window over a w x h screen.
  virtual void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) = 0;
  // The window wants the hand cursor (a link or button under the mouse).
  [[nodiscard]] virtual bool handWanted() const { return false; }
  // The file dialog the window had open over itself and closed in its last
  // update, handed over once so that the bar can fade it out; null: none.
  [[nodiscard]] virtual std::unique_ptr<kovui::Dialog> takeClosedDialog() { return nullptr; }
};

// The dialog that asks for a snapshot's cards: its Browse button opens the
// bar's file dialog, whose accepted path comes back here.
class cardsAskWindow : public barWindow {
 public:
  virtual void choose(const std::string& path) = 0;
  // The dialog the bar runs itself (updateCardsAsk); null: a window that
  // runs through update alone.
  [[nodiscard]] virtual cardsAsk* dialog() { return nullptr; }
};

// The Next's first-start window. Once update has given false it tells how it
// ended: with the boot files ready in its folder, or closed with nothing done.
class nextSetupWindow : public barWindow {
 public:
  [[nodiscard]] virtual bool filesReady() const = 0;
  // The folder that receives the boot files.
  [[nodiscard]] virtual const std::string& folder() const = 0;
};

}  // namespace tarvo
