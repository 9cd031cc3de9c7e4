/*
 * Records the drawing calls of one layer between begin() and end(), then shows them by the
 * cheapest way that gives the same picture. end() compares this frame's calls with those the
 * texture was made from and with the previous frame's, and copies the texture, copies it and
 * redraws some calls over it, or plays everything into it again. Layers that do not qualify are
 * played straight into the renderer given to begin(). The call lists keep their old entries, so
 * only the first n_, lastN_ or prevN_ of each count.
 */
#include "app/ui/layer_cache.hpp"

#include <algorithm>
#include <utility>

#include "gfx/window.hpp"

namespace tarvo {

namespace {

// Touching edges count as inside. In the area {10, 5, 100, 30}, a rectangle {90, 12, 8, 8} ends at
// 98 and 20 and fits; at Y 40 it ends at 48, past 35, and does not.
bool within(kovui::Rect r, kovui::Rect area) {
  return r.X >= area.X && r.Y >= area.Y && r.X + r.W <= area.X + area.W && r.Y + r.H <= area.Y + area.H;
}

// Turns window positions into texture positions when given the area's corner: with a corner of
// (10, 5), a rectangle at (14, 8) lands at (4, 3).
kovui::Rect moved(kovui::Rect r, int dx, int dy) { return {r.X - dx, r.Y - dy, r.W, r.H}; }

}  // namespace

kovui::Renderer& layerCache::begin(kovui::Renderer& inner, kovui::Rect area) {
  inner_ = &inner;
  area_ = area;
  inside_ = true;
  // Only the count restarts; the old entries stay, so that their storage is used again.
  n_ = 0;
  return *this;
}

void layerCache::add(kovui::Call c) {
  switch (c.op) {
    case kovui::Op::FillRect:
    case kovui::Op::FillRectGradientHMultiply:
    case kovui::Op::FillRectGradientV:
    case kovui::Op::StrokeRect:
      // An empty rectangle does not count as outside, wherever it lies.
      if (c.r.W > 0 && c.r.H > 0 && !within(c.r, area_)) inside_ = false;
      break;
    case kovui::Op::DrawLine: {
      const int t = std::max(1, c.thickness);
      // The box is widened by the thickness on each side. A line from (20, 30) to (90, 20) of
      // thickness 1 gives {19, 19, 73, 13}. boxOf() works out the same box, so the two must change
      // together.
      const kovui::Rect box{std::min(c.x1, c.x2) - t, std::min(c.y1, c.y2) - t, std::abs(c.x2 - c.x1) + 2 * t + 1,
                            std::abs(c.y2 - c.y1) + 2 * t + 1};
      if (!within(box, area_)) inside_ = false;
      break;
    }
    // Text is checked in DrawText() before it gets here, and a clip may reach outside the area.
    default: break;
  }
  if (n_ < calls_.size())
    calls_[n_] = std::move(c);
  else
    calls_.push_back(std::move(c));
  n_++;
}

void layerCache::DrawText(std::string_view text, int x, int y, int scale, kovui::Colour c) {
  if (!text.empty() && !within({x, y, TextWidth(text, scale), LineHeight(scale)}, area_)) inside_ = false;
  // The text goes into the room of the call kept in its place: a steady
  // frame makes no string.
  std::string room;
  if (n_ < calls_.size()) room = std::move(calls_[n_].text);
  room.assign(text);
  // The call goes in with empty text, since storing it overwrites the slot whose string was taken
  // out above. add() has raised n_ by then, so the slot is n_ - 1.
  add(kovui::Call::DrawText({}, x, y, scale, c));
  calls_[n_ - 1].text = std::move(room);
}

bool layerCache::cacheable() const {
  if (!inside_ || n_ == 0 || area_.W <= 0 || area_.H <= 0) return false;
  // The first call paints every pixel of the area opaquely, so that nothing
  // under the layer shows through it.
  const kovui::Call& first = calls_[0];
  const bool fill = first.op == kovui::Op::FillRect && first.c.A == 255;
  const bool gradient = first.op == kovui::Op::FillRectGradientV && first.c.A == 255 && first.c2.A == 255;
  // Here the area must lie within the fill, not the other way round; the fill may be larger.
  if (!(fill || gradient) || !within(area_, first.r)) return false;
  // Clips must be closed within the layer.
  int open = 0;
  // This is a flag, not a depth: one ClipEnd closes however many Clip calls came before it.
  for (size_t i = 0; i < n_; i++) {
    if (calls_[i].op == kovui::Op::Clip) open = 1;
    if (calls_[i].op == kovui::Op::ClipEnd) open = 0;
  }
  if (open) return false;
  const gfx::Window* win = gfx::Current();
  return win && win->ScaleDPI() == 1.0f && SDL_GetRenderTarget(win->Sdl()) == nullptr;
}

void layerCache::replay(int dx, int dy) {
  kovui::Renderer& r = *inner_;
  for (size_t i = 0; i < n_; i++) {
    const kovui::Call& c = calls_[i];
    switch (c.op) {
      case kovui::Op::Clip: r.Clip(moved(c.r, dx, dy)); break;
      case kovui::Op::ClipEnd: r.ClipEnd(); break;
      case kovui::Op::DrawLine: r.DrawLine(c.x1 - dx, c.y1 - dy, c.x2 - dx, c.y2 - dy, c.thickness, c.c); break;
      case kovui::Op::DrawText: r.DrawText(c.text, c.x1 - dx, c.y1 - dy, c.scale, c.c); break;
      case kovui::Op::FillRect: r.FillRect(moved(c.r, dx, dy), c.c); break;
      case kovui::Op::FillRectGradientHMultiply: r.FillRectGradientHMultiply(moved(c.r, dx, dy), c.c, c.c2); break;
      case kovui::Op::FillRectGradientV: r.FillRectGradientV(moved(c.r, dx, dy), c.c, c.c2); break;
      case kovui::Op::StrokeRect: r.StrokeRect(moved(c.r, dx, dy), c.c, c.thickness); break;
      // Measuring goes straight to inner_ and is not recorded, so there is nothing to play.
      case kovui::Op::LineHeight:
      case kovui::Op::TextWidth: break;
    }
  }
}

kovui::Rect layerCache::boxOf(const kovui::Call& c) {
  switch (c.op) {
    case kovui::Op::DrawLine: {
      const int t = std::max(1, c.thickness);
      return {std::min(c.x1, c.x2) - t, std::min(c.y1, c.y2) - t, std::abs(c.x2 - c.x1) + 2 * t + 1,
              std::abs(c.y2 - c.y1) + 2 * t + 1};
    }
    case kovui::Op::DrawText: return {c.x1, c.y1, TextWidth(c.text, c.scale), LineHeight(c.scale)};
    default: return c.r;
  }
}

// Needs n_ == lastN_, because the two lists are compared entry by entry.
bool layerCache::patchable() {
  // Every call that differs from the texture's is an opaque fill of the same
  // rectangle outside any clip, and every later call over one of them is an
  // opaque fill or outline outside any clip: drawn again, it changes nothing
  // the texture does not already hold.
  bool changed = false, open = false;
  for (size_t j = 0; j < n_; j++) {
    const kovui::Call& c = calls_[j];
    if (c.op == kovui::Op::Clip) open = true;
    if (c.op == kovui::Op::ClipEnd) open = false;
    if (!(c == last_[j])) {
      // A clipped fill is refused because end() draws the changed fills again without setting any
      // clip.
      if (c.op != kovui::Op::FillRect || last_[j].op != kovui::Op::FillRect || !(c.r == last_[j].r) || c.c.A != 255 ||
          open)
        return false;
      changed = true;
      continue;
    }
    if (!changed || !overlapsChange(j)) continue;
    const bool opaque = (c.op == kovui::Op::FillRect || c.op == kovui::Op::StrokeRect) && c.c.A == 255;
    if (!opaque || open) return false;
  }
  return changed;
}

// Reads r of the changed calls directly, which holds because patchable() has refused any change
// that is not a fill. Edges that only touch do not overlap: fills at X 70 and X 76, both 6 wide,
// are apart.
bool layerCache::overlapsChange(size_t j) {
  const kovui::Rect b = boxOf(calls_[j]);
  for (size_t i = 0; i < j; i++) {
    if (calls_[i] == last_[i]) continue;
    const kovui::Rect& r = calls_[i].r;
    if (b.X < r.X + r.W && r.X < b.X + b.W && b.Y < r.Y + r.H && r.Y < b.Y + b.H) return true;
  }
  return false;
}

void layerCache::end() {
  reused_ = patched_ = false;
  if (!inner_) return;
  if (!cacheable()) {
    // The texture is kept but no longer trusted, so the next frame that qualifies draws it again.
    valid_ = false;
    replay(0, 0);
    keep();
    return;
  }
  const bool sameArea =
      valid_ && area_.X == lastArea_.X && area_.Y == lastArea_.Y && area_.W == lastArea_.W && area_.H == lastArea_.H;
  const bool sameLength = sameArea && n_ == lastN_;
  // The length is tested first, so that the comparison never runs past the entries in last_ that
  // count.
  const bool same = sameLength && std::equal(calls_.begin(), calls_.begin() + long(n_), last_.begin());
  // A layer that changes from frame to frame only in the colours of some
  // opaque fills (the logo's fade) is drawn from the texture with those fills
  // over it; once it holds still for a frame the texture is made again.
  const bool moving = n_ != prevN_ || !std::equal(calls_.begin(), calls_.begin() + long(n_), prev_.begin());
  if (same) {
    reused_ = true;
    plain_.Still(tex_);
  } else if (sameLength && moving && patchable()) {
    patched_ = true;
    plain_.Moved();
  } else {
    plain_.Changed();
    // Only the size matters here: a layer that has moved can use the same texture, as its calls
    // are played relative to the area's corner.
    if (!tex_.Valid() || tex_.Width() != area_.W || tex_.Height() != area_.H) {
      auto t = gfx::Texture::Target(area_.W, area_.H);
      if (!t) {
        valid_ = false;
        replay(0, 0);
        keep();
        return;
      }
      tex_ = std::move(*t);
      (void)tex_.SetBlend(gfx::BlendMode::None);
    }
    gfx::BeginTextureMode(tex_);
    replay(area_.X, area_.Y);
    gfx::EndTextureMode();
    if (last_.size() < n_) last_.resize(n_);
    // Copied rather than swapped, because keep() still needs calls_ as the previous frame's list.
    std::copy(calls_.begin(), calls_.begin() + long(n_), last_.begin());
    lastN_ = n_;
    lastArea_ = area_;
    valid_ = true;
  }
  const float w = float(area_.W), h = float(area_.H);
  gfx::DrawTexturePro(plain_.Of(tex_), {0, 0, w, h}, {float(area_.X), float(area_.Y), w, h}, gfx::kWhite);
  if (patched_) {
    bool changed = false;
    // The recorded order is kept, so that an opaque call which lay over a changed fill ends up
    // over it again.
    for (size_t j = 0; j < n_; j++) {
      const kovui::Call& c = calls_[j];
      if (!(c == last_[j])) {
        changed = true;
        inner_->FillRect(c.r, c.c);
      } else if (changed && overlapsChange(j)) {
        if (c.op == kovui::Op::FillRect)
          inner_->FillRect(c.r, c.c);
        else
          inner_->StrokeRect(c.r, c.c, c.thickness);
      }
    }
  }
  keep();
}

void layerCache::keep() {
  // The swap hands the older list's storage to the next frame to record into.
  std::swap(calls_, prev_);
  prevN_ = n_;
  // Until the next begin(), measuring gives 0 and another end() draws nothing.
  inner_ = nullptr;
}

void layerCache::unload() {
  tex_.Unload();
  plain_.Unload();
  valid_ = false;
}

}  // namespace tarvo
