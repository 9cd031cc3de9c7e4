// The scheduler's clock: when actions fall due and how a barrier moves the
// timeline.
#include <cstdio>

#include <gtest/gtest.h>

#include "app/machine/machine_test_util.hpp"
#include "app/scripts/scheduler.hpp"
#include "base/log_writers.hpp"

namespace tarvo {
namespace {

TEST(Scheduler, ActionsFallDueByOffsetAndBarriersRebase) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  std::FILE* err = std::tmpfile();
  pointLogWriters(nullptr, err);
  // Each action records the frame it ran at.
  std::vector<std::pair<int, i64>> ran;
  auto sc = NewScheduler(Script{{{0, "mark", {}, 1},
                                 {2, "mark", {}, 2},
                                 {2, "mark", {}, 3},
                                 {.Verb = "wait-stop", .Args = {"3"}, .Line = 4},
                                 {0, "mark", {}, 5},
                                 {1, "mark", {}, 6},
                                 {2, "mark", {}, 7}}},
                         ScheduleConfig{});
  sc->handlers["mark"] = [&](Scheduler& s, Tarvo&, const Action& a) -> Result<void> {
    ran.emplace_back(a.Line, s.frame);
    return {};
  };
  for (int i = 0; i < 10; i++) sc->Tick(*m);
  pointLogWriters(nullptr, nullptr);
  std::rewind(err);
  std::string warnings;
  for (int c; (c = std::fgetc(err)) != EOF;) warnings.push_back(char(c));
  std::fclose(err);

  // The wait begins at frame 3 and times out at frame 5; offsets 0 and 1
  // after it both run at frame 6 without a warning.
  const std::vector<std::pair<int, i64>> want{{1, 0}, {2, 2}, {3, 2}, {5, 6}, {6, 6}, {7, 7}};
  EXPECT_EQ(ran, want);
  EXPECT_EQ(warnings,
            "script warning: frame 2: 2 actions scheduled on the same frame; firing all in order\n"
            "script warning: line 4: wait-stop TIMED OUT after 3 frames\n");
  EXPECT_EQ(sc->frame, 10);
}

}  // namespace
}  // namespace tarvo
