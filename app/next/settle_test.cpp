/*
 * Places the Browser's idle loop in RAM and checks the search, the rest conditions and the frame
 * counting of the settle watch. Some tests call step directly to count exact frames, while others
 * go through RunFrame or the reset service to show that the watch is driven from there. The
 * callbacks record into the rig, so a test can tell settling from giving up and see how often each
 * happened.
 */
#include "app/next/settle.hpp"

#include <gtest/gtest.h>

#include "app/machine/tape.hpp"
#include "app/next/devices_testing.hpp"

namespace tarvo {
namespace {

// HALT; LD HL,0x5C3B; BIT 5,(HL); JR back to the HALT.
constexpr u8 kLoop[] = {0x76, 0x21, 0x3B, 0x5C, 0xCB, 0x6E, 0x18, 0xF8};
constexpr u16 kLoopAt = 0x2345;

// A Next after the hand-over with RAM in the bottom 16 KB and a chain.
struct SettleRig : NextRig {
  SettleRig() {
    // Slots 0 and 1 get RAM pages, because the loop could not be written over ROM.
    reg(0x50, 16);
    reg(0x51, 17);
    // Zeros make sure that no stray copy of the loop is found.
    for (u32 a = 0; a < 0x4000; a++) m->memory.Write(u16(a), 0);
    m->next = std::make_unique<NextBootChain>();
    // With interrupts off the HALT is not left, so the program counter stays in the loop while
    // frames run.
    m->cpu.IFF1 = m->cpu.IFF2 = false;
  }
  void placeLoop() {
    for (size_t i = 0; i < sizeof kLoop; i++) m->memory.Write(u16(kLoopAt + i), kLoop[i]);
    m->cpu.PC = kLoopAt;
  }
  // The reference is valid only while the watch sits in the machine's slot; settling or giving up
  // destroys it.
  nextSettleWatch& watch() {
    auto w = std::make_unique<nextSettleWatch>(
        *m, [this](i64 at) { settledAt.push_back(at); }, [this] { gaveUp++; });
    nextSettleWatch& ref = *w;
    m->nextSettle = std::move(w);
    return ref;
  }
  std::vector<i64> settledAt;
  int gaveUp = 0;
};

TEST(IdleLoop, TheProgramCounterCountsUpToEightBytesAfterTheStart) {
  SettleRig r;
  r.placeLoop();
  ASSERT_EQ(locateBrowserIdleLoop(*r.m), kLoopAt);
  struct Case {
    int offset;
    bool at;
  };
  // The range includes both ends, so 8 still counts while 9 and -1 do not.
  for (Case c : {Case{0, true}, Case{5, true}, Case{8, true}, Case{9, false}, Case{-1, false}}) {
    r.m->cpu.PC = u16(kLoopAt + c.offset);
    EXPECT_EQ(nextAtIdlePrompt(*r.m), c.at) << c.offset;
  }
  r.m->cpu.PC = kLoopAt;
  r.m->next.reset();
  EXPECT_FALSE(nextAtIdlePrompt(*r.m));
}

TEST(IdleLoop, FoundAtTheLastStartAndNotPastIt) {
  SettleRig r;
  EXPECT_EQ(locateBrowserIdleLoop(*r.m), std::nullopt);
  for (size_t i = 0; i < 6; i++) r.m->memory.Write(u16(0x3FFA + i), kLoop[i]);
  EXPECT_EQ(locateBrowserIdleLoop(*r.m), std::nullopt);  // past the last start
  // Overlaps the copy at 0x3FFA and overwrites its first five bytes, which leaves one complete
  // loop.
  for (size_t i = 0; i < 6; i++) r.m->memory.Write(u16(0x3FF9 + i), kLoop[i]);
  EXPECT_EQ(locateBrowserIdleLoop(*r.m), 0x3FF9);
}

TEST(SettleWatch, SettlesOnTheFiftiethStillFrameAtRest) {
  SettleRig r;
  r.placeLoop();
  // Calling step alone runs no frame, so this number stands still and must reach the callback
  // unchanged.
  r.m->frameCount = 700;
  auto& w = r.watch();
  for (int i = 0; i < 49; i++) w.step();
  EXPECT_TRUE(r.settledAt.empty());
  w.step();
  EXPECT_EQ(r.settledAt, std::vector<i64>{700});
  EXPECT_EQ(r.m->nextSettle, nullptr);
  EXPECT_EQ(r.gaveUp, 0);
}

TEST(SettleWatch, APictureThatChangesStartsTheCountAgain) {
  SettleRig r;
  r.placeLoop();
  auto& w = r.watch();
  // Frames run: the reset service steps the watch at the start of each.
  for (int i = 0; i < 20; i++) r.m->RunFrame();
  // The reference was taken on frame 10 and is held until the comparison on frame 50.
  ASSERT_EQ(w.idle, 20);
  ASSERT_TRUE(w.ref.has_value());
  // Changes the attributes of all 768 cells, far more than the 2% that may differ.
  for (u16 a = 0x5800; a < 0x5B00; a++) r.m->memory.Write(a, 0x38);  // black paper turns white
  // Frames 21 to 50: the last one makes the comparison, which fails and sets the count back to 0.
  for (int i = 0; i < 30; i++) r.m->RunFrame();
  ASSERT_EQ(r.m->nextSettle.get(), &w);
  EXPECT_EQ(w.idle, 0);
  EXPECT_FALSE(w.ref.has_value());
  EXPECT_TRUE(r.settledAt.empty());
  for (int i = 0; i < 49; i++) r.m->RunFrame();
  EXPECT_TRUE(r.settledAt.empty());
  r.m->RunFrame();
  ASSERT_EQ(r.settledAt.size(), 1u);
  EXPECT_EQ(r.m->nextSettle, nullptr);
}

TEST(SettleWatch, GivesUpAfterThreeThousandFramesOnce) {
  SettleRig r;
  auto& w = r.watch();
  // The limit is passed only when the count exceeds 3,000, so the watch is still there after this
  // loop and the next step ends it.
  for (int i = 0; i < kSettleMaxFrames; i++) w.step();
  EXPECT_EQ(r.gaveUp, 0);
  ASSERT_NE(r.m->nextSettle, nullptr);
  r.m->nextReset->Service();  // the reset service steps it
  EXPECT_EQ(r.gaveUp, 1);
  EXPECT_EQ(r.m->nextSettle, nullptr);
  r.m->nextReset->Service();
  EXPECT_EQ(r.gaveUp, 1);
  EXPECT_TRUE(r.settledAt.empty());
}

TEST(SettleWatch, NotAtRestWhileSomethingIsInFlightOrBeforeTheHandOver) {
  struct Case {
    const char* name;
    std::function<void(SettleRig&)> make;
  };
  const Case kCases[] = {
      {"tape playing",
       [](SettleRig& r) {
         auto t = std::make_unique<FakeTape>();
         t->playing = true;
         r.m->tape = std::move(t);
       }},
      {"turbo frame", [](SettleRig& r) { r.m->turboActive = true; }},
      {"reset requested", [](SettleRig& r) { r.m->io.nextResetRequest = 1; }},
      {"DMA enabled", [](SettleRig& r) { r.nx.dma.enabled = true; }},
      {"configuration mode", [](SettleRig& r) { r.nx.memory.nextCfg.active = true; }},
      {"no chain", [](SettleRig& r) { r.m->next.reset(); }},
  };
  for (const Case& c : kCases) {
    SettleRig r;
    r.placeLoop();
    auto& w = r.watch();
    // Checked before the change as well, so that the change alone explains the refusal after it.
    EXPECT_TRUE(w.atRest()) << c.name;
    c.make(r);
    EXPECT_FALSE(w.atRest()) << c.name;
  }
}

TEST(SettleWatch, SearchesAtMostEveryTwentyFiveFrames) {
  SettleRig r;
  auto& w = r.watch();
  w.step();  // searched at frame 0 and not found
  // The step has already counted its frame, so frames is 1 and the next search is due at 26.
  EXPECT_EQ(w.nextScan, w.frames + 25);
  r.placeLoop();
  // The loop is in memory from here on but goes unnoticed until the search is due. Raising frames
  // by hand stands in for step.
  while (w.frames < w.nextScan) {
    EXPECT_FALSE(w.atRest()) << w.frames;
    w.frames++;
  }
  EXPECT_TRUE(w.atRest());
  EXPECT_EQ(w.idleAddr, kLoopAt);
}

TEST(SameShare, EqualPixelsOverAllPixels) {
  RGBAImage a(2, 2), b(2, 2), wide(4, 1), empty;
  // One pixel of four now differs, which gives 3/4. The wide picture also has four pixels, but its
  // bounds differ, so it scores 0.
  b.Set(1, 1, {1, 0, 0, 255});
  EXPECT_DOUBLE_EQ(sameShare(a, a), 1.0);
  EXPECT_DOUBLE_EQ(sameShare(a, b), 0.75);
  EXPECT_DOUBLE_EQ(sameShare(a, wide), 0.0);
  EXPECT_DOUBLE_EQ(sameShare(empty, empty), 0.0);
}

}  // namespace
}  // namespace tarvo
