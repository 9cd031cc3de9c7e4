// Test helpers for the menu bar: a bar over the 8 x 8 Sinclair face drawing
// into a recording renderer, with a hand-moved clock, synthetic input and
// windows that count what the bar asks of them.
#pragma once

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/bar/menu_bar.hpp"
#include "base/temp_dir_testing.hpp"
#include "kovui/recording_renderer.hpp"

namespace tarvo::test {

// A hosted window that counts its updates and draws, and closes when told.
class CountingWindow : public cardsAskWindow {
 public:
  bool update(const kovui::Input&, kovui::Renderer&, int, int) override {
    ++updates;
    return !closeNow;
  }
  void draw(kovui::Renderer&, int, int, const kovui::Theme&) override { ++draws; }
  void choose(const std::string& path) override { chosen = path; }
  int updates = 0, draws = 0;
  bool closeNow = false;
  std::string chosen;
};

struct BarFixture : ::testing::Test {
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  FakeDeckClock clock;
  kovui::Input in;  // the next frame's input
  int W = 960, H = 720;
  float dt = 0.02f;
  std::vector<std::string> notices;
  std::FILE* out = std::tmpfile();
  kovui::RecordingRenderer* rec = nullptr;
  std::unique_ptr<appMenuBar> bar;

  ~BarFixture() override { std::fclose(out); }

  void makeBar(settingsconfig::Settings s, std::string path = "") {
    if (s.Font.empty()) s.Font = "Sinclair";
    auto made = newAppMenuBar(*m, "", "Dark", "48k", &s, std::move(path), out);
    ASSERT_TRUE(made) << made.error().Message();
    bar = std::move(*made);
    auto r = std::make_unique<kovui::RecordingRenderer>(8, 8);
    rec = r.get();
    bar->renderer = std::move(r);
    bar->clock = &clock;
    bar->host.input = [this] {
      kovui::Input copy = in;
      in.Keys.clear();
      in.LeftPressed = false;
      return copy;
    };
    bar->host.screen = [this] { return std::pair{W, H}; };
    bar->host.frameTime = [this] { return dt; };
    m->OnNotice = [this](std::string_view t) { notices.emplace_back(t); };
  }
  void SetUp() override { makeBar({.FontZoom = 2}); }

  // One frame: the clock moves by ms, the mouse is at (x, y), then Update and Draw.
  void frame(int x, int y, int ms = 20) {
    clock.Advance(std::chrono::milliseconds(ms));
    in.MouseX = x, in.MouseY = y;
    rec->Reset();
    bar->Update(*m);
    bar->Draw(W, H);
  }
  // Rests the mouse at the top edge until the bar is shown.
  void reveal() {
    frame(300, 2);
    frame(300, 2);
    frame(300, 2, 100);
    frame(300, 2, 220);
    ASSERT_EQ(bar->state, kBarShown);
  }
  // The label rectangle of menu i from the last Draw.
  kovui::Rect label(int i) const { return bar->widget->labelRects.at(std::size_t(i)); }
  // Menu i opened with the pointer on its label, then its row's submenu with
  // the pointer on that row; false when either did not open.
  bool openSubmenu(int i, int row) {
    const kovui::Rect l = label(i);
    frame(l.X + l.W / 2, l.Y + l.H / 2);
    if (!bar->widget->menu || bar->widget->openIndex != i) return false;
    const kovui::Rect r = bar->widget->menu->itemRects.at(std::size_t(row));
    frame(r.X + r.W / 2, r.Y + r.H / 2);
    return bar->widget->menu && bar->widget->menu->subMenu && bar->widget->menu->subOpen == row;
  }
  // The rows of the open menu's submenu as the last frame drew them, top to
  // bottom: the first text drawn in each row after the submenu's panel ("" for
  // a row with none).
  std::vector<std::string> drawnSubRows() const {
    std::vector<std::string> out;
    const kovui::Menu* sub = bar->widget->menu ? bar->widget->menu->subMenu.get() : nullptr;
    if (!sub) return out;
    const std::vector<kovui::Call> draws = rec->Draws();
    const auto panel = std::ranges::find_if(draws.rbegin(), draws.rend(), [&](const kovui::Call& c) {
      return c.op == kovui::Op::FillRect && c.r == sub->bounds;
    });
    const auto from = panel == draws.rend() ? draws.end() : panel.base();
    for (const kovui::Rect& row : sub->itemRects) {
      const auto text = std::find_if(from, draws.end(), [&](const kovui::Call& c) {
        return c.op == kovui::Op::DrawText && row.Contains(c.x1, c.y1);
      });
      out.push_back(text == draws.end() ? "" : text->text);
    }
    return out;
  }
  // A click on the row of the open submenu that the last frame drew as text;
  // false when no row shows it.
  bool clickSubRow(std::string_view text) {
    const std::vector<std::string> rows = drawnSubRows();
    const auto at = std::ranges::find(rows, text);
    if (at == rows.end()) return false;
    const kovui::Rect r = bar->widget->menu->subMenu->itemRects.at(std::size_t(at - rows.begin()));
    in.LeftPressed = in.LeftDown = true;
    frame(r.X + 4, r.Y + r.H / 2);
    in.LeftDown = false;
    return true;
  }
  std::string printed() {
    std::fflush(out);
    std::rewind(out);
    std::string s;
    for (int c; (c = std::fgetc(out)) != EOF;) s += char(c);
    return s;
  }
};

}  // namespace tarvo::test
