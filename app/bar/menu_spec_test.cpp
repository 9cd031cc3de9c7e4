/*
 * Checks that the items, the action table and pick agree on which rows can act. Most cases give a
 * row a run that counts, so a run that should stay silent shows up in the counter as well as in
 * pick's result. Each test gets a fresh fixture, hence a silent machine of its own and a counter
 * at zero.
 */
#include "app/bar/menu_spec.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

struct MenuSpecTest : ::testing::Test {
  std::unique_ptr<Tarvo> m = NewTarvo(kAudioBackendSilent);
  int runs = 0;
  machineAction count() {
    return [this](Tarvo&) { ++runs; };
  }
};

TEST_F(MenuSpecTest, EmptySpecificationGivesNothingAndPicksNothing) {
  const menuSpec spec;
  EXPECT_TRUE(items(spec).empty());
  EXPECT_TRUE(actions(spec).empty());
  EXPECT_FALSE(pick(spec, *m, 0, -1));
}

TEST_F(MenuSpecTest, RowsThatAreNeverPickedRunNothing) {
  struct Case {
    const char* name;
    menuEntry row;
    int sub;
  };
  // The unpickable rows carry a run on purpose: without one, pick would give false for lack of an
  // action and prove nothing about title, sep or disabled. The last case picks sub-row 0, itself a
  // submenu row, which pick does not enter.
  const Case cases[] = {
      {"title", {.label = "T", .title = true, .run = count()}, -1},
      {"separator", {.sep = true, .run = count()}, -1},
      {"disabled", {.label = "D", .disabled = true, .run = count()}, -1},
      {"submenu row itself", {.label = "S", .sub = {{.label = "a", .run = count()}}, .run = count()}, -1},
      {"without run", {.label = "Info"}, -1},
      {"submenu in a submenu", {.label = "S", .sub = {{.label = "s2", .sub = {{.label = "x", .run = count()}}}}}, 0},
  };
  for (const Case& c : cases) {
    const menuSpec spec{c.row};
    EXPECT_FALSE(pick(spec, *m, 0, c.sub)) << c.name;
    EXPECT_EQ(runs, 0) << c.name;
  }
  // One past the end and one before the start.
  EXPECT_FALSE(pick(menuSpec{{.label = "a", .run = count()}}, *m, 1, -1));
  EXPECT_FALSE(pick(menuSpec{{.label = "a", .run = count()}}, *m, -1, -1));
  EXPECT_EQ(runs, 0);
}

TEST_F(MenuSpecTest, PickRunsTheRowOrTheSubRow) {
  int which = 0;
  const menuSpec spec{{.label = "A", .run = [&](Tarvo&) { which = 1; }},
                      {.label = "B", .sub = {{.label = "b0"}, {.label = "b1", .run = [&](Tarvo&) { which = 2; }}}}};
  EXPECT_TRUE(pick(spec, *m, 0, -1));
  EXPECT_EQ(which, 1);
  EXPECT_TRUE(pick(spec, *m, 1, 1));
  EXPECT_EQ(which, 2);
  // b0 has no run, so a valid sub-row still gives false.
  EXPECT_FALSE(pick(spec, *m, 1, 0));
}

TEST_F(MenuSpecTest, DisabledThirdRowHoldsTheDoNothingAction) {
  const menuSpec spec{
      {.label = "a", .run = count()}, {.label = "b", .run = count()}, {.label = "c", .disabled = true, .run = count()}};
  const auto table = actions(spec);
  ASSERT_EQ(table.size(), 3u);
  // Calling the entry shows it holds a real function, since an empty std::function would throw.
  table[2](*m);
  EXPECT_EQ(runs, 0);
  table[0](*m);
  EXPECT_EQ(runs, 1);
}

TEST_F(MenuSpecTest, ItemsShareTheCheckBooleanAndNestSubmenus) {
  bool grid = false;
  const menuSpec spec{{.label = "Grid", .checked = &grid, .toggle = true},
                      {.label = "More", .sub = {{.label = "x", .box = true}}},
                      {.label = "T", .title = true},
                      {.sep = true}};
  const auto got = items(spec);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].Checked, &grid);
  EXPECT_TRUE(got[0].Toggle);
  ASSERT_EQ(got[1].SubItems.size(), 1u);
  EXPECT_TRUE(got[1].SubItems[0].Box);
  EXPECT_TRUE(got[2].Title);
  EXPECT_TRUE(got[3].Separator);
}

}  // namespace
}  // namespace tarvo
