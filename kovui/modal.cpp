// The question window: a form with a row of buttons.
#include "kovui/modal.hpp"

#include <algorithm>

#include "kovui/fit.hpp"
#include "kovui/menu.hpp"

namespace kovui {

// The form gets the modal's resolved scale in place of its own, and the modal's grid only where
// its own is 0 or less. cfg is moved last because the lines above still read it.
std::unique_ptr<Modal> NewModal(ModalConfig cfg) {
  auto m = std::make_unique<Modal>();
  m->scale = cfg.Scale > 0 ? cfg.Scale : 2;
  FormConfig fc = cfg.Form;
  fc.Scale = m->scale;
  if (fc.GridSize <= 0) fc.GridSize = cfg.GridSize;
  m->form = NewForm(std::move(fc));
  m->cfg = std::move(cfg);
  return m;
}

void Modal::layout(Renderer& r, int screenWidth, int screenHeight) {
  // The scale the screen has room for (fit.hpp), then the modal at it,
  // within the screen where it is larger than the screen.
  const int wanted = cfg.Scale > 0 ? cfg.Scale : 2;
  // Each trial runs a whole layout and overwrites scale, bounds and buttonRects, so the layout is
  // run again once the scale is chosen.
  scale = FitScale(wanted, screenWidth, screenHeight, [&](int s) {
    scale = form.scale = s;
    layoutAt(r, screenWidth, screenHeight);
    return Size{bounds.W, bounds.H};
  });
  form.scale = scale;
  layoutAt(r, screenWidth, screenHeight);
  // A centred modal wider than the screen has a negative X: 256 on 200 gives -28, moved to 0. The
  // anchor's 1 x 1 size keeps it from being all zero, which would mean centring again.
  if (bounds.X < 0 || bounds.Y < 0) {
    layoutAt(r, screenWidth, screenHeight, {std::max(bounds.X, 0), std::max(bounds.Y, 0), 1, 1});
  }
}

void Modal::layoutAt(Renderer& r, int screenWidth, int screenHeight, Rect anchor) {
  const int lh = r.LineHeight(scale), g = form.gridSize, half = g / 2, pad = 2 * half;
  std::vector<int> widths;
  int sum = 0;
  for (const std::string& b : cfg.Buttons) {
    widths.push_back(r.TextWidth(b, scale) + pad);
    sum += widths.back();
  }
  const int n = int(widths.size());
  form.cfg.Anchor = anchor;
  form.cfg.ExtraBottom = lh + pad + g;
  // Half a grid step goes before, between and after the buttons: widths 48, 68 and 48 with grid 8
  // need 164 + 4 * 4 = 180.
  form.cfg.MinWidth = n < 2 ? sum + pad : sum + half * (n + 1);
  form.layout(r, screenWidth, screenHeight);
  bounds = form.bounds;

  buttonRects.assign(std::size_t(n), Rect{});
  const int top = bounds.Y + bounds.H - 3 * half - lh;
  int right = bounds.X + bounds.W - half;
  // Placed from the right edge, so spare width in a wider form is left of the row.
  for (int i = n - 1; i >= 0; --i) {
    const int w = widths[std::size_t(i)];
    buttonRects[std::size_t(i)] = {right - w, top, w, lh + pad};
    right -= w + half;
  }
}

void Modal::Draw(Renderer& r, int screenWidth, int screenHeight, const Theme& th) {
  if (status != Status::Open) return;
  // Update tests clicks against the rectangles made here; before the first Draw there are none to
  // hit.
  layout(r, screenWidth, screenHeight);
  r.FillRect({0, 0, screenWidth, screenHeight}, th.Backdrop);
  form.Draw(r, screenWidth, screenHeight, th);
  const int lh = r.LineHeight(scale);
  for (std::size_t i = 0; i < buttonRects.size(); ++i) {
    const Rect b = buttonRects[i];
    const std::string& label = cfg.Buttons[i];
    r.FillRect(b, th.Button);
    drawBorder(r, b, 1, false, th.Border);
    r.DrawText(label, b.X + (b.W - r.TextWidth(label, scale)) / 2, b.Y + (b.H - lh) / 2, scale, th.ButtonText);
  }
}

Status Modal::Update(const Input& in) {
  if (status != Status::Open) return status;
  // The form sees the input first, even when that same input then ends the modal.
  form.Update(in);
  const int cancel = cfg.CancelButtonIndex;
  if (in.pressed(Key::Escape) && cancel >= 0) {
    result = cancel;
    status = Status::Cancelled;
    return status;
  }
  if (in.LeftPressed) {
    for (std::size_t i = 0; i < buttonRects.size(); ++i) {
      if (!buttonRects[i].Contains(in.MouseX, in.MouseY)) continue;
      result = int(i);
      status = cancel >= 0 && result == cancel ? Status::Cancelled : Status::Accepted;
      break;
    }
  }
  return status;
}

}  // namespace kovui
