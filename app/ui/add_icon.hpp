// The dock's "add a machine" icon: a small keyboard with a plus in a box,
// kept as icon text and parsed once, on first use.
#pragma once

#include <vector>

#include "app/ui/icon_text.hpp"

namespace tarvo {

// The icon's text rows.
extern const IconText addIconRows;

// The icon as parsed at first use, and the parse error if it failed.
[[nodiscard]] const ParsedIcon& addIcon();

// The rectangles of the add icon centred in (x, y, w, h): cells of h/32
// pixels (at least 1), ink black and paper white. Empty when the icon failed
// to parse.
[[nodiscard]] std::vector<IconFill> addIconFills(float x, float y, float w, float h);

}  // namespace tarvo
