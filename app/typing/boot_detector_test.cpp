#include "app/typing/boot_detector.hpp"

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"

namespace tarvo {
namespace {

const std::string kBootRoms = std::string(TARVO_SHARED_DIR) + "/roms";

// Ink in the bottom character rows, so that a still screen may be ready.
void inkAtBottom(Tarvo& m) { m.screen.bitmap[0x1000 + 7 * 256 + 7 * 32 + 3] = 0x18; }

TEST(BootDetector, ReadyOnTheFifteenthStillUpdateWithInkAtTheBottom) {
  auto m = NewTarvo(kAudioBackendSilent);
  BootDetector d;
  d.Update(*m);  // the first update only takes the hash
  m->screen.bitmap[100] = 0xFF;
  inkAtBottom(*m);
  d.Update(*m);  // the change: update 2
  EXPECT_EQ(d.lastChange, 2);
  for (int i = 1; i <= 14; i++) {
    d.Update(*m);
    EXPECT_FALSE(d.ready) << "still update " << i;
  }
  d.Update(*m);
  EXPECT_TRUE(d.ready);
  EXPECT_EQ(d.readyFrame, 2);
  // Once ready it stays ready, whatever the screen does.
  m->screen.bitmap.fill(0);
  d.Update(*m);
  EXPECT_TRUE(d.ready);
  EXPECT_EQ(d.readyFrame, 2);
}

TEST(BootDetector, NeverReady) {
  struct Case {
    const char* name;
    bool ink;         // ink in the bottom rows
    bool changeOnce;  // one change at the start
    bool changeEveryUpdate;
    bool flash;  // FLASH cells, the phase flipping every update
  } cases[] = {
      {"a screen that never changes", true, false, false, false},
      {"a still screen without ink at the bottom", false, true, false, false},
      {"a screen changing every update", true, true, true, false},
      {"FLASH alone changes no byte", true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = NewTarvo(kAudioBackendSilent);
    if (c.ink) inkAtBottom(*m);
    if (c.flash) m->screen.attributes.fill(0x80 | 0x38);
    BootDetector d;
    d.Update(*m);
    if (c.changeOnce) m->screen.attributes[5] = 0x07;
    for (int i = 0; i < 200; i++) {
      if (c.changeEveryUpdate) m->screen.bitmap[0] = u8(i);
      if (c.flash) m->screen.flashTickTock = !m->screen.flashTickTock;
      d.Update(*m);
    }
    EXPECT_FALSE(d.ready);
  }
}

TEST(BootDetector, RainbowWaitsForTheStripe) {
  auto m = NewTarvo(kAudioBackendSilent);
  inkAtBottom(*m);
  BootDetector d{.expectRainbow = true};
  d.Update(*m);
  m->screen.bitmap[0] = 1;
  for (int i = 0; i < 40; i++) d.Update(*m);
  EXPECT_FALSE(d.ready);
  // The stripe shows: a change, then 15 still updates.
  for (int c = 0; c < 4; c++) m->screen.attributes[std::size_t(20 * 32 + 28 + c)] = u8(0x40 | (2 + c));
  d.Update(*m);  // the change
  for (int i = 0; i < 14; i++) d.Update(*m);
  EXPECT_FALSE(d.ready);
  d.Update(*m);
  EXPECT_TRUE(d.ready);
  EXPECT_TRUE(d.seenRainbow);
}

// A reset keeps the screen memory: the stripe of the menu before is on the
// screen as a new detector starts. It counts only once it has gone; the
// start-up's still copyright screen in between is no boot.
TEST(BootDetector, AStripeLeftFromBeforeDoesNotCount) {
  auto m = NewTarvo(kAudioBackendSilent);
  const auto stripe = [&m] {
    for (int c = 0; c < 4; c++) m->screen.attributes[std::size_t(20 * 32 + 28 + c)] = u8(0x40 | (2 + c));
  };
  stripe();
  inkAtBottom(*m);
  BootDetector d{.expectRainbow = true};
  d.Update(*m);
  // The old picture stands a while, then the start-up clears the screen
  // and shows its copyright line, which stands still.
  for (int i = 0; i < 5; i++) d.Update(*m);
  m->screen.attributes.fill(0x38);
  for (int i = 0; i < 40; i++) d.Update(*m);
  EXPECT_FALSE(d.ready) << "ready on the copyright screen";
  EXPECT_FALSE(d.seenRainbow);
  // The new menu's stripe.
  stripe();
  for (int i = 0; i < 16; i++) d.Update(*m);
  EXPECT_TRUE(d.ready);
}

TEST(RainbowBand, Cells) {
  constexpr u8 B = 0x40;
  struct Case {
    const char* name;
    std::vector<u8> cells;
    bool want;
  } cases[] = {
      {"red, yellow, green, cyan BRIGHT on black", {B | 2, B | 6, B | 4, B | 5}, true},
      {"the same without BRIGHT", {2, 6, 4, 5}, false},
      {"three colours only", {B | 2, B | 6, B | 4, B | 4}, false},
      {"white and black add no colour", {B | 2, B | 6, B | 4, B | 7, B | 0x38, B | 0}, false},
      {"paper counts too", {B | (2 << 3), B | (6 << 3), B | (4 << 3), B | (5 << 3)}, true},
      {"a run of three BRIGHT cells", {B | 2, B | 6, B | 4, 0, B | 5}, false},
      {"four colours in two runs of two", {B | 2, B | 6, 0, B | 4, B | 5}, false},
  };
  for (const Case& c : cases) {
    auto m = NewTarvo(kAudioBackendSilent);
    for (std::size_t i = 0; i < c.cells.size(); i++) m->screen.attributes[23 * 32 + 10 + i] = c.cells[i];
    EXPECT_EQ(hasRainbowBand(*m), c.want) << c.name;
  }
}

TEST(BottomRows, OnlyPixelRows176To191Count) {
  for (int y : {175, 176, 183, 191}) {
    auto m = NewTarvo(kAudioBackendSilent);
    m->screen.bitmap[std::size_t(screenBitmapOffset(y, 31))] = 1;
    EXPECT_EQ(bottomRowsHaveText(*m), y >= 176) << "row " << y;
  }
}

TEST(BootDetector, RealROMBoots) {
  struct Case {
    const char* model;
    bool rainbow;  // the detector waits for the stripe
    bool ready;
  } cases[] = {
      {"48k", false, true},
      {"128k", true, true},
      // The 48K's screen shows no stripe: a detector that waits for one never fires.
      {"48k", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.model << (c.rainbow ? " waiting for the stripe" : ""));
    auto made = NewHeadlessMachine(c.model, kBootRoms);
    if (!made) GTEST_SKIP() << "no ROM images in " << kBootRoms << ": " << made.error().Message();
    Tarvo& m = **made;
    BootDetector d{.expectRainbow = c.rainbow};
    u64 lastHash = screenHash(m.screen);
    i64 changedAt = -1;
    bool rainbowSeen = false;
    for (int f = 0; f < 400 && !d.ready; f++) {
      d.Update(m);
      const u64 h = screenHash(m.screen);
      if (f > 0 && h != lastHash) changedAt = d.frame;
      lastHash = h;
      rainbowSeen = rainbowSeen || hasRainbowBand(m);
      if (!d.ready) m.RunFrame();
    }
    EXPECT_EQ(rainbowSeen, std::string(c.model) == "128k");
    ASSERT_EQ(d.ready, c.ready);
    if (!c.ready) continue;
    EXPECT_EQ(d.readyFrame, changedAt);
    EXPECT_EQ(d.frame, changedAt + 15);
    EXPECT_TRUE(bottomRowsHaveText(m));
  }
}

TEST(BootBaselines, RainbowByModel) {
  for (const char* model : {"128k", "plus2", "plus2a", "plus3"}) EXPECT_TRUE(bootRainbow(model)) << model;
  for (const char* model : {"48k", "spanish48k", "spanish128k", "ts2068", "next", "nonsense"})
    EXPECT_FALSE(bootRainbow(model)) << model;
}

}  // namespace
}  // namespace tarvo
