/*
 * Runs the question from opening to answer. Opening stores the files and the form, paint places
 * the panel and draws it, and Update tests the pointer against the rectangles that the last layout
 * left, so a frame must have been laid out before clicks can land. An answer just clears active;
 * files and form stay, so the panel can still be painted while it fades out.
 */
#include "app/bar/drop_choice.hpp"

#include <algorithm>
#include <utility>

#include "app/bar/menu_bar.hpp"
#include "app/ui/choice_panel.hpp"
#include "app/ui/question.hpp"
#include "base/types.hpp"

namespace tarvo {

void dropChoice::open(std::vector<std::string> paths, int dropX) {
  files = std::move(paths);
  x = dropX;
  reset = false;
  active = true;
}

void dropChoice::openReset(const std::string& path) {
  files = {path};
  x = -1;
  reset = true;
  active = true;
}

std::string dropChoice::message() const {
  if (files.empty()) return "";
  if (files.size() == 1) {
    const std::string& f = files[0];
    // Both kinds of slash end a folder, so C:\games\jet.tap gives jet.tap on any platform.
    const size_t cut = f.find_last_of("/\\");
    return cut == std::string::npos ? f : f.substr(cut + 1);
  }
  return countInWords(i64(files.size())) + " files";
}

void dropChoice::layout(kovui::Renderer& r, int w, int h) {
  const choicePlace p = placeChoice(r, w, h, 5);
  panel = p.panel;
  copyBtn = p.left;
  runBtn = p.right;
}

void dropChoice::paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  layout(r, w, h);
  // With c = 10 and d = 20 the three texts start 10, 40 and 50 below the panel's top.
  const int c = r.LineHeight(1), d = r.LineHeight(2);
  paintChoiceFrame(r, w, h, panel, th);
  r.DrawText(reset ? "Run on the Next" : "Dropped on the Next", panel.X + c, panel.Y + c, 2, th.Text);
  r.DrawText(message(), panel.X + c, panel.Y + 2 * c + d, 1, th.DimText);
  r.DrawText(reset ? "The Next is busy. Reset it and run this from a fresh start?"
                   : "Copy it to the SD card, or load and run it?",
             panel.X + c, panel.Y + 3 * c + d, 1, th.DimText);
  paintChoiceButton(r, copyBtn, reset ? "Cancel" : "Copy to SD Card", mouseX, mouseY, th);
  paintChoiceButton(r, runBtn, reset ? "Reset and Run" : "Load and Run", mouseX, mouseY, th);
}

int dropChoice::Update(const kovui::Input& in) {
  if (!active) return kDropNothing;
  mouseX = in.MouseX;
  mouseY = in.MouseY;
  const auto close = [this](int answer) {
    active = false;
    return answer;
  };
  if (in.pressed(kovui::Key::Escape)) return close(kDropCancelled);
  if (!in.LeftPressed) return kDropNothing;
  // The buttons lie inside the panel, so they are tested before it; a click elsewhere on the panel
  // keeps the question open.
  if (copyBtn.Contains(in.MouseX, in.MouseY)) return close(reset ? kDropCancelled : kDropToCard);
  if (runBtn.Contains(in.MouseX, in.MouseY)) return close(kDropLoadRun);
  if (panel.Contains(in.MouseX, in.MouseY)) return kDropNothing;
  return close(kDropCancelled);
}

void appMenuBar::watchDropChoice(dropChoice* dlg, int w, int h) {
  // Call this each frame, also after the dialog closes or with null: that is what releases the
  // hold.
  fade.hold = dlg && dlg->active;
  if (!fade.hold) return;
  // The theme is copied but dlg is kept by address, so the dialog must outlive the painter given
  // to the fader.
  fade.watch([dlg, w, h, th = theme](kovui::Renderer& r) { dlg->paint(r, w, h, th); });
}

}  // namespace tarvo
