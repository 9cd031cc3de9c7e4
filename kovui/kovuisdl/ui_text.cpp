// uiTextHook, drawUIText and the frame-rate counter.
#include "kovui/kovuisdl/ui_text.hpp"

#include <fmt/format.h>

#include "gfx/window.hpp"
#include "kovui/text.hpp"

namespace kovuisdl {

namespace {
// The one process-wide hook; set by the start-up code, read on the window thread.
UITextHook uiTextHook;
}  // namespace

void SetUITextHook(UITextHook hook) { uiTextHook = hook; }

BDFText* UITextFace() { return uiTextHook ? uiTextHook() : nullptr; }

void drawUIText(std::string_view text, int x, int y, int scale, kovui::Colour colour) {
  if (BDFText* face = UITextFace()) face->Draw(text, x, y, scale, colour);
}

void DrawFPS(int fps) {
  BDFText* face = UITextFace();
  gfx::Window* w = gfx::Current();
  if (!face || !w) return;
  const std::string text = fmt::format("FPS: {}", fps);
  auto [x, y] = FPSCounterPos(kovui::RuneCount(text), face->CellW(), face->CellH(), w->Width(), w->Height());
  face->Draw(text, x, y, 2, {230, 41, 55, 255});
}

}  // namespace kovuisdl
