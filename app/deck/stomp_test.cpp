// The stop animation's timeline.
#include "app/deck/stomp.hpp"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(StompTimeline, DoneAtTheEndWithEverythingElseCleared) {
  // 2.8 is the exact end, and the later times show that the finished pose holds however late it is
  // asked for.
  for (double t : {2.8, 3.0, 100.0}) {
    const stompPose p = stompAt(t);
    EXPECT_TRUE(p.done) << t;
    EXPECT_FALSE(p.flat);
    EXPECT_EQ(p.boot, 0);
    EXPECT_EQ(p.ground, 0);
    EXPECT_EQ(p.shake, 0);
    EXPECT_EQ(p.shade, 0);
  }
  // A tenth of a millisecond earlier is still running, which pins the end from below.
  EXPECT_FALSE(stompAt(2.7999).done);
}

TEST(StompTimeline, StartsOutOfSightAndUndarkened) {
  // A time before the start gives the same empty pose as time zero.
  for (double t : {0.0, -1.0}) {
    const stompPose p = stompAt(t);
    EXPECT_EQ(p.ground, 0) << t;
    EXPECT_EQ(p.shade, 0) << t;
    EXPECT_EQ(p.boot, 0) << t;
    EXPECT_EQ(p.shake, 0) << t;
  }
}

TEST(StompTimeline, TheSpringOvershootsAndSettles) {
  EXPECT_NEAR(riseSpring(0.55), 1.046, 0.0005);
  EXPECT_NEAR(riseSpring(0.95), 1.0004, 0.00005);
  EXPECT_EQ(riseSpring(0), 0);
  // While overshooting the ground is above 1 and the shade stays at 1.
  const stompPose p = stompAt(0.55);
  EXPECT_GT(p.ground, 1.04f);
  EXPECT_EQ(p.shade, 1);
}

TEST(StompTimeline, TheGroundLiftsBeforeItSinks) {
  EXPECT_NEAR(stompAt(2.25 + 0.25 * 0.55).ground, 1.0125, 1e-5);
  // At 2.8 the finished pose clears the ground anyway, so this stops a nanosecond short to show
  // that the sink itself reaches 0.
  EXPECT_NEAR(stompAt(2.25 + 0.55 - 1e-9).ground, 0, 1e-5);
  EXPECT_EQ(stompAt(2.0).ground, 1);
}

TEST(StompTimeline, TheBootFallsRestsAndLifts) {
  struct Case {
    double t;
    float boot;
    bool flat;
  };
  // The boot reaches 1 at 1.45 and flat switches on there, then stays on while the boot lifts back
  // to 0.
  const Case cases[] = {
      {0.9, 0, false}, {1.2, 0.25f, false}, {1.4499, 0.9998f, false}, {1.45, 1, true},
      {1.6, 1, true},  {1.85, 0.25f, true}, {2.1, 0, true},           {2.7, 0, true},
  };
  for (const Case& c : cases) {
    const stompPose p = stompAt(c.t);
    // The tolerance can't tell 1.4499 from 1.45; the exact check of flat does.
    EXPECT_NEAR(p.boot, c.boot, 1e-3) << c.t;
    EXPECT_EQ(p.flat, c.flat) << c.t;
  }
}

TEST(StompTimeline, JoltsFollowTheGroundTheBootAndTheSink) {
  // A quarter period (0.075 s) into each jolt the wobble is at its peak,
  // signed by the jolt's amplitude.
  EXPECT_LT(stompAt(0.41 + 0.075).shake, -1.0f);
  EXPECT_GT(stompAt(1.45 + 0.075).shake, 2.5f);
  EXPECT_EQ(stompAt(0.41).shake, 0);
}

TEST(StompAnim, ElapsedSeconds) {
  stompAnim a;
  a.start = DeckClock::time_point{std::chrono::seconds(10)};
  EXPECT_DOUBLE_EQ(a.elapsed(a.start + std::chrono::milliseconds(2500)), 2.5);
  // One nanosecond must survive, so elapsed can't round to a coarser unit.
  EXPECT_DOUBLE_EQ(a.elapsed(a.start + std::chrono::nanoseconds(1)), 1e-9);
}

}  // namespace
}  // namespace tarvo
