/*
 * Fits and wraps dialog text to a width, and passes drawing through a renderer that tells from the
 * calls themselves when to add a shadow.
 */
#include "app/ui/dialog_head.hpp"

#include <algorithm>

#include "app/ui/text_fit.hpp"
#include "kovui/text_modal.hpp"

namespace tarvo {

std::string fitDialogLine(kovui::Renderer& r, std::string_view line, int width, int scale) {
  return line.starts_with("Folder: ") ? fitTail(r, line, width, scale) : fitHead(r, line, width, scale);
}

int drawDialogHead(kovui::Renderer& r, const std::vector<std::string>& lines, int x, int y, int width, int scale,
                   int step, const kovui::Theme& th) {
  for (const std::string& l : lines) {
    kovui::DrawTextLine(r, fitDialogLine(r, l, width, scale), x, y, scale, th);
    y += step;
  }
  return y;
}

int drawWrapped(kovui::Renderer& r, std::string_view text, int x, int y, int width, int scale, int step, int n,
                kovui::Colour c) {
  const std::vector<std::string> lines = wrapToWidth(r, text, width, scale);
  const int count = std::min(n, int(lines.size()));
  for (int i = 0; i < count; ++i) {
    std::string line = lines[std::size_t(i)];
    // The last line is fitted again because the added " ..." may push it past width.
    if (i == n - 1 && int(lines.size()) > n) line = fitHead(r, line + " ...", width, scale);
    r.DrawText(line, x, y + i * step, scale, c);
  }
  return std::max(count, 0);
}

void popupShadowRenderer::FillRect(kovui::Rect r, kovui::Colour c) {
  if (!inBar && c == panel && shadow) {
    // The shadow goes in before the fill, so the panel covers its middle, and the clip keeps it
    // off the rows above top.
    Inner.Clip({0, top, 16384, 16384});
    shadow(float(r.X), float(r.Y), float(r.W), float(r.H));
    Inner.ClipEnd();
  }
  Inner.FillRect(r, c);
}

void popupShadowRenderer::StrokeRect(kovui::Rect r, kovui::Colour c, int thickness) {
  // A stroke one pixel high from x 0 is taken as the bar's bottom line; at Y 20, top becomes 21.
  if (inBar && r.X == 0 && r.H == 1) {
    inBar = false;
    top = r.Y + 1;
  }
  Inner.StrokeRect(r, c, thickness);
}

}  // namespace tarvo
