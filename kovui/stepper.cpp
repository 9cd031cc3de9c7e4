/*
 * Places step buttons left and right of a value box and uses that one geometry for hit testing,
 * drawing and look-up. Update, Draw and ButtonRect call layout afresh, so a press lands on what
 * was drawn only if they get the same area, line height and text widths. Update records the
 * pointer and moves Value; Draw reads both later to pick the hovered button and the text.
 */
#include "kovui/stepper.hpp"

#include <algorithm>

#include "base/types.hpp"

namespace kovui {

std::string Stepper::format(int v) const { return Format ? Format(v) : std::to_string(v); }

Stepper::Laid Stepper::layout(Rect area, int lh, const TextWidthFn& textWidth) {
  // Measuring every value of the range costs in proportion to it; the widest
  // is kept until the range or the line height changes.
  if (!widths.valid || widths.min != Min || widths.max != Max || widths.lh != lh) {
    int w = 0;
    // The counter is 64-bit so that the loop ends even when Max is the largest int. With Min above
    // Max nothing is measured and the width stays 0.
    for (i64 v = Min; v <= Max; ++v) w = std::max(w, textWidth(format(int(v))));
    widths = {true, Min, Max, lh, w};
  }
  const int valueW = widths.width;

  Laid out;
  std::vector<stepButton> left, right;
  if (Big > 0) left.push_back({"<<", -Big, {}});
  left.push_back({"<", -1, {}});
  right.push_back({">", 1, {}});
  if (Big > 0) right.push_back({">>", Big, {}});

  const int gap = SmallGap(lh), h = RowHeight(lh);
  int x = area.X;
  const auto place = [&](stepButton& b) {
    // A button is at least as wide as high. With lh 8, gap 2 and 8-pixel characters "<" gets 8 + 4
    // = 12 and "<<" 16 + 4 = 20.
    const int w = std::max(h, textWidth(b.label) + 2 * gap);
    b.rect = {x, area.Y, w, h};
    x += w + gap;
  };
  for (stepButton& b : left) place(b);
  // Sized for the widest value, not the present one, so the right-hand buttons stay put under the
  // pointer while Value steps.
  out.value = {x, area.Y, lh + valueW, h};
  x += out.value.W + gap;
  for (stepButton& b : right) place(b);
  out.buttons = std::move(left);
  out.buttons.insert(out.buttons.end(), right.begin(), right.end());
  return out;
}

bool Stepper::canStep(const stepButton& b) const {
  if (Disabled) return false;
  return b.delta < 0 ? Min < Value : Value < Max;
}

Changed<int> Stepper::Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in) {
  mouseX = in.MouseX, mouseY = in.MouseY;
  if (in.LeftPressed) {
    for (const stepButton& b : layout(area, lh, textWidth).buttons) {
      if (b.rect.Contains(in.MouseX, in.MouseY) && canStep(b)) {
        // The sum is 64-bit so a big step cannot overflow: 97 + 10 = 107 becomes 100 for Max 100.
        // If Max is below Min, the result is Min.
        const i64 v = std::min<i64>(std::max(Max, Min), i64(Value) + b.delta);
        Value = int(std::max<i64>(Min, v));
        return {Value, true};
      }
    }
  }
  return {Value, false};
}

void Stepper::Draw(Renderer& r, Rect area, int scale, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const Laid laid = layout(area, lh, WidthAt(r, scale));
  const auto centred = [&](std::string_view text, Rect rect, Colour c) {
    r.DrawText(text, rect.X + (rect.W - r.TextWidth(text, scale)) / 2, rect.Y + (rect.H - lh) / 2, scale, c);
  };
  for (const stepButton& b : laid.buttons) {
    Colour fill = theme.Button, ink = theme.ButtonText;
    // Tested before the hover, so a button that cannot step does not light up.
    if (!canStep(b)) {
      ink = theme.Disabled;
    } else if (b.rect.Contains(mouseX, mouseY)) {
      fill = theme.ButtonHot;
    }
    r.FillRect(b.rect, fill);
    r.StrokeRect(b.rect, theme.Border, 1);
    centred(b.label, b.rect, ink);
  }
  r.FillRect(laid.value, theme.Panel);
  r.StrokeRect(laid.value, theme.Border, 1);
  centred(format(Value), laid.value, Disabled ? theme.Disabled : theme.Text);
}

Stepper::Found Stepper::ButtonRect(std::string_view label, Rect area, int lh, const TextWidthFn& textWidth) {
  for (const stepButton& b : layout(area, lh, textWidth).buttons) {
    if (b.label == label) return {b.rect, true};
  }
  return {};
}

}  // namespace kovui
