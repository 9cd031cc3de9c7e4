// Window size and zoom: opening the window at a zoom that fits the monitor,
// the zoom operations, the target size and the per-frame animation toward it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "app/display/display_manager.hpp"
#include "base/log.hpp"

namespace tarvo {

namespace {

constexpr std::string_view kTiledZoom =
    "Scale: the zoom is for one machine filling the window; a tiled layout sizes its tiles itself (View menu)";

bool explicitVideoDriver() {
  const char* v = std::getenv("SDL_VIDEODRIVER");
  return v && *v;
}

}  // namespace

OpenedDisplay InitDisplay(i64 scale, bool border, const VideoRenderer& renderer, const StripFor& strip) {
  const auto dim = renderer.Dimensions();
  i64 w = dim.width, h = dim.height;
  const auto m = renderer.BorderMargins();
  if (border && m.left + m.right + m.top + m.bottom > 0) {
    if (renderer.Name().empty()) {
      w = 320, h = 256;
    } else {
      w += m.left + m.right;
      h += m.top + m.bottom;
    }
  }
  // The window's height at zoom k: the picture and the strip above it.
  const auto heightAt = [&](i64 k) { return h * k + (strip ? strip(int(w * k), int(h * k)) : 0); };
  gfx::SilenceSdlLog();
  const i64 n = std::clamp<i64>(scale, 1, 5);
  auto win = gfx::Window::Open(
      {.width = int(w * n), .height = int(heightAt(n)), .title = std::string(kWindowTitle), .resizable = true});
  // With no display server SDL falls back to its invisible drivers; only a
  // user who asked for one by SDL_VIDEODRIVER gets such a window.
  std::string reason;
  if (win && !explicitVideoDriver() && gfx::IsInvisibleVideoDriver(gfx::VideoDriver())) {
    reason = fmt::format("SDL found only its {} driver, which shows nothing", gfx::VideoDriver());
    win->reset();
  }
  if (!win && !tarvo::Is(win.error(), gfx::ErrNoDisplay)) {
    // A display that would not give a window or a renderer says why.
    fmt::print(stderr, "Error: cannot open a window: {}\n", win.error().Message());
    std::fflush(stderr);
    std::exit(1);
  }
  if (!win || !*win) {
    // SDL's reason: the driver's, or the invisible driver it fell back to.
    if (!win)
      for (const Error* e = &win.error(); e; e = e->Cause())
        if (e->Kind() == &gfx::ErrNoDisplay) reason = e->Message();
    fmt::print(stderr,
               "Error: cannot open a window; no display is available (is DISPLAY or WAYLAND_DISPLAY set, and is a "
               "display server running?): {}\n",
               reason);
    std::fflush(stderr);
    std::exit(1);
  }
  const gfx::RectI room = WindowRoom(**win);
  const i64 k = LargestZoomThatFits(room, strip, {w, h}, 1, n);
  if (k != n) {
    Logf("Requested scale {}x doesn't fit this display; using {}x", scale, k);
    (*win)->SetSize(int(w * k), int(heightAt(k)));
    // The window was placed for the larger size, its corner off the
    // monitor: centred again, all of it is in the room.
    (*win)->SetPosition(int(room.x + (room.w - w * k) / 2), int(room.y + (room.h - heightAt(k)) / 2));
  }
  (*win)->SetTargetFPS(50);
  const i64 H = heightAt(k);
  return {std::move(*win), int(w * k), int(H), int(k), int(H - h * k), room};
}

i64 DisplayManager::minMultiplierForMode() const { return nextLayer2FillsFrame(true) ? 2 : 1; }

i64 DisplayManager::maxMultiplierThatFits() const {
  gfx::Window* win = gfx::Current();
  const auto [bw, bh] = borderedSize();
  return LargestZoomThatFits(win ? WindowRoom(*win) : gfx::RectI{}, strip(), {bw, bh}, minMultiplierForMode(), 5);
}

void DisplayManager::followStrip() {
  const i64 s = stripFor(targetWidth, targetHeight - reservedTopHeight);
  if (s == reservedTopHeight) return;
  reservedTopHeight = s;
  retarget();
}

void DisplayManager::followRoom() {
  gfx::Window* win = gfx::Current();
  if (!win) return;
  const gfx::RectI room = WindowRoom(*win);
  if (room == roomFitted) return;
  const bool known = roomFitted.w > 0 && roomFitted.h > 0;
  roomFitted = room;
  if (!known || tiles || fullscreen || windowKept || !screen) return;
  const i64 fits = maxMultiplierThatFits();
  if (screen->multiplier <= fits) return;
  Logf("Requested scale {}x doesn't fit this display; using {}x", screen->multiplier, fits);
  screen->multiplier = fits;
  updateTargetSize();
}

bool DisplayManager::ScaleUp() {
  if (tiles) {
    explain(kTiledZoom);
    return false;
  }
  const i64 max = maxMultiplierThatFits();
  if (screen && screen->multiplier < max) {
    screen->multiplier++;
    updateTargetSize();
    Logf("Scale: {}x", screen->multiplier);
    return true;
  }
  if (max < 5) explain(fmt::format("Scale: {}x is the most that fits this display", max));
  return false;
}

bool DisplayManager::ScaleDown() {
  if (tiles) {
    explain(kTiledZoom);
    return false;
  }
  if (!screen || minMultiplierForMode() >= screen->multiplier) return false;
  screen->multiplier--;
  updateTargetSize();
  Logf("Scale: {}x", screen->multiplier);
  return true;
}

bool DisplayManager::SetScale(i64 n) {
  if (fullscreen) return false;
  if (tiles) {
    explain(kTiledZoom);
    return false;
  }
  if (!screen || n < minMultiplierForMode() || n > maxMultiplierThatFits()) return false;
  if (n == screen->multiplier) return true;
  screen->multiplier = n;
  updateTargetSize();
  Logf("Scale: {}x", n);
  return true;
}

void DisplayManager::updateTargetSize() {
  if (fullscreen) {
    followFullscreen();
    return;
  }
  // A window kept at the user's size moves from there.
  if (gfx::Window* win = gfx::Current(); win && windowKept) {
    currentWidth = win->Width();
    currentHeight = win->Height();
  }
  windowKept = false;
  borderApplied = borderView().shown;
  if (tiles) {
    targetWidth = tilesW;
    targetHeight = reservedTopHeight + tilesH;
  } else {
    const auto [pw, ph] = pictureSize();
    const i64 m = screen ? screen->multiplier : 1;
    targetWidth = pw * m;
    targetHeight = ph * m + reservedTopHeight;
    keepTargetInRoom();
  }
  if (!isAnimating) stepsAsked = 0;
  isAnimating = true;
}

void DisplayManager::keepTargetInRoom() {
  gfx::Window* win = gfx::Current();
  if (!win || win->Fullscreen()) return;
  const gfx::RectI room = WindowRoom(*win);
  if (room.w <= 0 || room.h <= 0) return;
  const gfx::Vec2i at = win->Position();
  if (at.x + targetWidth <= room.x + room.w && at.y + targetHeight <= room.y + room.h) return;
  const i64 x = std::max<i64>(room.x, std::min<i64>(at.x, room.x + room.w - targetWidth));
  const i64 y = std::max<i64>(room.y, std::min<i64>(at.y, room.y + room.h - targetHeight));
  if (x != at.x || y != at.y) win->SetPosition(int(x), int(y));
}

void DisplayManager::retarget() {
  if (fullscreen) {
    followFullscreen();
  } else if (!windowKept || tiles) {
    updateTargetSize();
  } else {
    adoptPictureSize();
  }
}

void DisplayManager::followBorder() {
  if (borderView().shown != borderApplied) retarget();
}

void DisplayManager::UpdateWindowSize() {
  followBorder();
  if (fullscreen) {
    isAnimating = false;
    if (tiles) fillWindowWithTiles();
    return;
  }
  followRoom();
  if (!isAnimating) return;
  gfx::Window* win = gfx::Current();
  if (win && !tiles) {
    // The user, or the window manager, gave the window a size while it
    // moved: the size holds (a step of the animation that reached the
    // window system after it gives way), and the picture is fitted into it.
    std::optional<gfx::Vec2i> given;
    for (const gfx::Vec2i s : win->Input().resizedTo)
      if (sizeFrom(s.x, s.y) != SizeFrom::program) given = s;
    if (sizedFromOutside(win->Width(), win->Height())) given = gfx::Vec2i{win->Width(), win->Height()};
    if (given) {
      if (given->x != win->Width() || given->y != win->Height()) win->SetSize(given->x, given->y);
      // The picture keeps its zoom, fitted into the window: its own size is
      // the target, not the step the animation had reached (a window that
      // ends at that step would otherwise look at rest, with the picture at
      // full zoom cut off by its edges).
      currentWidth = targetWidth;
      currentHeight = targetHeight;
      isAnimating = false;
      windowKept = true;
      return;
    }
  }
  if (currentWidth == targetWidth && currentHeight == targetHeight) {
    isAnimating = false;
    return;
  }
  for (i64 n = stepsForFrame(win); n > 0; n--) {
    currentWidth = animateStep(currentWidth, targetWidth);
    currentHeight = animateStep(currentHeight, targetHeight);
  }
  askSize(win);
}

i64 DisplayManager::stepsForFrame(const gfx::Window* win) {
  const double took = win ? double(win->FrameTime()) : 0;
  return std::clamp<i64>(std::llround(took / 0.02), 1, 50);
}

void DisplayManager::askSize(gfx::Window* win) {
  noteSizeGiven(currentWidth, currentHeight);
  stepsAsked++;
  if (!win) return;
  win->SetSize(int(currentWidth), int(currentHeight));
  // The window system waits a moment for the window manager's answer: one
  // that came meanwhile with another size is the window manager's own.
  const i64 w = win->Width(), h = win->Height();
  if (w != currentWidth || h != currentHeight) takeManagersSize(w, h);
}

void DisplayManager::takeManagersSize(i64 w, i64 h) {
  // Reported again later, it is still not the user's.
  noteSizeGiven(w, h);
  isAnimating = false;
  if (tiles) {
    // The tiles are drawn into the window as it is.
    currentWidth = w;
    currentHeight = h;
    return;
  }
  // The picture keeps its zoom, fitted into the window, as in a window
  // sized by hand.
  currentWidth = targetWidth;
  currentHeight = targetHeight;
  windowKept = true;
}

DisplayManager::SizeFrom DisplayManager::sizeFrom(i64 w, i64 h) const {
  if (!sizedFromOutside(w, h)) return SizeFrom::program;
  return isAnimating && stepsAsked > 0 ? SizeFrom::windowManager : SizeFrom::hand;
}

void DisplayManager::noteSizeGiven(i64 w, i64 h) {
  sizesGiven[nextSizeGiven] = {w, h};
  nextSizeGiven = (nextSizeGiven + 1) % sizesGiven.size();
}

bool DisplayManager::sizedFromOutside(i64 w, i64 h) const {
  if (w <= 0 || h <= 0 || (w == currentWidth && h == currentHeight)) return false;
  return std::ranges::find(sizesGiven, std::pair{w, h}) == sizesGiven.end();
}

void DisplayManager::HandleSingleResize() {
  gfx::Window* win = gfx::Current();
  if (fullscreen || !win || !win->Resized()) return;
  const i64 w = win->Width(), h = win->Height();
  if (w != targetWidth || h != targetHeight) {
    currentWidth = w;
    currentHeight = h;
    if (!isAnimating) stepsAsked = 0;
    isAnimating = true;
  }
}

}  // namespace tarvo
