#include "app/bar/drop_choice.hpp"

#include <algorithm>
#include <utility>

#include "app/bar/menu_bar.hpp"
#include "app/ui/question.hpp"
#include "base/types.hpp"

namespace tarvo {

namespace {

kovui::Colour scaled(kovui::Colour c, double by) {
  c.A = u8(int(c.A * by));
  return c;
}

}  // namespace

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
    const size_t cut = f.find_last_of("/\\");
    return cut == std::string::npos ? f : f.substr(cut + 1);
  }
  return countInWords(i64(files.size())) + " files";
}

void dropChoice::layout(kovui::Renderer& r, int w, int h) {
  const int c = r.LineHeight(1), d = r.LineHeight(2);
  int pw = std::max(w * 3 / 5, 320);
  pw = std::min(pw, w - 2 * c);
  const int ph = d + 8 * c;
  panel = {(w - pw) / 2, (h - ph) / 2, pw, ph};
  const int bw = (pw - 3 * c) / 2;
  const int by = panel.Y + d + 5 * c;
  copyBtn = {panel.X + c, by, bw, 2 * c};
  runBtn = {panel.X + 2 * c + bw, by, bw, 2 * c};
}

void dropChoice::paint(kovui::Renderer& r, int w, int h, const kovui::Theme& th) {
  layout(r, w, h);
  const int c = r.LineHeight(1), d = r.LineHeight(2);
  r.FillRect({0, 0, w, h}, scaled(th.Backdrop, 0.8));
  r.FillRect(panel, scaled(th.Panel, 0.85));
  r.StrokeRect(panel, th.Border, 1);
  r.DrawText(reset ? "Run on the Next" : "Dropped on the Next", panel.X + c, panel.Y + c, 2, th.Text);
  r.DrawText(message(), panel.X + c, panel.Y + 2 * c + d, 1, th.DimText);
  r.DrawText(reset ? "The Next is busy. Reset it and run this from a fresh start?"
                   : "Copy it to the SD card, or load and run it?",
             panel.X + c, panel.Y + 3 * c + d, 1, th.DimText);
  const auto button = [&](const kovui::Rect& b, std::string_view label) {
    r.FillRect(b, b.Contains(mouseX, mouseY) ? th.ButtonHot : th.Button);
    r.StrokeRect(b, th.Border, 1);
    r.DrawText(label, b.X + (b.W - r.TextWidth(label, 1)) / 2, b.Y + (2 * c - c) / 2, 1, th.ButtonText);
  };
  button(copyBtn, reset ? "Cancel" : "Copy to SD Card");
  button(runBtn, reset ? "Reset and Run" : "Load and Run");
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
  if (copyBtn.Contains(in.MouseX, in.MouseY)) return close(reset ? kDropCancelled : kDropToCard);
  if (runBtn.Contains(in.MouseX, in.MouseY)) return close(kDropLoadRun);
  if (panel.Contains(in.MouseX, in.MouseY)) return kDropNothing;
  return close(kDropCancelled);
}

void appMenuBar::watchDropChoice(dropChoice* dlg, int w, int h) {
  fade.hold = dlg && dlg->active;
  if (!fade.hold) return;
  fade.watch([dlg, w, h, th = theme](kovui::Renderer& r) { dlg->paint(r, w, h, th); });
}

}  // namespace tarvo
