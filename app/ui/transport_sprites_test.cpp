/*
 * Checks the parsed transport pictures by count, bounds and ink, and that each caller gets a map
 * of its own.
 */
#include "app/ui/transport_sprites.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(TransportSprites, AllSevenParseWithTheirBounds) {
  const auto sprites = parseTransportSprites();
  // A picture that fails to parse is left out of the map, so the count catches it.
  ASSERT_EQ(sprites.size(), 7u);
  struct Case {
    std::string name;
    IconBox box;
  };
  for (const Case& c : std::vector<Case>{{"play", {5, 2, 12, 14}},
                                         {"rewind", {1, 2, 14, 14}},
                                         {"recycle", {2, 2, 14, 14}},
                                         {"pause", {4, 2, 13, 14}},
                                         {"step", {3, 2, 13, 14}},
                                         {"run", {3, 2, 16, 14}},
                                         {"stop", {4, 2, 12, 13}}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sprites.contains(c.name));
    EXPECT_EQ(iconBounds(sprites.at(c.name)), c.box);
    for (const iconRow& row : sprites.at(c.name)) EXPECT_EQ(row.ink, row.mask);
  }
  // 0x07f0 sets bits 10 to 4; with bit 15 as column 0 those are columns 5 to 11, which agrees with
  // play's bounds of 5 and 12, the end being exclusive.
  EXPECT_EQ(sprites.at("play")[7].ink, 0x07f0);
}

TEST(TransportSprites, EachCallBuildsANewMap) {
  auto a = parseTransportSprites();
  a.erase("play");
  EXPECT_TRUE(parseTransportSprites().contains("play"));
}

}  // namespace
}  // namespace tarvo
