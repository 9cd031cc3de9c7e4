// The picture of an SD card in a list row of the SD CARDS window and of the
// cards dialog.
#pragma once

#include "kovui/renderer.hpp"
#include "kovui/theme.hpp"

namespace tarvo {

// A card standing in the middle of at, three quarters as wide as its height
// less 4, with its corner cut: filled in th.Text when filled, else outlined
// in th.DimText; nothing in a cell under 10 pixels high.
void drawCardPicture(kovui::Renderer& r, kovui::Rect at, bool filled, const kovui::Theme& th);

}  // namespace tarvo
