#include "app/ui/add_icon.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(AddIcon, ParsesWithoutError) { EXPECT_FALSE(addIcon().err.has_value()); }

TEST(AddIcon, CentresWholePixelCells) {
  struct Case {
    float x, y, w, h;
    IconFill first;  // the first run: row 2's ink from x 1
  };
  const Case cases[] = {
      {0, 0, 64, 64, {16 + 2, 19, 13 * 2, 2, true}},
      {10, 20, 100, 63, {60 - 8 + 1, 51 - 6, 13, 1, true}},
      {0, 0, 16, 8, {8 - 8 + 1, 4 - 6, 13, 1, true}},
      {1, 1, 64, 96, {33 - 24 + 3, 49 - 19, 13 * 3, 3, true}},
  };
  const auto cells = iconFills(addIcon().rows, 0, 0, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.h);
    auto fills = addIconFills(c.x, c.y, c.w, c.h);
    ASSERT_EQ(fills.size(), cells.size());
    EXPECT_EQ(fills.front(), c.first);
    // Every fill is its one-pixel cell scaled by the same p and moved.
    const i64 p = c.first.h;
    for (std::size_t i = 0; i < fills.size(); ++i) {
      EXPECT_EQ(fills[i].x - fills[0].x, (cells[i].x - cells[0].x) * p);
      EXPECT_EQ(fills[i].y - fills[0].y, (cells[i].y - cells[0].y) * p);
      EXPECT_EQ(fills[i].w, cells[i].w * p);
      EXPECT_EQ(fills[i].ink, cells[i].ink);
    }
  }
}

}  // namespace
}  // namespace tarvo
