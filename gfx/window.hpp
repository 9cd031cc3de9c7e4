// The window: opening and closing, its sizes, full screen, and the frame
// bracket with the program's own 50 frames-per-second pacer.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <SDL.h>

#include "base/error.hpp"
#include "gfx/input.hpp"
#include "gfx/types.hpp"

namespace gfx {

// How drawing combines with what is drawn.
enum class BlendMode {
  Alpha,       // source over, by the source's alpha
  Additive,    // adds the source, weighted by its alpha
  Multiplied,  // dst = src * dst + dst * (1 - src alpha): white leaves it unchanged
  None,        // replaces
};

// What the renderer was asked to do since the counters were last reset: the
// figures of a frame's profile, and what tests of the steady state check.
struct RenderCounts {
  u64 draws = 0;           // draw calls: clears, fills, lines, texture copies, geometry
  u64 uploads = 0;         // texture uploads
  u64 uploadBytes = 0;     // bytes they carried
  u64 textures = 0;        // textures made (render targets included)
  u64 targetSwitches = 0;  // changes of the render target
  u64 presents = 0;        // frames shown
  bool operator==(const RenderCounts&) const = default;
};

// SDL found no video device to open a window on (no display server); the
// error of this kind in the chain says SDL's own reason ("x11 not available").
inline constexpr tarvo::ErrorKind ErrNoDisplay{"no display"};

struct WindowConfig {
  int width = 960;
  int height = 720;
  std::string title = "Tarvo";
  bool resizable = true;
  bool hidden = false;    // for tests: never shown
  bool software = false;  // the software renderer instead of an accelerated one
  int targetFPS = 50;     // 0: no pacing
};

class Window {
 public:
  // Opens the window and its renderer and makes it the current window. Fails
  // when SDL's video cannot start, when a window is already open, or when no
  // window or renderer can be made.
  [[nodiscard]] static tarvo::Result<std::unique_ptr<Window>> Open(const WindowConfig& cfg);
  struct Key {  // lets only Open construct
   private:
    friend class Window;
    Key() = default;
  };
  explicit Window(Key) {}
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ---- sizes ----
  // The window's size in screen coordinates, the unit of every drawing and mouse call.
  [[nodiscard]] int Width() const;
  [[nodiscard]] int Height() const;
  // The size of the render output in physical pixels (larger on high-DPI screens).
  [[nodiscard]] int RenderWidth() const;
  [[nodiscard]] int RenderHeight() const;
  // The size of the monitor the window is on; 0 when unknown.
  [[nodiscard]] int MonitorWidth() const;
  [[nodiscard]] int MonitorHeight() const;
  // Where the window's inside may go on its monitor: the part of the monitor
  // left to windows (without panels and docks), less the frame the window
  // manager draws round the window once it has said how thick it is. Zero
  // sized when unknown.
  [[nodiscard]] RectI Room() const;
  // Render pixels per screen coordinate (1 on ordinary screens).
  [[nodiscard]] float ScaleDPI() const;
  // Asks the window system for a size or a place. A maximized window's are
  // the window manager's: nothing is asked (a window manager refuses, and
  // SDL would go on telling the size asked for, drawing into that much of
  // the window and leaving the rest as it was).
  void SetSize(int w, int h);
  void SetMinSize(int w, int h);
  void SetPosition(int x, int y);
  // Whether the window manager has maximized the window.
  [[nodiscard]] bool Maximized() const;
  // The window's top-left corner, and the monitor's, in screen coordinates.
  [[nodiscard]] Vec2i Position() const;
  [[nodiscard]] Vec2i MonitorPosition() const;
  // Whether the size changed since the previous frame began.
  [[nodiscard]] bool Resized() const { return resized_; }
  void SetTitle(const std::string& title);
  // The mouse pointer over the window: the system's pointing hand (true) or
  // its arrow (false).
  void SetHandCursor(bool hand);

  // ---- full screen ----
  // Switches to desktop full screen or back; false when SDL refused.
  bool SetFullscreen(bool on);
  [[nodiscard]] bool Fullscreen() const;

