/*
 * Parses a constant block of icon text once and turns it into rectangles centred in the box a
 * caller gives.
 */
#include "app/ui/add_icon.hpp"

#include <algorithm>

namespace tarvo {

const IconText addIconRows = {
    "0000/0000", "0000/0000", "7ffc/7ffc", "fffe/fffe", "edb6/fffe", "edb6/fffe", "db6e/fffe", "db6e/fffe",
    "b6ff/ffff", "b6c1/ffff", "ffc9/ffff", "7fdd/7fff", "0049/007f", "0041/007f", "007f/007f", "0000/0000",
};

const ParsedIcon& addIcon() {
  static const ParsedIcon parsed = parseIcon(addIconRows);
  return parsed;
}

std::vector<IconFill> addIconFills(float x, float y, float w, float h) {
  const ParsedIcon& add = addIcon();
  if (add.err) return {};
  // One cell is h / 32 cut to whole pixels, but at least 1: h 63 gives 1, h 96 gives 3.
  i64 p = std::max<i64>(1, i64(h * 0.5f * 0.0625f));
  i64 cx = i64(x + w * 0.5f);
  i64 cy = i64(y + 0.5f * h);
  const IconBox b = iconBounds(add.rows);
  return iconFills(add.rows, cx - ((b.x1 - b.x0) * p) / 2, cy - ((b.y1 - b.y0) * p) / 2, p);
}

}  // namespace tarvo
