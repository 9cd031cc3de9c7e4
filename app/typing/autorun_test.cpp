/*
 * Tests the autorun from arming to a program's output. The first tests check refusals and the
 * state that arming leaves behind, without running a frame. The others run frames: one on ROMs
 * whose screen stands still, to reach the frame limit, and one on real ROMs, reading the result
 * from the screen.
 */
#include "app/typing/autorun.hpp"

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/machine/machine_test_util.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/boot_watch.hpp"
#include "base/temp_dir_testing.hpp"

namespace tarvo {
namespace {

const std::string kRoms = std::string(TARVO_SHARED_DIR) + "/roms";

TEST(Autorun, ArmingErrors) {
  // The files each fail at a different point. In cut.tap the length bytes 0x13 0x00 are
  // little-endian 19 with a single byte after them, which gives the numbers in the expected
  // message; 70000 in bad.bas is above the 65535 limit.
  test::TempDir dir("autorun");
  (void)dir.Write("p.bas", "10 PRINT \"HI\"\n");
  (void)dir.Write("bad.bas", "10 PRINT 70000\n");
  (void)dir.Write("empty.bas", "\n\n");
  (void)dir.Write("cut.tap", std::vector<u8>{0x13, 0x00, 0x00});
  (void)dir.Write("none.tap", std::vector<u8>{});
  (void)dir.Write("header.tzx", std::vector<u8>{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
  struct Case {
    std::string file, model;
    bool deck;
    std::string want;
  } cases[] = {
      {"p.bas", "ts2068", true, "autorun is not available on model \"ts2068\""},
      {"p.bas", "next", true, "autorun is not available on model \"next\""},
      {"p.bas", "48k", false, "autorun: this machine has no tape deck"},
      {"bad.bas", "48k", true, "autorun: bad: numeric constant out of range (0-65535): 70000"},
      {"empty.bas", "128k", true, "autorun: empty: no BASIC lines: each line must begin with a line number"},
      {"cut.tap", "48k", true,
       "autorun: cut: TAP file loaded partially (0 block(s)): block at offset 0 claims 19 bytes, only 1 remain"},
      {"none.tap", "48k", true, "autorun: none: the tape is empty: it holds no blocks"},
      {"header.tzx", "128k", true, "autorun: header: the tape is empty: it holds no blocks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " on " + c.model);
    // A new machine for each case, so that a slot or tape from one cannot hide a failure in the
    // next.
    auto m = NewTarvo(kAudioBackendSilent);
    if (c.deck) InstallTape(*m);
    auto ok = AutorunFile(*m, dir.Path() + "/" + c.file, c.model);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error().Message(), c.want);
    EXPECT_EQ(m->autorun, nullptr);
    // A refused file must not have reached the player; without a deck there is no player to look
    // at.
    if (c.deck) {
      EXPECT_FALSE(tapeOf(*m)->st.Loaded);
    }
  }
  auto m = NewTarvo(kAudioBackendSilent);
  InstallTape(*m);
  auto missing = AutorunFile(*m, dir.Path() + "/none.bas", "48k");
  ASSERT_FALSE(missing);
  // Only the prefix is compared, as the rest is the text of the read error.
  EXPECT_TRUE(missing.error().Message().starts_with("autorun: ")) << missing.error().Message();
}

TEST(Autorun, ArmsTheTapeAndTheDetector) {
  auto m = NewTarvo(kAudioBackendSilent);
  TapePlayer& tape = InstallTape(*m);
  // Mode and Playing are set to what arming must change, so the checks below cannot pass on values
  // left untouched.
  tape.st.Mode = kTapeAccurate;
  tape.st.Playing = true;
  ASSERT_TRUE(AutorunBASIC(*m, "p", "20 PRINT 1\n10 STOP", "128k"));
  EXPECT_TRUE(tape.st.Loaded);
  EXPECT_EQ(tape.st.Filename, "p");
  EXPECT_EQ(tape.st.Position, 0);
  EXPECT_FALSE(tape.st.Playing);
  EXPECT_EQ(tape.st.Mode, kTapeFast);
  // A saved BASIC program is two blocks on tape, the header and then the data.
  ASSERT_EQ(tape.st.Blocks.size(), 2u);
  EXPECT_EQ(tape.st.Blocks[0].HeaderName, "p");
  auto* a = dynamic_cast<autorun*>(m->autorun.get());
  ASSERT_NE(a, nullptr);
  // The machine's start-up is watched, as the model's.
  const bootWatch* watch = watchOf(*m);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->model, "128k");
  EXPECT_TRUE(bootRainbowOf(*m, watch->model));
  // Still -1, since no frame has run and the detector has seen no change.
  EXPECT_EQ(watch->boot.readyFrame, -1);
  EXPECT_EQ(watch->boot.lastChange, -1);
  EXPECT_EQ(a->keys.hold, 10);
  EXPECT_EQ(a->keys.gap, 5);
  EXPECT_EQ(a->keys.steps.size(), 2u);  // ENTER and its release
}

TEST(Autorun, GivesUpWhenTheScreenNeverSettles) {
  RomFolder roms;  // ROMs that loop on JP 0: the screen never changes
  auto m = ModelMachine(roms, "48k");
  TapePlayer& tape = InstallTape(*m);
  ASSERT_TRUE(AutorunBASIC(*m, "p", "10 PRINT \"HI\"", "48k"));
  const auto rows = m->io.keyboard;
  testing::internal::CaptureStdout();
  // Runs exactly the 3000 frames that may pass in silence; the single frame after them is the one
  // that prints the message and empties the slot.
  for (int f = 0; f < kAutorunBootFrames && m->autorun; f++) m->RunFrame();
  const std::string early = testing::internal::GetCapturedStdout();
  EXPECT_EQ(early, "");
  ASSERT_NE(m->autorun, nullptr);
  testing::internal::CaptureStdout();
  m->RunFrame();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Autorun: 48k did not finish starting up; p was not loaded\n");
  EXPECT_EQ(m->autorun, nullptr);
  EXPECT_EQ(m->io.keyboard, rows);  // no key was typed
  // Giving up leaves the tape in the player, only never started.
  EXPECT_TRUE(tape.st.Loaded);
  EXPECT_FALSE(tape.st.Playing);
}

// Runs the machine until its autorun is over and then a while longer.
void runAutorun(Tarvo& m, int settle) {
  for (int f = 0; f < 3000 && m.autorun; f++) m.RunFrame();
  // A failed ASSERT returns from this helper alone; the calling test goes on.
  ASSERT_EQ(m.autorun, nullptr) << "the autorun is still pending";
  RunFrames(m, settle);
}

TEST(Autorun, RealROMsRunTheProgram) {
  for (const char* model : {"48k", "128k"}) {
    SCOPED_TRACE(model);
    auto made = NewHeadlessMachine(model, kRoms);
    // The skip leaves the whole test, so without ROM images the second model is not tried either.
    if (!made) GTEST_SKIP() << "no ROM images in " << kRoms << ": " << made.error().Message();
    Tarvo& m = **made;
    TapePlayer& tape = InstallTape(m);
    ASSERT_TRUE(AutorunBASIC(m, "p", "10 PRINT \"HI\"\n", model));
    ASSERT_NE(m.autorun, nullptr);
    // Stops at the boot rather than at the end of the autorun, so that the tape can be checked
    // while keys are still to be typed.
    for (int f = 0; f < 3000 && !Booted(m); f++) m.RunFrame();
    ASSERT_TRUE(Booted(m));
    // The tape starts in the frame the boot is seen.
    EXPECT_TRUE(tape.st.Playing);
    // The autorun ends with the last key, before the ROM has loaded and run the program; the 100
    // further frames give it time for that.
    runAutorun(m, 100);
    EXPECT_EQ(m.io.keyboard, (std::array<u8, 8>{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}));
    // The ROM's loader leaves its header line above the program's output.
    std::string screen;
    for (int r = 0; r < 24; r++) screen += ScreenTextRow(m, BasicROMBank(m), 0x3D00, r) + "\n";
    const std::string blank(32, ' ');
    // Rows are compared at their full 32 columns: "Program: p" is 10 characters and 22 spaces,
    // "HI" is 2 and 30. The program has one PRINT, so the row after the loader's line must be its
    // output.
    EXPECT_TRUE(screen.starts_with(blank + "\n" + "Program: p" + std::string(22, ' ') + "\n" + "HI" +
                                   std::string(30, ' ') + "\n"))
        << screen;
  }
}

}  // namespace
}  // namespace tarvo
