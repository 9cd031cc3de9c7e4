/*
 * Runs planDrop over a table of batches and compares all three lists on each row, so a path that
 * lands in the wrong list, or out of order, fails. A second test calls anyDropChoice and
 * dropExtension directly. The paths are plain strings and need not exist.
 */
#include "app/deck/drop_plan.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using Paths = std::vector<std::string>;

// Rows fill this by position, so the order of the three flags and the two preferences matters:
// swapped neighbours still compile. The preferences are raw numbers, 0 to ask, 1 to copy and 2 to
// run; the row with 7 matches neither ask nor copy and so falls through to loading.
struct PlanCase {
  const char* name;
  Paths paths;
  bool idle, medium, shift;
  int plain, shifted;
  Paths toCard, toAsk, toLoad;
};

TEST(PlanDrop, FilesGoWhereTheirKindAndThePreferenceSay) {
  const PlanCase cases[] = {
      {"a .tap on an idle Next with a card asks", {"/g/jet.tap"}, true, true, false, 0, 2, {}, {"/g/jet.tap"}, {}},
      {"with Shift it loads", {"/g/jet.tap"}, true, true, true, 0, 2, {}, {}, {"/g/jet.tap"}},
      {"a busy Next loads", {"/g/jet.tap"}, false, true, false, 0, 2, {}, {}, {"/g/jet.tap"}},
      {"no slot-2 card loads", {"/g/jet.tap"}, true, false, false, 0, 2, {}, {}, {"/g/jet.tap"}},
      {"a .dsk alone is copied, asked", {"/g/a.DSK"}, true, true, false, 0, 2, {"/g/a.DSK"}, {}, {}},
      {"a .dsk alone is copied, run", {"/g/a.dsk"}, true, true, true, 0, 2, {"/g/a.dsk"}, {}, {}},
      {".tvs with .tap: copy one, ask the other",
       {"s.tvs", "t.tap"},
       true,
       true,
       false,
       0,
       2,
       {"s.tvs"},
       {"t.tap"},
       {}},
      {"a .tvs alone loads", {"s.tvs"}, true, true, false, 0, 2, {}, {}, {"s.tvs"}},
      {"a .tms loads", {"m.tms", "t.tap"}, true, true, false, 1, 2, {"t.tap"}, {}, {"m.tms"}},
      {"copy preference", {"a.sna", "b.nex", "c.txt"}, true, true, false, 1, 2, {"a.sna", "b.nex", "c.txt"}, {}, {}},
      {"unknown preference loads", {"a.z80"}, true, true, false, 7, 2, {}, {}, {"a.z80"}},
      {"no extension, and a dot in a folder",
       {"d.dsk", "/x.y/README", "noext"},
       true,
       true,
       false,
       0,
       2,
       {"d.dsk", "/x.y/README", "noext"},
       {},
       {}},
      {"a Windows path", {"C:\\games\\jet.TZX"}, true, true, false, 0, 2, {}, {"C:\\games\\jet.TZX"}, {}},
  };
  for (const PlanCase& c : cases) {
    // Names the row in a failure message; the EXPECT checks carry on, so one run reports every
    // list that differs.
    SCOPED_TRACE(c.name);
    const dropPlan p = planDrop(c.paths, c.idle, c.medium, c.shift, c.plain, c.shifted);
    EXPECT_EQ(p.toCard, c.toCard);
    EXPECT_EQ(p.toAsk, c.toAsk);
    EXPECT_EQ(p.toLoad, c.toLoad);
  }
}

TEST(PlanDrop, OnlyTheTwoSetsMakeADropWorthPlanning) {
  EXPECT_FALSE(anyDropChoice({}));
  // A .tms has its own branch in planDrop but does not make a batch count, and in "/e.tap/f" the
  // .tap belongs to the folder, so that path has no extension.
  EXPECT_FALSE(anyDropChoice({"a.tvs", "b.rzx", "c.tms", "d.txt", "/e.tap/f"}));
  EXPECT_TRUE(anyDropChoice({"a.txt", "b.SCR"}));
  EXPECT_TRUE(anyDropChoice({"disk.dsk"}));
  EXPECT_EQ(dropExtension("/a.b/c"), "");
  EXPECT_EQ(dropExtension("X.Tap"), ".tap");
}

}  // namespace
}  // namespace tarvo
