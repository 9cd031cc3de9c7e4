/*
 * Asks for a ROM and, where the machine has several banks, for a bank, then loads the file into
 * it. runGraphicalCustomROMMenu gathers the ROM list and the font, wraps the two window loops in a
 * romPickerScreen and hands over to pickStartROM, which makes the decisions without touching the
 * window. Both loops draw their own frames and hold up the caller until they end. An unanswered
 * question leaves the machine's ROMs as they were.
 */
#include "app/bar/rom_picker.hpp"

#include <fmt/format.h>

#include "app/bar/custom_roms.hpp"
#include "app/ui/toast.hpp"
#include "base/path.hpp"
#include "canvas/canvassdl/device.hpp"
#include "gfx/window.hpp"
#include "kovui/kovuisdl/input.hpp"
#include "kovui/kovuisdl/renderer.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {

namespace {

constexpr gfx::Color kBlack{0, 0, 0, 255};
// Added after the ROMs, so its index equals the number of ROMs.
constexpr std::string_view kSkip = "Skip -- keep the standard ROM set";

}  // namespace

std::pair<int, bool> runMenuLoop(kovui::Menu& menu, kovui::Renderer& r, const kovui::Theme& th) {
  gfx::Window* win = gfx::Current();
  if (!win) return {-1, false};
  while (true) {
    if (win->ShouldClose()) return {-1, false};
    // Read again for each frame, so the menu follows a window that is resized.
    const int w = win->Width(), h = win->Height();
    win->BeginFrame();
    win->Clear(kBlack);
    menu.Draw(r, w, h, th);
    win->EndFrame();
    switch (menu.Update(kovuisdl::Input())) {
      case kovui::Status::Accepted: return {menu.Result(), true};
      case kovui::Status::Cancelled: return {-1, false};
      default: break;
    }
  }
}

void showConfirmationOSD(std::string_view text, kovuisdl::BDFText& txt) {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  // Declared before the toast, so it is destroyed after it.
  canvassdl::Device device(win->Sdl());
  auto t = newToast(txt, device);
  t->text = std::string(text);
  t->travel = 0;
  t->active = true;
  t->sparkT = 0.2f;
  t->laidFor = 0;
  while (t->active) {
    if (win->ShouldClose()) return;
    const int w = win->Width(), h = win->Height();
    // Moves the toast on by the frame's time; the loop ends once active has gone false.
    t->Update(0, t->text, w, h, win->FrameTime());
    win->BeginFrame();
    win->Clear(kBlack);
    t->Draw(w, h);
    win->EndFrame();
  }
}

void pickStartROM(Tarvo& m, const std::string& folder, const std::vector<std::string>& roms,
                  const romPickerScreen& screen, std::FILE* out) {
  std::vector<kovui::Item> items;
  for (const std::string& r : roms) items.push_back({.Label = r});
  items.push_back({.Label = std::string(kSkip)});
  const auto [chosen, answered] = screen.ask(std::move(items));
  // With two ROMs, 0 and 1 are files and 2 is the Skip entry, so one range check covers Skip and a
  // stray index alike.
  if (!answered || chosen < 0 || std::size_t(chosen) >= roms.size()) {
    fmt::print(out, "Skipped -- keeping the standard ROM set.\n");
    return;
  }
  const std::string& rel = roms[std::size_t(chosen)];
  int bank = 0;
  // A highest bank of 0 leaves nothing to ask and bank stays 0; a highest bank of 3 gives four
  // entries, 0 to 3.
  if (const int top = highestROMBank(m); top > 0) {
    std::vector<kovui::Item> banks;
    for (int b = 0; b <= top; ++b) banks.push_back({.Label = fmt::format("Bank {}", b)});
    const auto [picked, ok] = screen.ask(std::move(banks));
    if (!ok || picked < 0 || picked > top) {
      fmt::print(out, "Bank selection cancelled -- keeping the standard ROM set.\n");
      return;
    }
    bank = picked;
  }
  if (auto put = m.OverrideROMBank(bank, JoinPath({folder, rel})); !put) {
    fmt::print(out, "Warning: could not apply {} to bank {}: {}\n", rel, bank, put.error().Message());
    return;
  }
  fmt::print(out, "Loaded {} into ROM bank {}.\n", rel, bank);
  // Gets the line out before confirm, which may block while the toast runs.
  std::fflush(out);
  // confirm may be left empty, but ask is called unchecked and must be set.
  if (screen.confirm) screen.confirm(fmt::format("Loaded {} -> bank {}", rel, bank));
}

void runGraphicalCustomROMMenu(Tarvo& m, const std::string& folder, std::FILE* out) {
  const std::vector<std::string> roms = listCustomROMs(folder);
  // Checked before the font is loaded, so an empty folder needs neither font nor window.
  if (roms.empty()) {
    fmt::print(out, "No .rom files found in {} -- nothing to select, keeping the standard ROM set.\n", folder);
    return;
  }
  auto face = fonts::Sinclair();
  if (!face) {
    fmt::print(out,
               "Warning: could not load the Sinclair font for the ROM menu ({}) -- skipping custom ROM selection.\n",
               face.error().Message());
    return;
  }
  const kovui::Theme theme = kovui::DefaultTheme();
  auto txt = kovuisdl::NewBDFText(std::move(*face));
  // Unloads the glyph textures on return. Locals go in reverse order, so this runs after the
  // renderer is gone and while txt still exists.
  struct unloadAtEnd {
    kovuisdl::BDFText& t;
    ~unloadAtEnd() { t.Unload(); }
  } unload{*txt};
  kovuisdl::Renderer r(txt.get());
  // Both functions hold references to locals here, so the screen must not outlive this call.
  const romPickerScreen screen{
      .ask =
          [&](std::vector<kovui::Item> items) {
            auto menu = kovui::NewMenu({.Items = std::move(items)});
            return runMenuLoop(*menu, r, theme);
          },
      .confirm = [&](std::string_view text) { showConfirmationOSD(text, *txt); },
  };
  pickStartROM(m, folder, roms, screen, out);
}

}  // namespace tarvo
