/*
 * Runs a one-row text entry on top of a line editor that holds the caret and selection. Update
 * starts, ends or continues editing from one frame of input, and Draw shows the result. Text is
 * the master copy: both decode it anew and clamp the editor to it, so the host may replace it
 * between calls.
 */
#include "kovui/text_field.hpp"

#include "kovui/text.hpp"

namespace kovui {

int TextField::Update(Rect area, int lh, const TextWidthFn& textWidth, const Input& in) {
  std::vector<char32_t> chars = Runes(Text);
  ed.clamp(static_cast<int>(chars.size()));
  if (Disabled) {
    active = ed.drag = false;
    return FieldIdle;
  }
  const int pad = SmallGap(lh);
  const Rect field{area.X, area.Y, area.W, RowHeight(lh)};
  const Rect text{area.X + pad, area.Y, std::max(0, area.W - 2 * pad), RowHeight(lh)};

  if (in.LeftPressed) {
    if (field.Contains(in.MouseX, in.MouseY)) {
      // A second press while editing must not take a new copy, or Escape would return to a
      // half-edited text.
      if (!active) {
        active = true;
        before = Text;
      }
      // The press only places the caret; this frame's keys are not applied.
      ed.pointer(chars, field, textWidth, in, text);
      return FieldIdle;
    }
    if (!active) return FieldIdle;
    active = ed.drag = false;
    return FieldCommitted;
  }
  if (!active) return FieldIdle;

  ed.pointer(chars, field, textWidth, in, text);
  // Edits come before the keys below, so characters typed in the same frame as Enter are part of
  // the committed text.
  auto [edited, changed] = ed.edit(Text, MaxLen, Accept, in);
  if (changed) Text = std::move(edited);
  // The first Enter or Escape in the list decides and the rest are dropped.
  for (Key k : in.Keys) {
    if (k == Key::Enter) {
      active = ed.drag = false;
      return FieldCommitted;
    }
    if (k == Key::Escape) {
      Text = before;
      active = ed.drag = false;
      ed.toEnd(RuneCount(Text));
      ed.set = true;
      ed.last = ed.caret;
      return FieldReverted;
    }
  }
  return changed ? FieldChanged : FieldIdle;
}

void TextField::Draw(Renderer& r, Rect area, int scale, const Theme& theme) {
  const int lh = r.LineHeight(scale);
  const Rect box{area.X, area.Y, area.W, RowHeight(lh)};
  r.FillRect(box, theme.Panel);
  if (active) {
    r.StrokeRect(box, theme.SelFill, 2);
  } else {
    r.StrokeRect(box, theme.Border, 1);
  }
  const std::vector<char32_t> chars = Runes(Text);
  ed.clamp(static_cast<int>(chars.size()));
  const int pad = SmallGap(lh);
  const int w = std::max(0, area.W - 2 * pad);
  const int first = ed.view(chars, w, WidthAt(r, scale));
  ed.drawText(r, area.X + pad, area.Y, w, box.H, first, scale, theme, chars, Disabled ? theme.Disabled : theme.Text,
              active);
}

}  // namespace kovui
