// Window lifetime, sizes, full screen and the frame pacer.
#include "gfx/window.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace gfx {

namespace {

Window* current = nullptr;  // the one open window (SDL's video state is process-wide)
u64 generations = 0;

double seconds(u64 ticks) { return double(ticks) / double(SDL_GetPerformanceFrequency()); }

void quietLog(void*, int, SDL_LogPriority, const char*) {}

// Starts SDL's video and events; on failure gives SDL's own reason. SDL
// overwrites the reason a driver gave ("x11 not available") while it undoes
// the start ("Video subsystem has not been initialized"), so the first error
// set meanwhile is caught: SDL logs each error it sets as a debug line of
// its error category. Other lines go where they went before.
tarvo::Result<void> startVideo() {
  struct Catch {
    SDL_LogOutputFunction before = nullptr;
    void* beforeData = nullptr;
    SDL_LogPriority errorsBefore = SDL_LOG_PRIORITY_CRITICAL;
    std::string first;
  } c;
  SDL_LogGetOutputFunction(&c.before, &c.beforeData);
  c.errorsBefore = SDL_LogGetPriority(SDL_LOG_CATEGORY_ERROR);
  SDL_LogSetOutputFunction(
      [](void* data, int category, SDL_LogPriority priority, const char* message) {
        auto& c = *static_cast<Catch*>(data);
        if (category == SDL_LOG_CATEGORY_ERROR) {
          if (c.first.empty() && message) c.first = message;
          if (priority < c.errorsBefore) return;
        }
        if (c.before) c.before(c.beforeData, category, priority, message);
      },
      &c);
  SDL_LogSetPriority(SDL_LOG_CATEGORY_ERROR, SDL_LOG_PRIORITY_DEBUG);
  SDL_ClearError();
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  SDL_LogSetPriority(SDL_LOG_CATEGORY_ERROR, c.errorsBefore);
  SDL_LogSetOutputFunction(c.before, c.beforeData);
  if (started) return {};
  const std::string reason = c.first.empty() ? SDL_GetError() : c.first;
  return tarvo::Fail(tarvo::Wrap("gfx: starting video", tarvo::Error(ErrNoDisplay, reason)));
}

}  // namespace

Window* Current() { return current; }

