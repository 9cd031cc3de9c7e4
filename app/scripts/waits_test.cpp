/*
 * Runs small scripts against an emulated machine and checks how each kind of wait matches, times
 * out or refuses its words. A test loads script text, steps the scheduler tick by tick, and
 * compares the exact lines on out and err, the frame in rebase and the recorded marks. The Scripts
 * fixture tests poke screen, attribute and memory bytes to meet a condition. The BootWait and
 * WaitScreen tests start real ROM images instead, skip when those are absent, and call Tick before
 * RunFrame in a bounded loop.
 */
#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/scripts/scripts_testing.hpp"
#include "app/tape/tape.hpp"
#include "app/typing/boot_watch.hpp"
#include "pkg/tap/tap.hpp"

namespace tarvo {
namespace {

using test::Scripts;

// A row of 32 attributes; red ink is 2.
void paintAttrs(Tarvo& m, int row, int cells, u8 attr) {
  // The attribute file starts at 0x5800 with 32 bytes a row, so row 20 begins at 0x5800 + 640 =
  // 0x5A80. Cells count from column 0, and a count above 32 runs on into the next row.
  for (int c = 0; c < cells; c++) m.memory.Write(u16(0x5800 + row * 32 + c), attr);
}

// Nothing is drawn on row 21, so each wait must run to its limit. The checks sit on both sides of
// the last tick, which catches a limit that is off by one in either direction.
TEST_F(Scripts, AScreenWaitTestsItsRowOnAsManyTicksAsItsLimit) {
  struct Case {
    std::string_view words;
    int limit, tests;
  };
  // Without a timeout word the limit is 250 frames, and 2s is 100 at 50 frames a second. A limit
  // of 0 still gets one test of the row, which is why limit and tests differ in that case.
  const Case cases[] = {
      {"", 250, 250},
      {" timeout=2s", 100, 100},
      {" timeout=0", 0, 1},
      {" timeout=1", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    out.text.clear();
    err.text.clear();
    loadMarked(std::string("wait-screen 21 Program") + std::string(c.words) + "\n0 mark\n");
    marks.clear();
    // Stops one tick short of the last test: 249 ticks for the default limit, and none at all when
    // a single test is expected.
    ticks(c.tests - 1);
    EXPECT_EQ(err.text, "");
    // With one test no tick has run yet, so the wait has not begun and its flag says nothing.
    EXPECT_TRUE(s->waitScreenActive || c.tests == 1);
    ticks(1);
    // "1 frame", else "frames".
    const std::string_view unit = c.limit == 1 ? "frame" : "frames";
    EXPECT_EQ(out.text, fmt::format("script: waiting for \"Program\" on row 21 (timeout {} {})\n", c.limit, unit));
    EXPECT_EQ(err.text, fmt::format("script warning: line 1: wait-screen TIMED OUT after {} {} waiting for "
                                    "\"Program\" on row 21 (got \"\")\n",
                                    c.limit, unit));
    EXPECT_FALSE(s->waitScreenActive);
    // Frames count from 0, so the 250th test falls in frame 249 and the timeline is rebased there.
    EXPECT_EQ(s->rebase, c.tests - 1);
    ticks(1);
    const std::vector<std::pair<i64, i64>> want{{2, c.tests}};
    EXPECT_EQ(marks, want) << "the script carries on";
  }
}

// Every wait that ends, matched or timed out, rebases the timeline on the
// tick it ended in: offsets 0 and 1 after it run together in the next tick.
TEST_F(Scripts, EveryWaitEndsByRebasing) {
  // This one row serves both screen cases that match: it holds Hello and also two quote
  // characters, which is what the quoted word in the second case looks for.
  drawText(5, 3, "say \"\" Hello");
  // Exactly the five cells that count=5 asks for, so the match reports 5 cells.
  paintAttrs(*m, 0, 5, 0x02);
  m->RunFrame();
  m->memory.Write(0x8000, 0);
  struct Case {
    std::string_view barrier;
    std::string said;  // the lines on out before the actions
  };
  // Each case ends in its first tick, frame 0: five match at once and the last uses up its one
  // frame. The tape wait writes no "waiting for" line, and a time-out adds nothing to out, as its
  // warning goes to err.
  const Case cases[] = {
      {"wait-screen 5 Hello",
       "script: waiting for \"Hello\" on row 5 (timeout 250 frames)\n"
       "script: wait-screen matched \"Hello\" on row 5 at frame 0; rebasing timeline\n"},
      {"wait-screen 5 \"\"",
       "script: waiting for \"\\\"\\\"\" on row 5 (timeout 250 frames)\n"
       "script: wait-screen matched \"\\\"\\\"\" on row 5 at frame 0; rebasing timeline\n"},
      {"wait-attr all ink=red count=5",
       "script: waiting for attributes rows 0-23 [ink=red] count>=5 (timeout 250 frames)\n"
       "script: wait-attr matched rows 0-23 [ink=red] count>=5 (5 cells) at frame 0; rebasing timeline\n"},
      {"wait-mem 8000 == 0",
       "script: waiting for 8000 (0x8000) == 0 (timeout 250 frames)\n"
       "script: wait-mem matched 8000 (0x8000) == 0 (value 0) at frame 0; rebasing timeline\n"},
      {"wait-tape-done", "script: wait-tape-done satisfied at frame 0; rebasing timeline\n"},
      {"wait-screen 6 Hello timeout=1", "script: waiting for \"Hello\" on row 6 (timeout 1 frame)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barrier);
    // The loop clears out alone. The text on err is compared once, after the last case, where the
    // single time-out must be the one warning.
    out.text.clear();
    loadMarked(std::string(c.barrier) + "\n0 mark\n1 mark\n2 mark\n");
    marks.clear();
    ticks(1);
    EXPECT_EQ(out.text, c.said);
    EXPECT_EQ(s->rebase, 0);
    EXPECT_FALSE(s->scriptWaiting());
    EXPECT_TRUE(marks.empty());
    ticks(2);
    // With the timeline rebased on frame 0, offsets 0 and 1 are both due by frame 1 and run there
    // in script order, while offset 2 has to wait for frame 2.
    const std::vector<std::pair<i64, i64>> want{{2, 1}, {3, 1}, {4, 2}};
    EXPECT_EQ(marks, want);
  }
  EXPECT_EQ(err.text,
            "script warning: line 1: wait-screen TIMED OUT after 1 frame waiting for \"Hello\" on "
            "row 6 (got \"\")\n");
}

// A barrier with bad words warns and is then passed over as if it were not in the script. The
// marks around it prove that: one before it, one after it, both still timed from the script's
// start.
TEST_F(Scripts, BadWordsSkipTheBarrierWithoutRebasing) {
  struct Case {
    std::string_view barrier, warning;
  };
  // A timeout word does not count as the text to wait for, and count alone is no colour. Rows end
  // at 23, so 24 and 0-30 are refused, and so is a range that runs backwards, such as 5-3.
  const Case cases[] = {
      {"wait-screen 5 timeout=10", "wait-screen: usage: wait-screen <row> <text> [timeout=<frames>]"},
      {"wait-screen 5", "wait-screen: usage: wait-screen <row> <text> [timeout=<frames>]"},
      {"wait-screen 24 Hello", "wait-screen: row must be 0..23"},
      {"wait-screen 2 Hi timeout=x", "wait-screen: invalid timeout \"x\": invalid offset \"x\""},
      {"wait-attr all", "wait-attr: usage: wait-attr <rowspec> <colourspec> [count=N] [timeout=<frames>]"},
      {"wait-attr 0-30 red", "wait-attr: bad row range \"0-30\""},
      {"wait-attr 5-3 red", "wait-attr: bad row range \"5-3\""},
      {"wait-attr 24 red", "wait-attr: bad row \"24\""},
      {"wait-attr 3 count=2", "wait-attr: no colour spec given"},
      {"wait-attr 3 ink=red count=0", "wait-attr: invalid count \"count=0\""},
      {"wait-attr 3 ink=red timeout=q", "wait-attr: invalid timeout \"timeout=q\""},
      {"wait-mem 8000",
       "wait-mem: usage: wait-mem <symbol|addr> [type] <op> <value> [timeout=<frames>]: "
       "usage: <symbol|addr> [type] <op> <value>"},
      {"wait-mem 8000 == 1 timeout=-2", "wait-mem: invalid timeout \"-2\": negative offset \"-2\""},
      {"wait-tape-done 5", "wait-tape-done: usage: wait-tape-done [timeout=<frames>]"},
      {"wait-tape-done timeout=z", "wait-tape-done: invalid timeout \"z\": invalid offset \"z\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.barrier);
    err.text.clear();
    loadMarked(std::string("5 mark\n") + std::string(c.barrier) + "\n8 mark\n");
    marks.clear();
    // Nine ticks are frames 0 to 8, just enough to reach the second mark.
    ticks(9);
    EXPECT_EQ(err.text, fmt::format("script warning: line 2: {}\n", c.warning));
    EXPECT_EQ(s->rebase, 0);
    const std::vector<std::pair<i64, i64>> want{{1, 5}, {3, 8}};
    EXPECT_EQ(marks, want);
  }
}

TEST_F(Scripts, AnAttributeWaitCountsMatchingCells) {
  // Four red cells, one short of the count. The fifth is painted later in row 20, which shows that
  // the count is taken over the whole row range and not row by row.
  paintAttrs(*m, 2, 4, 0x02);
  m->RunFrame();
  load("wait-attr all ink=red count=5\n");
  turns(2);
  EXPECT_TRUE(s->waitAttrActive);
  paintAttrs(*m, 20, 1, 0x02);
  // Frames 0 and 1 went by with four cells, so the new cell is counted in frame 2.
  turns(2);
  EXPECT_EQ(out.text,
            "script: waiting for attributes rows 0-23 [ink=red] count>=5 (timeout 250 frames)\n"
            "script: wait-attr matched rows 0-23 [ink=red] count>=5 (5 cells) at frame 2; rebasing timeline\n");
  // The first of two count or timeout words holds; the best count shows on
  // a time-out.
  out.text.clear();
  // Blackens one of the four red cells and leaves three. If the later count=3 held, the wait would
  // match at once; the time-out with best 3/5 shows that count=5 did. The colour is echoed as
  // typed, RED, though it matches as red does.
  paintAttrs(*m, 2, 1, 0x00);
  m->RunFrame();
  load("wait-attr 2-2 ink=RED count=5 count=3 timeout=2 timeout=9\n");
  ticks(2);
  EXPECT_EQ(out.text, "script: waiting for attributes rows 2-2 [ink=RED] count>=5 (timeout 2 frames)\n");
  EXPECT_EQ(err.text,
            "script warning: line 1: wait-attr TIMED OUT after 2 frames waiting for rows 2-2 [ink=RED] "
            "count>=5 (best 3/5 cells)\n");
}

TEST_F(Scripts, AMemoryWaitHoldsChangesAndItsLimit) {
  // Written before the script loads, so 7 is the value that the wait starts from and compares
  // with.
  m->memory.Write(0x8000, 7);
  load("wait-mem 8000 changes\n");
  turns(3);
  EXPECT_TRUE(s->waitMemActive) << "the reading at the start is the one compared";
  m->memory.Write(0x8000, 9);
  turns(1);
  EXPECT_EQ(out.text,
            "script: waiting for 8000 (0x8000) changes (timeout 250 frames)\n"
            "script: wait-mem matched 8000 (0x8000) changes (value 9) at frame 3; rebasing timeline\n");

  out.text.clear();
  // Low byte first: 0x012C is 300. As > is strict, 300 > 300 stays false and the wait runs to its
  // limit of 5s, or 250 frames.
  m->memory.Write(0x8000, 0x2C);
  m->memory.Write(0x8001, 0x01);  // 300
  load("wait-mem 8000 u16 > 300 timeout=5s\n");
  ticks(249);
  EXPECT_TRUE(s->waitMemActive);
  EXPECT_EQ(err.text, "");
  ticks(1);
  EXPECT_FALSE(s->waitMemActive);
  EXPECT_EQ(out.text, "script: waiting for 8000 (0x8000) > 300 (timeout 250 frames)\n");
  EXPECT_EQ(err.text,
            "script warning: line 1: wait-mem TIMED OUT after 250 frames waiting for 8000 (0x8000) "
            "> 300 (value 300)\n");
}

// Takes the wait through no tape, a loaded but stopped tape, a playing tape that outlasts the
// limit, and one stopped during the wait. It is satisfied whenever nothing is playing, not when a
// tape has reached its end.
TEST_F(Scripts, ATapeDoneWaitLastsWhileTheTapePlays) {
  load("wait-tape-done\n");
  ticks(1);
  EXPECT_EQ(out.text, "script: wait-tape-done satisfied at frame 0; rebasing timeline\n") << "no tape";

  TapePlayer& tape = InstallTape(*m);
  ASSERT_TRUE(tape.loadTAP(tap::dataBlock(std::vector<u8>(4000, 0x55))));
  tape.st.Loaded = true;
  out.text.clear();
  load("wait-tape-done\n");
  ticks(1);
  EXPECT_EQ(out.text, "script: wait-tape-done satisfied at frame 0; rebasing timeline\n") << "a stopped tape";

  tape.Play();
  out.text.clear();
  // A stray word after a valid timeout is accepted here, whereas a lone word that is no timeout
  // gets the usage warning.
  load("wait-tape-done timeout=3 ignored\n");
  ticks(2);
  EXPECT_TRUE(s->waitTapeDoneActive);
  EXPECT_FALSE(s->scriptWaiting()) << "a tape-done wait leaves turbo loading on";
  ticks(1);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(err.text, "script warning: line 1: wait-tape-done TIMED OUT after 3 frames\n");

  err.text.clear();
  load("wait-tape-done\n");
  // Five ticks pass as frames 0 to 4 with the tape playing, so the stop is first seen in frame 5.
  ticks(5);
  tape.Stop();
  ticks(1);
  EXPECT_EQ(out.text, "script: wait-tape-done satisfied at frame 5; rebasing timeline\n");
}

// The type action is taken in frame 0 and announced, but its keys stay queued while the machine
// has not booted. The wait-boot after it is held by the same missing start-up.
TEST_F(Scripts, TypingWaitsForTheBootAtTheHead) {
  // The made-up ROM never shows a booted screen.
  load("0 type LOAD\nwait-boot\n");
  ticks(1);
  ASSERT_TRUE(s->keys);
  // The key matrix as the first tick left it. Finding it unchanged after 200 turns shows that no
  // key was pressed.
  const auto keyboard = m->io.keyboard;
  turns(200);
  EXPECT_TRUE(s->keys) << "the queue has not moved on";
  EXPECT_EQ(m->io.keyboard, keyboard);
  EXPECT_TRUE(s->scriptWaiting());
  EXPECT_EQ(out.text, "script: frame 0 -> type \"LOAD\"\nscript: waiting for boot (model=48k)\n");
  // The frame count runs on while keys and script are held: 1 tick and 200 turns.
  EXPECT_EQ(s->frame, 201);
}

// A script begun on a 48K whose machine then became a 128K (a model switch
// restarts it and watches its start-up as the new model's): the wait names
// the model it waits for and ends once the 128K's menu has come.
TEST(BootWait, AfterAModelSwitchTheWaitIsTheNewModels) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  auto made = NewHeadlessMachine("128k", roms);
  if (!made) GTEST_SKIP() << "no ROM images in " << roms;
  Tarvo& m = **made;
  m.Reset();
  (void)WatchBootAnew(m, "128k");
  test::TempDir dir("boot");
  test::StringWriter out, err;
  auto script = parseScript("wait-boot\n0 shot\n", "s.kov");
  ASSERT_TRUE(script);
  // The scheduler is told 48k although the machine is a 128K, so the model named in the output can
  // come only from the machine's boot watch.
  auto s = NewScheduler(std::move(*script), dir.Path(), "tarvo", "48k");
  s->out = &out;
  s->err = &err;
  // The wait and the shot are one action each, so next reaches 2 when both are done. The bound of
  // 1000 ends the loop if the boot is never seen.
  for (int i = 0; i < 1000 && s->next < 2; i++) {
    s->Tick(m);
    m.RunFrame();
  }
  ASSERT_EQ(s->next, 2u) << out.text;
  EXPECT_TRUE(out.text.starts_with("script: waiting for boot (model=128k)\nscript: boot ready at frame ")) << out.text;
  EXPECT_TRUE(Booted(m));
}

TEST(BootWait, The48KROMBootsAndTheShotRunsInTheSameTick) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  auto made = NewHeadlessMachine("48k", roms);
  if (!made) GTEST_SKIP() << "no ROM images in " << roms;
  Tarvo& m = **made;
  test::TempDir dir("boot");
  test::StringWriter out, err;
  auto script = parseScript("wait-boot\n0 shot\n", "s.kov");
  ASSERT_TRUE(script);
  auto s = NewScheduler(std::move(*script), dir.Path(), "tarvo", "48k");
  s->out = &out;
  s->err = &err;
  for (int i = 0; i < 1000 && s->next < 2; i++) {
    s->Tick(m);
    m.RunFrame();
  }
  ASSERT_EQ(s->next, 2u) << out.text;
  // The frame count already stands one past the last tick, so this is the frame in which the shot
  // ran. It equals rebase: after a boot wait an offset of 0 runs in the same tick, not one later
  // as after a screen wait.
  const i64 at = s->frame - 1;
  EXPECT_GT(at, 20);
  EXPECT_EQ(s->rebase, at);
  EXPECT_FALSE(s->scriptWaiting());
  const std::string shot = dir.Path() + fmt::format("/tarvo-frame{:06d}.png", at);
  const std::string head =
      "script: waiting for boot (model=48k)\nscript: boot ready at frame " + std::to_string(at) + " (settled ~";
  ASSERT_TRUE(out.text.starts_with(head)) << out.text;
  const std::string rest = out.text.substr(head.size());
  EXPECT_TRUE(rest.ends_with("); rebasing timeline\nscript: frame " + std::to_string(at) + " -> " + shot + "\n"))
      << out.text;
  // Reads the digits that follow "settled ~" and stops at the bracket. The screen must have
  // settled before the frame that reports it ready.
  const i64 settled = std::stoll(rest);
  EXPECT_GT(settled, 0);
  EXPECT_LT(settled, at);
  EXPECT_EQ(err.text, "");
}

// Every wait-boot reads the machine's one boot watch: a wait that begins
// after the start-up was seen ends at once, and after the script's reset it
// waits for the start-up that follows (the 48K's takes some 100 frames).
TEST(BootWait, ALaterWaitEndsAtOnceUnlessTheMachineWasReset) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!NewHeadlessMachine("48k", roms)) GTEST_SKIP() << "no ROM images in " << roms;
  // The between text is put into the script as a line of its own between the two waits. With
  // nothing there the second wait ends exactly one frame after the first; the range for a reset
  // leaves room around the start-up time.
  const struct {
    const char* between;
    i64 least, most;  // frames from the first wait's end to the second's
  } cases[] = {{"", 1, 1}, {"0 reset\n", 60, 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.between);
    auto made = NewHeadlessMachine("48k", roms);
    ASSERT_TRUE(made);
    Tarvo& m = **made;
    test::StringWriter out, err;
    auto script = parseScript(std::string("wait-boot\n") + c.between + "wait-boot\n0 quit\n", "s.kov");
    ASSERT_TRUE(script);
    auto s = NewScheduler(std::move(*script), ".", "tarvo", "48k");
    s->out = &out;
    s->err = &err;
    for (int i = 0; i < 1000 && !s->quit; i++) {
      s->Tick(m);
      m.RunFrame();
    }
    ASSERT_TRUE(s->quit) << out.text;
    std::vector<i64> ends;
    // Collects the frame number of each "boot ready" line. The searched phrase is 20 characters
    // long, so at + 20 is the first digit.
    for (std::size_t at = out.text.find("boot ready at frame "); at != std::string::npos;
         at = out.text.find("boot ready at frame ", at + 1))
      ends.push_back(std::stoll(out.text.substr(at + 20)));
    ASSERT_EQ(ends.size(), 2u) << out.text;
    EXPECT_GE(ends[1] - ends[0], c.least) << out.text;
    EXPECT_LE(ends[1] - ends[0], c.most) << out.text;
    EXPECT_EQ(err.text, "");
  }
}

// A script on every model at its editor types a command whose report,
// "0 OK, 0:1", the screen reader finds. The 128K class's editors run in a
// ROM of their own, with no character set, and print through the BASIC ROM
// at CHARS; a program may point CHARS at a font of its own in RAM.
TEST(WaitScreen, EveryModelsReportReadsAsText) {
  const std::string roms = std::string(TARVO_SHARED_DIR) + "/roms";
  if (!NewHeadlessMachine("48k", roms)) GTEST_SKIP() << "no ROM images in " << roms;
  // The menu's second line is its BASIC; "p" is PRINT in the 48K's K mode.
  const std::string menu = "wait-boot\n0 key down\n1s key enter\n4s type print 1\n201f key enter\n";
  const std::string keyword = "wait-boot\n1s type p1\n51f key enter\n";
  const std::string end = "wait-screen 23 \"0 OK, 0:1\" timeout=5s\n0 dump-screen\n";
  struct Case {
    const char* model;
    std::string script;
    bool ownFont = false;
  };
  const Case cases[] = {
      {"48k", keyword},       {"128k", menu},          {"plus2", menu},       {"plus2a", menu},
      {"plus3", menu},        {"spanish48k", keyword}, {"spanish128k", menu}, {"spanishplus2", menu},
      {"spanishplus3", menu}, {"ts2068", keyword},     {"next", menu},        {"48k", keyword, true},
      {"128k", menu, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.ownFont ? " with a font of its own" : ""));
    auto made = NewHeadlessMachine(c.model, roms);
    ASSERT_TRUE(made) << made.error().Message();
    Tarvo& m = **made;
    test::TempDir dir("screen");
    test::StringWriter out, err;
    auto script = parseScript(c.script + end, "s.kov");
    ASSERT_TRUE(script) << script.error().Message();
    // Counted before the script is moved into the scheduler, after which it can no longer be
    // asked.
    const std::size_t actions = script->Actions.size();
    auto s = NewScheduler(std::move(*script), dir.Path(), "tarvo", c.model);
    s->out = &out;
    s->err = &err;
    bool fontSet = false;
    for (int i = 0; i < 3000 && s->next < actions; i++) {
      // The font must be in place before the Tick that starts the typing, and only once the menu
      // has led to the editor, hence the look at the next action's verb.
      if (c.ownFont && !fontSet && s->script.Actions[s->next].Verb == "type") {
        // At the editor: the BASIC ROM's set at 0xA000, each glyph a pixel
        // to the right, and CHARS 256 below it.
        const MemoryPage16k& rom = m.memory.rom[std::size_t(BasicROMBank(m))];
        // Copies 96 glyphs of 8 bytes. The shift makes their patterns differ from the ROM's, so
        // text can be read back only through the set that CHARS points to.
        for (u16 a = 0; a < 96 * 8; a++) m.memory.Write(u16(0xA000 + a), u8(rom[0x3D00 + a] >> 1));
        // CHARS becomes 0x9F00, low byte first. A glyph is found at CHARS + 8 * code, so the
        // space, code 32, lands on 0x9F00 + 0x100 = 0xA000.
        m.memory.Write(0x5C36, 0x00);
        m.memory.Write(0x5C37, 0x9F);
        fontSet = true;
      }
      s->Tick(m);
      m.RunFrame();
    }
    EXPECT_EQ(err.text, "");
    EXPECT_NE(out.text.find("script: wait-screen matched \"0 OK, 0:1\" on row 23"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("screen[23]: \"0 OK, 0:1\"\n"), std::string::npos) << out.text;
  }
}

}  // namespace
}  // namespace tarvo
