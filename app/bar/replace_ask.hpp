// The question asked before a multisnapshot replaces the running machines:
// the file, how many run and how many come, and YES typed in capitals.
#pragma once

#include <optional>
#include <string>

#include "app/bar/bar_window.hpp"
#include "app/snapshot/multi_deck.hpp"
#include "app/ui/question.hpp"

namespace tarvo {

class replaceAskWindow final : public barWindow {
 public:
  cardQuestion q;                     // kind kAskReplace
  std::optional<multiCardPlan> plan;  // the cards chosen before, or none

  // The bar runs the question itself (updateReplaceAsk): this only keeps it open.
  bool update(const kovui::Input&, kovui::Renderer&, int, int) override { return true; }
  void draw(kovui::Renderer& r, int w, int h, const kovui::Theme& th) override { q.draw(r, w, h, th); }
};

}  // namespace tarvo