std::string VideoDriver() {
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

bool IsInvisibleVideoDriver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

void SilenceSdlLog() { SDL_LogSetOutputFunction(quietLog, nullptr); }

tarvo::Result<std::unique_ptr<Window>> Window::Open(const WindowConfig& cfg) {
  if (current) return tarvo::Fail(tarvo::Error("gfx: a window is already open"));
  if (cfg.software) {
    // Keeps SDL from loading a GL stack just to find out what it could use.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // The click that gives the window the focus acts too: SDL drops a press
  // that comes within a few milliseconds of the focus by default, and a
  // window manager that focuses on a click sends the two together (the row
  // of a menu that the pointer opened while another window had the focus
  // took two clicks).
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (auto started = startVideo(); !started) return tarvo::Fail(started.error());
  // Game controllers are optional: a system without them still gets a window.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

  auto w = std::make_unique<Window>(Key{});
  // The window is shown once its renderer is made: an OpenGL renderer makes
  // the window again under X11, and a window shown before that would flash
  // up and be replaced by another.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | (cfg.resizable ? SDL_WINDOW_RESIZABLE : 0) | SDL_WINDOW_HIDDEN;
  w->window_ =
      SDL_CreateWindow(cfg.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, cfg.width, cfg.height, flags);
  if (!w->window_) {
    auto err = tarvo::Failf("gfx: creating the window: {}", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return err;
  }
  // No vsync: frames are paced by EndFrame alone, at the emulated rate.
  const Uint32 rflags = SDL_RENDERER_TARGETTEXTURE | (cfg.software ? SDL_RENDERER_SOFTWARE : SDL_RENDERER_ACCELERATED);
  w->renderer_ = SDL_CreateRenderer(w->window_, -1, rflags);
  if (!w->renderer_ && !cfg.software) {
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  }
  if (!w->renderer_) {
    auto err = tarvo::Failf("gfx: creating the renderer: {}", SDL_GetError());
    SDL_DestroyWindow(w->window_);
    w->window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return err;
  }
  if (!cfg.hidden) {
    SDL_ShowWindow(w->window_);
    // A window manager has framed the window by the time it shows, and the
    // frame's size comes with the events: taken in now (they stay queued for
    // the first frame), the room the window may take is known before the
    // program sizes the window.
    SDL_PumpEvents();
  }
  SDL_SetRenderDrawBlendMode(w->renderer_, SDL_BLENDMODE_BLEND);
  SDL_StartTextInput();
  w->targetFPS_ = cfg.targetFPS;
  w->generation_ = ++generations;
  w->start_ = w->frameStart_ = SDL_GetPerformanceCounter();
  w->lastW_ = w->Width();
  w->lastH_ = w->Height();
  w->applyScale();
  current = w.get();
  return w;
}

Window::~Window() {
  if (current == this) current = nullptr;
  input_.CloseGamepads();
  SDL_StopTextInput();
  if (hand_ || arrow_) SDL_SetCursor(SDL_GetDefaultCursor());
  if (hand_) SDL_FreeCursor(hand_);
  if (arrow_) SDL_FreeCursor(arrow_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

void Window::SetHandCursor(bool hand) {
  SDL_Cursor*& c = hand ? hand_ : arrow_;
  if (!c) c = SDL_CreateSystemCursor(hand ? SDL_SYSTEM_CURSOR_HAND : SDL_SYSTEM_CURSOR_ARROW);
  if (c) SDL_SetCursor(c);
}

// ---- sizes ----

int Window::Width() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return w;
}

int Window::Height() const {
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  return h;
}

int Window::RenderWidth() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return w;
}

int Window::RenderHeight() const {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  return h;
}

int Window::MonitorWidth() const {
  SDL_DisplayMode m;
  const int d = SDL_GetWindowDisplayIndex(window_);
  return d >= 0 && SDL_GetDesktopDisplayMode(d, &m) == 0 ? m.w : 0;
}

int Window::MonitorHeight() const {
  SDL_DisplayMode m;
  const int d = SDL_GetWindowDisplayIndex(window_);
  return d >= 0 && SDL_GetDesktopDisplayMode(d, &m) == 0 ? m.h : 0;
}

RectI Window::Room() const {
  SDL_Rect r{};
  const int d = SDL_GetWindowDisplayIndex(window_);
  if (d < 0 || SDL_GetDisplayUsableBounds(d, &r) != 0 || r.w <= 0 || r.h <= 0) return {};
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
  return {r.x + left, r.y + top, std::max(0, r.w - left - right), std::max(0, r.h - top - bottom)};
}

float Window::ScaleDPI() const {
  const int w = Width();
  return w > 0 ? float(RenderWidth()) / float(w) : 1.0f;
}

void Window::SetSize(int w, int h) {
  if (Maximized()) return;
  SDL_SetWindowSize(window_, w, h);
  applyScale();
}

void Window::SetMinSize(int w, int h) { SDL_SetWindowMinimumSize(window_, w, h); }
void Window::SetPosition(int x, int y) {
  if (Maximized()) return;
  SDL_SetWindowPosition(window_, x, y);
}

bool Window::Maximized() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0; }

Vec2i Window::Position() const {
  Vec2i p;
  SDL_GetWindowPosition(window_, &p.x, &p.y);
  return p;
}

Vec2i Window::MonitorPosition() const {
  SDL_Rect r{};
  const int d = SDL_GetWindowDisplayIndex(window_);
  if (d < 0 || SDL_GetDisplayBounds(d, &r) != 0) return {};
  return {r.x, r.y};
}
void Window::SetTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

// Drawing is in screen coordinates; on a high-DPI output each one covers
// several pixels.
void Window::applyScale() {
  const float s = ScaleDPI();
  SDL_RenderSetScale(renderer_, s, s);
}

// ---- full screen ----

bool Window::SetFullscreen(bool on) {
  const bool ok = SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
  applyScale();
  return ok;
}

bool Window::Fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

// ---- frames ----

bool detail::WaitsAfterTypedText(const SDL_Event& e) {
  if (e.type != SDL_KEYDOWN) return false;
  const SDL_Keycode k = e.key.keysym.sym;
  const bool modifier = e.key.keysym.scancode >= SDL_SCANCODE_LCTRL && e.key.keysym.scancode <= SDL_SCANCODE_RGUI;
  return !modifier && (k < SDLK_SPACE || k == SDLK_DELETE || (k & SDLK_SCANCODE_MASK) != 0);
}

void Window::BeginFrame() {
  input_.BeginFrame();
  // A frame's readers see its keys and its typed text apart, not in the
  // order they came: a key that types nothing (Tab, Return, an arrow) struck
  // after typed text waits for the next frame, so that a frame's keys always
  // came before its text. (A field would otherwise take text typed before a
  // Tab into the field the Tab moves to.)
  SDL_PumpEvents();
  SDL_Event e;
  bool typed = false;
  while (SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
    if (typed && detail::WaitsAfterTypedText(e)) break;
    (void)SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    typed = typed || e.type == SDL_TEXTINPUT;
    input_.Handle(e);
  }
  const int w = Width(), h = Height();
  resized_ = w != lastW_ || h != lastH_;
  lastW_ = w;
  lastH_ = h;
  if (resized_ || input_.sizeChanged) applyScale();
}

void Window::EndFrame() {
  counts_.presents++;
  SDL_RenderPresent(renderer_);
  if (paceInEndFrame_) Pace();
}

void Window::Pace() {
  const u64 freq = SDL_GetPerformanceFrequency();
  u64 now = SDL_GetPerformanceCounter();
  if (targetFPS_ > 0) {
    deadline_ = detail::NextDue(now, deadline_, freq / u64(targetFPS_));
    // Sleeps rather than spins: the kernel wakes the thread within a fraction
    // of a millisecond of the due time, which the next frame's due time
    // (counted from this one's, not from the wake-up) absorbs.
    while (now < deadline_) {
      const u64 left = deadline_ - now;
      const timespec ts{time_t(left / freq), long(double(left % freq) * 1e9 / double(freq))};
      nanosleep(&ts, nullptr);
      now = SDL_GetPerformanceCounter();
    }
  }
  frameTime_ = float(seconds(now - frameStart_));
  frameStart_ = now;
  history_[std::size_t(historyPos_)] = frameTime_;
  historyPos_ = (historyPos_ + 1) % int(history_.size());
  if (historyLen_ < int(history_.size())) ++historyLen_;
}

int Window::FPS() const {
  if (historyLen_ == 0) return 0;
  float sum = 0;
  for (int i = 0; i < historyLen_; ++i) sum += history_[std::size_t(i)];
  return sum > 0 ? int(std::lround(double(historyLen_) / double(sum))) : 0;
}

double Window::Time() const { return seconds(SDL_GetPerformanceCounter() - start_); }

void Window::Clear(Color c) {
  counts_.draws++;
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  SDL_RenderClear(renderer_);
}

std::vector<u8> Window::ReadPixels(int x, int y, int w, int h) const {
  if (w <= 0 || h <= 0) return {};
  std::vector<u8> out(std::size_t(w) * std::size_t(h) * 4);
  SDL_Rect r{x, y, w, h};
  if (SDL_RenderReadPixels(renderer_, &r, SDL_PIXELFORMAT_RGBA32, out.data(), w * 4) != 0) return {};
  return out;
}

}  // namespace gfx
