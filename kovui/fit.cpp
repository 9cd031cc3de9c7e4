// The rule by which every dialog fits its window, and the scrolled body.
#include "kovui/fit.hpp"

#include <algorithm>

namespace kovui {

// Tries scales downwards from wanted and takes the first that fits. Scale 1 is returned without
// asking need, so the caller may still get a dialog larger than the window.
int FitScale(int wanted, int w, int h, const std::function<Size(int)>& need) {
  for (int s = std::max(wanted, 1); s > 1; --s) {
    const Size n = need(s);
    if (n.W <= w && n.H <= h) return s;
  }
  return 1;
}

Rect FitPanel(int w, int h, int pw, int ph) {
  // std::clamp requires low <= high, hence the guard against a negative window size.
  pw = std::clamp(pw, 0, std::max(w, 0));
  ph = std::clamp(ph, 0, std::max(h, 0));
  return {(w - pw) / 2, (h - ph) / 2, pw, ph};
}

void ScrollBody::Set(Rect view, int content) {
  View = view;
  Content = content;
  // Clamped again on every call, so a view that grew or content that shrank cannot leave the
  // offset past the end.
  Offset = std::clamp(Offset, 0, std::max(0, Content - View.H));
  if (!Scrolls()) {
    Track = Thumb = {};
    return;
  }
  Track = {View.X + View.W + 1, View.Y, BarWidth - 1, View.H};
  // The thumb takes the share of the track that the view takes of the content: 100 of 400 gives
  // 25. The product is 64-bit to avoid overflow, and min(16, View.H) keeps the lower bound within
  // the upper one in a very low view.
  const int th = std::clamp(int(i64(View.H) * View.H / std::max(Content, 1)), std::min(16, View.H), View.H);
  const int room = Content - View.H;
  Thumb = {Track.X, Track.Y + int(i64(Offset) * (Track.H - th) / room), Track.W, th};
}

bool ScrollBody::Update(const Input& in, bool keys) {
  const int before = Offset;
  if (!Scrolls()) {
    Dragging = false;
    return false;
  }
  if (keys) {
    for (Key k : in.Keys) {
      switch (k) {
        case Key::Up: Offset -= Step; break;
        case Key::Down: Offset += Step; break;
        case Key::PageUp: Offset -= std::max(Step, View.H - Step); break;
        case Key::PageDown: Offset += std::max(Step, View.H - Step); break;
        default: break;
      }
    }
  }
  const Rect over{View.X, View.Y, View.W + BarWidth, View.H};
  if (in.Wheel != 0 && over.Contains(in.MouseX, in.MouseY)) Offset -= int(in.Wheel * float(Step) * 3);
  if (in.LeftPressed && Thumb.Contains(in.MouseX, in.MouseY)) {
    Dragging = true;
    // Remembers where in the thumb it was gripped, so it does not jump to the pointer when the
    // drag starts.
    DragFrom = in.MouseY - Thumb.Y;
  } else if (in.LeftPressed && Track.Contains(in.MouseX, in.MouseY)) {
    Offset += in.MouseY < Thumb.Y ? -View.H : View.H;
  } else if (Dragging && in.LeftDown) {
    const int free = Track.H - Thumb.H;
    // The inverse of the thumb formula in Set: with 75 free pixels and 300 to scroll, 25 pixels
    // down means offset 100.
    if (free > 0) Offset = int(i64(std::clamp(in.MouseY - DragFrom - Track.Y, 0, free)) * (Content - View.H) / free);
  } else {
    Dragging = false;
  }
  // The steps above may overshoot; Set clamps the offset and moves the thumb. Comparing afterwards
  // means Key::Up at the very top reports no change.
  Set(View, Content);
  return Offset != before;
}

// Stops widgets scrolled out of sight from reacting to a pointer outside the view. Keys are passed
// on as they are.
Input ScrollBody::Masked(const Input& in) const {
  if (!Scrolls() || View.Contains(in.MouseX, in.MouseY)) return in;
  Input out = in;
  out.MouseX = out.MouseY = MouseAway;
  out.Path.clear();
  out.LeftPressed = false;
  return out;
}

void ScrollBody::Draw(Renderer& r, const Theme& th) {
  if (!Scrolls()) return;
  r.FillRect(Track, th.Button);
  r.StrokeRect(Track, th.Border, 1);
  r.FillRect(Thumb, Dragging ? th.Text : th.DirText);
}

BodyRenderer::BodyRenderer(Renderer& inner, Rect view) : inner_(inner), view_(view) { inner_.Clip(view_); }

BodyRenderer::~BodyRenderer() { inner_.ClipEnd(); }

void BodyRenderer::Clip(Rect r) {
  const int x0 = std::max(r.X, view_.X), y0 = std::max(r.Y, view_.Y);
  const int x1 = std::min(r.X + r.W, view_.X + view_.W), y1 = std::min(r.Y + r.H, view_.Y + view_.H);
  // Nothing of r in the view: an empty clip at the view's corner.
  if (x1 <= x0 || y1 <= y0) return inner_.Clip({view_.X, view_.Y, 0, 0});
  inner_.Clip({x0, y0, x1 - x0, y1 - y0});
}

// Goes back to the body's view instead of lifting the clip, so drawing after a nested clip still
// stays inside the body.
void BodyRenderer::ClipEnd() { inner_.Clip(view_); }

}  // namespace kovui
