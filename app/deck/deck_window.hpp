// The window as the tiled layouts see it: the monitor's size and position,
// the room the window system leaves to windows, the window's position, the
// sizes it took in this frame, and moving it. GfxDeckWindow serves it from the open gfx window; tests give a
// window of their own.
#pragma once

#include <span>

#include "base/types.hpp"
#include "gfx/types.hpp"

namespace gfx {
class Window;
}

namespace tarvo {

class DeckWindow {
 public:
  virtual ~DeckWindow() = default;
  // Whether a window is open.
  [[nodiscard]] virtual bool Ready() const = 0;
  // The size of the monitor the window is on; 0 when unknown.
  [[nodiscard]] virtual i64 MonitorWidth() const = 0;
  [[nodiscard]] virtual i64 MonitorHeight() const = 0;
  [[nodiscard]] virtual gfx::Vec2i MonitorPosition() const = 0;
  // Where the window's inside may go: the part of its monitor left to
  // windows, less the frame the window manager draws round it, else the
  // whole monitor; zero sized when neither is known (WindowRoom).
  [[nodiscard]] virtual gfx::RectI Room() const = 0;
  [[nodiscard]] virtual gfx::Vec2i Position() const = 0;
  virtual void SetPosition(int x, int y) = 0;
  // Whether the window covers its monitor without a frame (borderless
  // windowed full screen).
  [[nodiscard]] virtual bool Borderless() const = 0;
  // Whether the window's size changed in this frame, and its size.
  [[nodiscard]] virtual bool Resized() const = 0;
  // The sizes the window system said the window took in this frame, in order
  // (the program's own steps among them, often frames late).
  [[nodiscard]] virtual std::span<const gfx::Vec2i> SizesReported() const = 0;
  [[nodiscard]] virtual i64 Width() const = 0;
  [[nodiscard]] virtual i64 Height() const = 0;
};

// The deck's window over the current gfx window (gfx::Current()); every
// answer is 0 or false while no window is open.
class GfxDeckWindow final : public DeckWindow {
 public:
  [[nodiscard]] bool Ready() const override;
  [[nodiscard]] i64 MonitorWidth() const override;
  [[nodiscard]] i64 MonitorHeight() const override;
  [[nodiscard]] gfx::Vec2i MonitorPosition() const override;
  [[nodiscard]] gfx::RectI Room() const override;
  [[nodiscard]] gfx::Vec2i Position() const override;
  void SetPosition(int x, int y) override;
  [[nodiscard]] bool Borderless() const override;
  [[nodiscard]] bool Resized() const override;
  [[nodiscard]] std::span<const gfx::Vec2i> SizesReported() const override;
  [[nodiscard]] i64 Width() const override;
  [[nodiscard]] i64 Height() const override;
};

}  // namespace tarvo