  // ---- frames ----
  // Polls this frame's events into Input(), then begins drawing.
  void BeginFrame();
  // Shows the frame, then (unless SetPaceInEndFrame(false)) waits until the
  // pacer's next frame is due.
  void EndFrame();
  // Whether EndFrame waits for the pacer itself (on when the window opens). A
  // loop that holds a lock while it draws turns it off and calls Pace once
  // per frame after releasing the lock.
  void SetPaceInEndFrame(bool on) { paceInEndFrame_ = on; }
  // Waits until the pacer's next frame is due and counts the frame.
  void Pace();
  // Frames per second to pace at; 0 or less: no waiting.
  void SetTargetFPS(int fps) { targetFPS_ = fps; }
  // Seconds the previous frame took, waiting included.
  [[nodiscard]] float FrameTime() const { return frameTime_; }
  // Frames per second averaged over the last 30 frames.
  [[nodiscard]] int FPS() const;
  // Seconds since the window opened.
  [[nodiscard]] double Time() const;
  // Whether the user asked to close the window.
  [[nodiscard]] bool ShouldClose() const { return input_.quit; }
  // Fills the whole render target with c.
  void Clear(Color c);
  // Reads the w x h pixels at (x, y) of the current target as RGBA rows, top
  // first (physical pixels: on a high-DPI screen scale the area by ScaleDPI);
  // empty when SDL cannot read them.
  [[nodiscard]] std::vector<u8> ReadPixels(int x, int y, int w, int h) const;

  // The blend mode of every later draw (Alpha when the window opens).
  void SetBlend(BlendMode m) { blend_ = m; }
  [[nodiscard]] BlendMode Blend() const { return blend_; }

  // The counters of everything drawn through this window's renderer.
  [[nodiscard]] RenderCounts& Counts() { return counts_; }

  [[nodiscard]] InputState& Input() { return input_; }
  [[nodiscard]] const InputState& Input() const { return input_; }
  [[nodiscard]] SDL_Renderer* Sdl() const { return renderer_; }
  [[nodiscard]] SDL_Window* SdlWindow() const { return window_; }
  // Changes whenever a window is opened; textures remember it to know
  // whether their renderer still exists.
  [[nodiscard]] u64 Generation() const { return generation_; }

 private:
  void applyScale();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Cursor* hand_ = nullptr;  // made on first use, freed with the window
  SDL_Cursor* arrow_ = nullptr;
  InputState input_;
  RenderCounts counts_;
  int targetFPS_ = 50;
  u64 generation_ = 0;
  u64 start_ = 0;       // performance counter at open
  u64 frameStart_ = 0;  // performance counter when the previous frame ended
  u64 deadline_ = 0;    // when the next frame is due
  float frameTime_ = 0;
  std::array<float, 30> history_{};
  int historyLen_ = 0, historyPos_ = 0;
  int lastW_ = 0, lastH_ = 0;
  bool resized_ = false;
  bool paceInEndFrame_ = true;
  BlendMode blend_ = BlendMode::Alpha;
};

namespace detail {
// When the frame after one shown at now is due, given when this one was due
// (0 before the first) and the frame period, all in counter ticks. Due times
// advance by whole periods so that the average rate stays exact; after a
// stall of more than a period the schedule starts afresh from now instead of
// rushing frames out to catch up.
[[nodiscard]] constexpr u64 NextDue(u64 now, u64 due, u64 period) {
  if (due == 0 || now > due + period) due = now;
  return due + period;
}
// Whether e is a key going down that types nothing (Tab, Return, Escape, an
// arrow, Delete, a function key; not a modifier): struck after typed text in
// a frame, it is left for the next frame.
[[nodiscard]] bool WaitsAfterTypedText(const SDL_Event& e);
}  // namespace detail

// The open window, or null.
[[nodiscard]] Window* Current();
// Whether a window is open.
[[nodiscard]] inline bool IsWindowReady() { return Current() != nullptr; }

// ---- the video driver ----
// The name of the video driver SDL runs on ("x11", "wayland", "offscreen",
// ...); empty while video is not started.
[[nodiscard]] std::string VideoDriver();
// Whether a driver of that name shows nothing to the user (SDL falls back to
// these when no display server answers).
[[nodiscard]] bool IsInvisibleVideoDriver(std::string_view driver);
// Stops SDL's own log lines from reaching stderr.
void SilenceSdlLog();

}  // namespace gfx
