/*
 * Answers the deck's questions about its window by passing each on to the current gfx window. The
 * window is looked up anew on every call and no pointer is kept, so it may come and go between
 * calls. Without one, sizes and positions are zero, flags are false and a move is ignored.
 */
#include "app/deck/deck_window.hpp"

#include "app/display/window_fit.hpp"
#include "gfx/window.hpp"

namespace tarvo {

bool GfxDeckWindow::Ready() const { return gfx::Current() != nullptr; }
i64 GfxDeckWindow::MonitorWidth() const { return gfx::Current() ? gfx::Current()->MonitorWidth() : 0; }
i64 GfxDeckWindow::MonitorHeight() const { return gfx::Current() ? gfx::Current()->MonitorHeight() : 0; }
gfx::Vec2i GfxDeckWindow::MonitorPosition() const {
  return gfx::Current() ? gfx::Current()->MonitorPosition() : gfx::Vec2i{};
}
gfx::RectI GfxDeckWindow::Room() const { return gfx::Current() ? WindowRoom(*gfx::Current()) : gfx::RectI{}; }
gfx::Vec2i GfxDeckWindow::Position() const { return gfx::Current() ? gfx::Current()->Position() : gfx::Vec2i{}; }
void GfxDeckWindow::SetPosition(int x, int y) {
  if (gfx::Current()) gfx::Current()->SetPosition(x, y);
}
// The window's full screen is the desktop kind: borderless over the monitor.
bool GfxDeckWindow::Borderless() const { return gfx::Current() && gfx::Current()->Fullscreen(); }
bool GfxDeckWindow::Resized() const { return gfx::Current() && gfx::Current()->Resized(); }
// A span owns nothing. The sizes stay in the window's input state, so read them before that list
// changes.
std::span<const gfx::Vec2i> GfxDeckWindow::SizesReported() const {
  if (!gfx::Current()) return {};
  return gfx::Current()->Input().resizedTo;
}
i64 GfxDeckWindow::Width() const { return gfx::Current() ? gfx::Current()->Width() : 0; }
i64 GfxDeckWindow::Height() const { return gfx::Current() ? gfx::Current()->Height() : 0; }

}  // namespace tarvo
