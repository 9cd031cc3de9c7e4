#include "app/display/backdrop.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(Backdrop, ShadowAlphas) {
  const auto a = shadowAlphas();
  ASSERT_EQ(a.size(), size_t(kShadowSize) * kShadowSize);
  const auto at = [&](int x, int y) { return int(a[size_t(y) * kShadowSize + x]); };
  // Along the middle row, columns 0, 6, ..., 72.
  const int row[] = {0, 0, 1, 6, 19, 45, 80, 114, 137, 148, 152, 153, 153};
  for (int i = 0; i < 13; i++) EXPECT_EQ(at(6 * i, 72), row[i]) << "column " << 6 * i;
  EXPECT_EQ(at(72, 72), 153);
  EXPECT_EQ(at(72, 0), 0);
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(144, 144), 0);
  // Symmetric about the middle row and column.
  EXPECT_EQ(at(30, 72), at(114, 72));
  EXPECT_EQ(at(72, 30), at(72, 114));
}

TEST(Backdrop, ProfileReachesOneHalfAtN) {
  const auto p = shadowProfile(36, 10);
  ASSERT_EQ(p.size(), 145u);
  // Between index n - 1 and n the edge passes one half.
  EXPECT_LT(p[35], 0.5);
  EXPECT_GT(p[36], 0.5);
  EXPECT_EQ(p[10], p[134]);
}

}  // namespace
}  // namespace tarvo
