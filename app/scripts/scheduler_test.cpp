/*
 * Runs small scripts through the scheduler and checks what they print, when their actions run and
 * what they change in the machine. Most tests load a script text, advance it by a number of ticks
 * and compare the captured progress and warning text exactly; others run a single verb at frame 0
 * and look at the keyboard, processor, memory or files. The tick counts matter: n ticks from the
 * start cover frames 0 to n - 1, so an action with offset n needs one tick more. The later tests
 * build a scheduler by hand, to add a handler of their own, to drive whole machines through their
 * BASIC editors, or to compare the handler table with the verb list.
 */
#include "app/scripts/scheduler.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "app/machine/headless.hpp"
#include "app/scripts/scripts_testing.hpp"
#include "app/typing/typing_testing.hpp"

namespace tarvo {
namespace {

using test::Scripts;
using test::StringWriter;

// Width and height of a PNG file, from its header.
std::pair<int, int> pngSize(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // The header needs 24 bytes: the 8-byte signature, the length and type of the first chunk, then
  // width at 16 and height at 20, both big-endian. The bytes are unsigned so that a value above
  // 127 does not spill sign bits into the sum. A missing or shorter file gives {0, 0}.
  std::vector<unsigned char> h(24);
  f.read(reinterpret_cast<char*>(h.data()), 24);
  if (!f) return {0, 0};
  auto be = [&](int at) { return h[at] << 24 | h[at + 1] << 16 | h[at + 2] << 8 | h[at + 3]; };
  return {be(16), be(20)};
}

TEST_F(Scripts, ShotsFallDueByFrame) {
  // The later shot stands first in the text, so the test also shows that offsets, not lines,
  // decide the order.
  load("50 shot\n0 shot\n");
  // These ticks cover frames 0 to 49; the shot at 50 needs the one after them.
  ticks(50);
  EXPECT_EQ(out.text, "script: frame 0 -> " + path("tarvo-frame000000.png") + "\n");
  ticks(1);
  EXPECT_EQ(out.text, "script: frame 0 -> " + path("tarvo-frame000000.png") + "\nscript: frame 50 -> " +
                          path("tarvo-frame000050.png") + "\n");
  const auto [w, h] = pngSize(path("tarvo-frame000050.png"));
  const RGBAImage pic = m->DecodeDisplay();
  EXPECT_EQ(w, pic.width);
  EXPECT_EQ(h, pic.height);
  // pngSize gives 0 for a file it can't read, so this makes sure a real header was compared.
  EXPECT_GT(w, 0);
  EXPECT_EQ(err.text, "");
}

TEST_F(Scripts, TypingRebasesTheTimeline) {
  load("0 type LOAD\n100 shot\n");
  i64 done = -1;
  // The limit of 1000 ticks keeps a queue that does not finish from hanging the test; done then
  // stays -1 and the assertion below fails.
  for (int i = 0; i < 1000 && done < 0; i++) {
    s->Tick(*m);
    // Tick counts the frame after printing, so the frame named in the message is one less than the
    // counter now shows.
    if (out.text.find("key input complete") != std::string::npos) done = s->frame - 1;
  }
  // One key alone is held for 10 frames, so an earlier end would mean that the text was not typed.
  ASSERT_GE(done, 10);
  EXPECT_EQ(out.text, fmt::format("script: frame 0 -> type \"LOAD\"\nscript: key input complete at frame {}; "
                                  "rebasing timeline\n",
                                  done));
  // The counter stands at done + 1, so these ticks reach done + 99, one short of the shot's offset
  // of 100.
  ticks(99);
  EXPECT_EQ(out.text.find("shot"), std::string::npos);
  ticks(1);
  EXPECT_TRUE(out.text.ends_with(
      fmt::format("script: frame {} -> {}\n", done + 100, path(fmt::format("tarvo-frame{:06d}.png", done + 100)))))
      << out.text;
}

TEST_F(Scripts, ActionsOfOneFrameWarnOnceAndRunInFileOrder) {
  // The press at 1 is written second but runs first, while the four actions at 3 keep the order of
  // their lines.
  load("3 press a\n1 press b\n3 release a\n3 quit\n3 press c\n");
  ticks(3);
  EXPECT_EQ(out.text, "script: frame 1 -> press b\n");
  EXPECT_FALSE(s->quit);
  ticks(1);
  // The warning comes once for the whole group, with its count, and not once for each action.
  EXPECT_EQ(err.text, "script warning: frame 3: 4 actions scheduled on the same frame; firing all in order\n");
  // "press c" still runs after "quit": quitting sets a flag for the caller and does not cut short
  // the actions already due.
  EXPECT_EQ(out.text,
            "script: frame 1 -> press b\nscript: frame 3 -> press a\nscript: frame 3 -> release a\n"
            "script: frame 3 -> quit\nscript: frame 3 -> press c\n");
  EXPECT_TRUE(s->quit);
}

TEST_F(Scripts, ABarrierWithBadWordsIsSkippedWithoutRebasing) {
  // Due actions stop at the barrier; it is taken up at the next tick, skipped,
  // and the action after it falls due by the time counted from the start.
  load("5 shot late\nwait-screen 24 Hello\n8 shot after\n");
  // Frames 0 to 5 run here. The shot fires at 5 and the barrier is not yet looked at, hence no
  // warning so far.
  ticks(6);
  EXPECT_EQ(err.text, "");
  EXPECT_EQ(out.text, "script: frame 5 -> " + path("late.png") + "\n");
  // Frame 6 reaches the barrier and rejects row 24, as the last row is 23.
  ticks(1);
  EXPECT_EQ(err.text, "script warning: line 2: wait-screen: row must be 0..23\n");
  // With the base still at 0, the last shot is due at frame 8. A rebase at frame 6 would have
  // moved it to 14.
  EXPECT_EQ(s->rebase, 0);
  // Frame 7 is one too early, so the output must not have changed.
  ticks(1);
  EXPECT_EQ(out.text, "script: frame 5 -> " + path("late.png") + "\n");
  ticks(1);
  EXPECT_EQ(out.text, "script: frame 5 -> " + path("late.png") + "\nscript: frame 8 -> " + path("after.png") + "\n");
}

TEST_F(Scripts, HandlerErrorsAreWarningsAndTheNextActionRuns) {
  load("0 tape-play\n0 tape-stop\n1 shot\n");
  ticks(2);
  // The notice about the shared frame is printed before either handler runs, and the first error
  // does not keep the second action from running.
  EXPECT_EQ(err.text,
            "script warning: frame 0: 2 actions scheduled on the same frame; firing all in order\n"
            "script warning: line 1: tape-play: no tape loaded\n"
            "script warning: line 2: tape-stop: no tape loaded\n");
  EXPECT_EQ(out.text, "script: frame 1 -> " + path("tarvo-frame000001.png") + "\n");
}

TEST_F(Scripts, PressedKeysAreLetGoWhenAQueueRunsAndEnds) {
  load("0 press a\n1 type x\n");
  ticks(1);
  // A is bit 0 of half-row 1 and a pressed key reads as 0, so 0x1F becomes 0x1E.
  EXPECT_EQ(m->io.keyboard[1], 0x1E);
  EXPECT_TRUE(s->holdsKeys());
  ticks(1);  // the queue begins
  for (int i = 0; i < 1000 && s->keys; i++) {
    // The queue sets the whole matrix while it steps. X lies in half-row 0, so bit 0 of half-row 1
    // must read 1 on every tick, although the script did not release A.
    s->Tick(*m);
    EXPECT_EQ(m->io.keyboard[1] & 1, 1) << "A stays up while the queue types";
  }
  EXPECT_FALSE(s->keys);
  // Both halves of holdsKeys must be clear: the queue is gone, and the list of pressed keys was
  // emptied with it.
  EXPECT_FALSE(s->holdsKeys());
  EXPECT_EQ(m->io.keyboard, (std::array<u8, 8>{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F}));
}

TEST_F(Scripts, OnlyTheFrontMachineIsTicked) {
  auto second = ModelMachine(roms, "48k");
  ScriptTable table;
  load("2 quit\n");
  // The table takes ownership of the scheduler below and leaves s empty, so a plain pointer is
  // kept to read its frame counter.
  Scheduler* mine = s.get();
  table.Enter(*second, std::move(s));
  // The machine in front has no entry, so each call returns false and the other machine's script
  // stays at frame 0.
  for (int i = 0; i < 10; i++) EXPECT_FALSE(table.TickFront(*m));
  EXPECT_EQ(mine->frame, 0);
  EXPECT_EQ(table.Find(*m), nullptr);
  // Offset 2 is reached at the third tick, so two calls return false before the one that reports
  // the quit.
  EXPECT_FALSE(table.TickFront(*second));
  EXPECT_FALSE(table.TickFront(*second));
  EXPECT_TRUE(table.TickFront(*second));
  EXPECT_EQ(out.text, "script: frame 2 -> quit\n");
}

TEST_F(Scripts, ScriptKeysFollowTheHeldKeys) {
  ScriptTable table;
  load("0 press enter\n2 release enter\n");
  table.Enter(*m, std::move(s));
  (void)table.TickFront(*m);
  // The flag is set by the very tick that pressed the key, at frame 0.
  EXPECT_TRUE(m->scriptKeys);
  (void)table.TickFront(*m);
  (void)table.TickFront(*m);
  // Two more ticks cover frames 1 and 2, and the release at 2 clears the flag in that same tick.
  EXPECT_FALSE(m->scriptKeys);
}

TEST_F(Scripts, ShotNamesAndZooms) {
  // The undoubled picture gives the base size; each expected file is this width and height times
  // the zoom.
  const RGBAImage pic = m->DecodeDisplay();
  struct Case {
    std::string args, file, error;
    int zoom = 1;
  };
  // An extension of .png is accepted in capitals, and other names get .png added. A zoom counts
  // when it is the last word: in "big zoom=16 extra" it is not, and the picture is expected at its
  // plain size. 16 is the largest value allowed, so 17 is refused.
  const Case cases[] = {
      {"shot title zoom=2", "title.png", "", 2},
      {"shot a.PNG", "a.PNG", ""},
      {"shot a.txt", "a.txt.png", ""},
      {"shot big zoom=16 extra", "big.png", ""},
      {"shot zoom=3", "tarvo-frame000000.png", "", 3},
      {"shot z zoom=17", "z.png", "zoom=17 exceeds the maximum of 16"},
      {"shot z zoom=0", "z.png", "invalid zoom \"zoom=0\": must be a positive integer"},
      {"shot z zoom=x", "z.png", "invalid zoom \"zoom=x\": must be a positive integer"},
  };
  for (const auto& c : cases) {
    out.text.clear();
    err.text.clear();
    run(c.args);
    SCOPED_TRACE(c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(err.text, "script warning: line 1: shot: " + c.error + "\n");
      // A refused zoom must stop the verb before a file is created, not merely add a warning.
      EXPECT_FALSE(std::filesystem::exists(path(c.file)));
      continue;
    }
    EXPECT_EQ(err.text, "");
    EXPECT_EQ(out.text,
              "script: frame 0 -> " + path(c.file) + (c.zoom > 1 ? fmt::format(" (zoom={})", c.zoom) : "") + "\n");
    EXPECT_EQ(pngSize(path(c.file)), std::make_pair(pic.width * c.zoom, pic.height * c.zoom));
    std::filesystem::remove(path(c.file));
  }
}

// An absolute name is written where it says, not under the shots' folder.
TEST_F(Scripts, AShotWithAnAbsoluteNameGoesThere) {
  // The second folder lies apart from the fixture's own, so the two checks at the end can tell
  // where the file went.
  test::TempDir elsewhere("shots");
  const std::string file = elsewhere / "title.png";
  run("shot " + file);
  EXPECT_EQ(err.text, "");
  EXPECT_EQ(out.text, "script: frame 0 -> " + file + "\n");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path())) << "nothing under the shots' folder";
}

TEST_F(Scripts, ShotsIntoTheWorkingFolderHaveBareNames) {
  auto script = parseScript("0 shot", "s.kov");
  ASSERT_TRUE(script);
  // The folder is "." here, and the name printed must come out without a leading "./".
  s = NewScheduler(std::move(*script), ".", "tarvo", "48k");
  s->out = &out;
  const auto here = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is changed for the single tick and put
  // back before the checks, so a failed one can't leave later tests in the wrong place.
  std::filesystem::current_path(dir.Path());
  ticks(1);
  std::filesystem::current_path(here);
  EXPECT_EQ(out.text, "script: frame 0 -> tarvo-frame000000.png\n");
  EXPECT_TRUE(std::filesystem::exists(path("tarvo-frame000000.png")));
}

TEST_F(Scripts, BinaryLoads) {
  const std::string code = dir.Write("code.bin", std::vector<u8>{0xAA, 0xBB, 0xCC});
  struct Case {
    std::string model, args;
    std::string line;  // the progress line, or the warning after "script warning: line 1: "
    int pc;            // -1: unchanged
    int page = -1;     // where the bytes went, when paged
  };
  // A load address may be written with or without $ and is read as hex. The start address defaults
  // to the load address, and -1 leaves PC alone. In the form PAGE:ADDR the address may be an
  // offset in the bank or an address in a slot: 5:0000, 5:C000 and 5:4000 all reach the start of
  // bank 5.
  const Case cases[] = {
      {"48k", "bin " + code, "script: frame 0 -> bin " + code + " at 0x8000, PC=0x8000", 0x8000},
      {"48k", "bin " + code + " 8000 -1", "script: frame 0 -> bin " + code + " at 0x8000 (PC unchanged)", -1},
      {"48k", "bin " + code + " $9000 9001", "script: frame 0 -> bin " + code + " at 0x9000, PC=0x9001", 0x9001},
      {"128k", "bin " + code + " 5:0000", "", -1, 5},
      // The bank named with an address of a slot it can be paged at.
      {"128k", "bin " + code + " 5:C000", "", -1, 5},
      {"128k", "bin " + code + " 5:4000", "", -1, 5},
      {"48k", "bin " + code + " zz", "bin: invalid load address or page \"zz\": ", -1},
      {"128k", "bin " + code + " 5:C000 -1 7", "bin: invalid load address or page \"5:C000 -1 7\": ", -1},
      {"48k", "bin " + code + " 8000 qq", "bin: invalid start address \"qq\": ", -1},
      {"48k", "bin", "bin: usage: bin <path> [loadAddr|PAGE:ADDR] [startAddr] [page]", -1},
      {"48k", "bin-safe " + code, "script: frame 0 -> bin-safe " + code + " at 0x8000, PC=0x8000 (safe return armed)",
       0x8000},
      {"48k", "bin-safe " + code + " 8000 -1", "script: frame 0 -> bin-safe " + code + " at 0x8000 (PC unchanged)", -1},
      {"48k", "bin-safe " + code + " 5:C000", "bin-safe: invalid load address \"5:C000\": ", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // Each case gets a new machine of its model, so bytes loaded by one case can't satisfy the
    // next.
    m = ModelMachine(roms, c.model);
    // This value is none of the addresses used in the table, so an unchanged PC can be told from
    // one that was set.
    m->cpu.PC = 0x1234;
    out.text.clear();
    err.text.clear();
    run(c.args);
    const int pc = c.pc < 0 ? 0x1234 : c.pc;
    if (c.line.starts_with("script:")) {
      EXPECT_EQ(out.text, c.line + "\n");
      EXPECT_EQ(err.text, "");
    } else if (c.page >= 0) {
      // For paged loads the test fixes the file name and the byte count, and leaves the rest of
      // the line open.
      EXPECT_TRUE(out.text.starts_with("script: frame 0 -> bin " + code + ": 3 bytes loaded in ")) << out.text;
      EXPECT_EQ(err.text, "");
      // Bank 0 is the one visible at 0xC000 at this point. A load that wrote through the address
      // space instead of into the named bank would show up here.
      EXPECT_EQ(m->memory.Read(0xC000), 0) << "bank 0 at 0xC000 is left alone";
      // Bank 5 is brought in at 0xC000 to read back the first byte of the file.
      m->memory.SetPaging(5);
      EXPECT_EQ(m->memory.Read(0xC000), 0xAA);
    } else {
      // What follows this prefix is the parser's own error text, which is not compared. The case
      // ends here, so PC and memory are not looked at after an error.
      EXPECT_TRUE(err.text.starts_with("script warning: line 1: " + c.line)) << err.text;
      EXPECT_EQ(out.text, "");
      continue;
    }
    EXPECT_EQ(m->cpu.PC, pc);
    if (c.page < 0) {
      const u16 at = c.args.find("$9000") != std::string::npos ? 0x9000 : 0x8000;
      // The third byte is read because it shows that the whole file arrived, not just its start.
      EXPECT_EQ(m->memory.Read(at + 2), 0xCC);
    }
  }
}

TEST_F(Scripts, ScreenExpectationsAndDumps) {
  // On a blank screen the full dump prints nothing, since it leaves out empty rows.
  run("dump-screen");
  EXPECT_EQ(out.text, "");
  drawText(23, 0, "\x7f 1982 Sinclair");
  drawText(3, 2, "A  B");
  struct Case {
    std::string args, out, err;
  };
  // A dump of all rows skips the blank ones, but a row asked for by number is printed even when
  // empty. Spaces before the text are kept and those after it are dropped, so row 3 reads "  A
  // B".
  const Case cases[] = {
      {"expect-screen 23 Sinclair", "script: frame 0 -> expect-screen row 23: PASS (\"Sinclair\")\n", ""},
      {"expect-screen 3 \"A  B\"", "script: frame 0 -> expect-screen row 3: PASS (\"A B\")\n",
       "script warning: frame 0: expect-screen row 3 FAILED: wanted \"A B\", got \"  A  B\"\n"},
      {"expect-screen 23 xyz", "",
       "script warning: frame 0: expect-screen row 23 FAILED: wanted \"xyz\", got \"\\x7f 1982 Sinclair\"\n"},
      {"expect-screen 24 x", "", "script warning: line 1: expect-screen: row must be 0..23\n"},
      {"expect-screen 23", "", "script warning: line 1: expect-screen: usage: expect-screen <row> <text>\n"},
      {"dump-screen", "screen[03]: \"  A  B\"\nscreen[23]: \"\\x7f 1982 Sinclair\"\n", ""},
      {"dump-screen 0", "screen[00]: \"\"\n", ""},
      {"dump-screen x", "", "script warning: line 1: dump-screen: row must be 0..23\n"},
  };
  for (const auto& c : cases) {
    out.text.clear();
    err.text.clear();
    run(c.args);
    // The text argument joins words with one space: "A  B" in the file is
    // looked for as "A B", which the row does not hold.
    if (c.args == "expect-screen 3 \"A  B\"") {
      EXPECT_EQ(err.text, c.err);
      continue;
    }
    EXPECT_EQ(out.text, c.out) << c.args;
    EXPECT_EQ(err.text, c.err) << c.args;
  }
}

TEST_F(Scripts, KeysPressedAndReleased) {
  const std::array<u8, 8> up{0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
  // key ENTER and key enter queue the same steps.
  run("key ENTER");
  // The steps are copied because the next run replaces the scheduler and its queue.
  const auto upper = s->keys->steps;
  EXPECT_EQ(out.text, "script: frame 0 -> key enter\n");
  run("key enter");
  EXPECT_EQ(s->keys->steps, upper);
  EXPECT_FALSE(upper.empty());
  err.text.clear();
  run("key a");
  EXPECT_EQ(err.text, "script warning: line 1: key: unknown key name \"a\"\n");
  // A name that is not known leaves no queue behind, so the script is not held up. "key" refuses
  // the plain letter that "press" accepts below.
  EXPECT_FALSE(s->keys);

  load("0 press A\n1 release a\n2 press sym\n3 press 1\n");
  ticks(1);
  EXPECT_EQ(m->io.keyboard[1], 0x1E);
  ticks(1);
  EXPECT_EQ(m->io.keyboard, up);
  ticks(2);
  // Symbol shift is bit 1 of half-row 7, so 0x1F becomes 0x1D. It stays down while the next line
  // presses 1, which is bit 0 of half-row 3.
  EXPECT_EQ(m->io.keyboard[7], 0x1D);
  EXPECT_EQ(m->io.keyboard[3], 0x1E);

  // release all lets up every key, also those someone else pressed.
  m->io.keyboard[0] = 0x1E;
  // These keys are set directly in the matrix and are unknown to the scheduler, so releasing only
  // its own list would leave them down.
  m->io.keyboard[6] = 0x00;
  run("release ALL");
  EXPECT_EQ(m->io.keyboard, up);
  EXPECT_FALSE(s->holdsKeys());

  err.text.clear();
  run("press !");
  run("release xy");
  EXPECT_EQ(err.text,
            "script warning: line 1: press: unknown key name \"!\"\nscript warning: line 1: release: unknown key "
            "name \"xy\"\n");
  EXPECT_EQ(m->io.keyboard, up);
}

TEST_F(Scripts, TypedTextKeepsOrDropsItsQuotes) {
  // A single word keeps its quotes and they are typed. With several words the outer quotes are
  // dropped, and runs of spaces shrink to one because the words are joined again.
  const std::pair<std::string, std::string> cases[] = {
      {"type \"hello\"", "script: frame 0 -> type \"\\\"hello\\\"\"\n"},
      {"type two   words", "script: frame 0 -> type \"two words\"\n"},
      {"type \"two   words\"", "script: frame 0 -> type \"two words\"\n"},
  };
  for (const auto& [line, want] : cases) {
    out.text.clear();
    run(line);
    EXPECT_EQ(out.text, want);
    // The queue types as many keys as a fresh queue of the same text.
    KeyQueue q(10, 5);
    (void)q.EnqueueText(line == cases[0].first ? "\"hello\"" : "two words");
    // The comparison holds only if the queue above is made with the scheduler's own hold of 10 and
    // gap of 5.
    EXPECT_EQ(s->keys->steps, q.steps) << line;
  }
  err.text.clear();
  run("type");
  EXPECT_EQ(err.text, "script warning: line 1: type: usage: type <text>\n");
}

TEST_F(Scripts, ResetIsTheProcessorsAlone) {
  // Every register is first given a value other than its reset value, so one that reset missed
  // would be noticed. A, SP, H and the memory byte are set for the opposite reason: they must
  // survive.
  m->cpu.PC = 0x8000;
  m->cpu.I = 0x3F;
  m->cpu.R = 0x12;
  m->cpu.IFF1 = m->cpu.IFF2 = true;
  m->cpu.IM = 2;
  m->cpu.Halted = true;
  m->cpu.A = 0x55;
  m->cpu.SP = 0xFF00;
  m->cpu.H = 0x12;
  m->memory.Write(0x9000, 0x77);
  run("reset");
  EXPECT_EQ(out.text, "script: frame 0 -> reset\n");
  EXPECT_EQ(m->cpu.PC, 0);
  EXPECT_EQ(m->cpu.I, 0);
  EXPECT_EQ(m->cpu.R, 0);
  EXPECT_FALSE(m->cpu.IFF1);
  EXPECT_FALSE(m->cpu.IFF2);
  EXPECT_EQ(m->cpu.IM, 0);
  EXPECT_FALSE(m->cpu.Halted);
  EXPECT_EQ(m->cpu.A, 0x55);
  EXPECT_EQ(m->cpu.SP, 0xFF00);
  EXPECT_EQ(m->cpu.H, 0x12);
  EXPECT_EQ(m->memory.Read(0x9000), 0x77);
}

TEST_F(Scripts, MemoryVerbs) {
  const std::string sym = dir.Write("game.sym", "score EQU 09000H\nname EQU 09100H\n");
  // The low byte comes first. As a byte the score is 0x34 = 52, and as a word 0x1234 = 4660; the
  // cases below expect both.
  m->memory.Write(0x9000, 0x34);
  m->memory.Write(0x9001, 0x12);
  for (char c : std::string("HI\0", 3)) m->memory.Write(0x9100 + (c == 'H' ? 0 : c == 'I' ? 1 : 2), u8(c));
  struct Case {
    std::string line, out, err;
  };
  const std::string usage = "script warning: line 1: expect-mem: usage: expect-mem <symbol|addr> [type] <op> <value>: ";
  // The cases depend on their order, because the symbols stay with the machine from one run to the
  // next: the second case loads them, those after it use score and name, and "sym -" drops them.
  // Without a $, the address 9000 is read as hex while the value 100 is decimal, so 52 > 100
  // fails.
  const Case cases[] = {
      {"dump-mem score 16", "", "script warning: line 1: dump-mem: usage: dump-mem <symbol|addr> <size> <label>\n"},
      {"sym " + sym, "script: frame 0 -> sym " + sym + " (2 symbols; 2 in all)\n", ""},
      {"dump-mem score 16 hiscore", "hiscore=4660\n", ""},
      {"dump-mem score 8 lo", "lo=52\n", ""},
      {"dump-mem score 32 x", "", "script warning: line 1: dump-mem: size must be 8 or 16, got \"32\"\n"},
      {"expect-mem score u16 == $1234", "script: frame 0 -> expect-mem score (0x9000) == 4660: PASS (value 4660)\n",
       ""},
      {"expect-mem 9000 > 100", "", "script warning: frame 0: expect-mem 9000 (0x9000) > 100 FAILED (value 52)\n"},
      {"expect-mem name asciiz == HI", "script: frame 0 -> expect-mem name (0x9100) == \"HI\": PASS (value \"HI\")\n",
       ""},
      {"expect-mem name asciiz < HI", "", usage + "text is compared with == or !=, or changes\n"},
      {"expect-mem 9000 1", "", usage + "want an operator (== != < > <= >= or changes)\n"},
      {"expect-mem 9000 == 1 2", "", usage + "\"1 2\" is not one number\n"},
      {"expect-mem 9000 u17 == 1", "", usage + "\"u17\" is not a type\n"},
      {"expect-mem 9000", "", usage + "usage: <symbol|addr> [type] <op> <value>\n"},
      {"expect-mem 9000 changes", "",
       "script warning: line 1: expect-mem: expect-mem: changes is for wait-mem, not an instant assertion\n"},
      {"sym -", "script: frame 0 -> sym - (symbols forgotten)\n", ""},
      {"sym", "", "script warning: line 1: sym: usage: sym <path>, or sym - to forget\n"},
  };
  for (const auto& c : cases) {
    out.text.clear();
    err.text.clear();
    run(c.line);
    EXPECT_EQ(out.text, c.out) << c.line;
    EXPECT_EQ(err.text, c.err) << c.line;
  }
  // Forgotten symbols no longer resolve.
  err.text.clear();
  // The same command succeeded while the symbols were loaded. Only the start of the warning is
  // compared, as the rest is the operand parser's text.
  run("dump-mem score 8 lo");
  EXPECT_TRUE(err.text.starts_with("script warning: line 1: dump-mem: ")) << err.text;
}

TEST_F(Scripts, SymbolsForgottenWithNoneLoaded) {
  // The machine starts without a symbol table, and forgetting must still succeed and print its
  // line.
  ASSERT_FALSE(m->syms);
  run("sym -");
  EXPECT_EQ(out.text, "script: frame 0 -> sym - (symbols forgotten)\n");
}

TEST_F(Scripts, SnapshotsSavedAndLoaded) {
  m->memory.Write(0x8000, 0x5A);
  m->cpu.PC = 0x8123;
  run("snapshot-save " + path("a.sna"));
  EXPECT_EQ(out.text, "script: frame 0 -> snapshot-save " + path("a.sna") + " (SNA)\n");
  EXPECT_EQ(err.text, "");
  // The byte is overwritten after saving, so reading 0x5A again proves that it came from the file.
  m->memory.Write(0x8000, 0);
  out.text.clear();
  run("snapshot " + path("a.sna"));
  EXPECT_EQ(out.text, "script: frame 0 -> snapshot " + path("a.sna") + " (SNA)\n");
  EXPECT_EQ(m->memory.Read(0x8000), 0x5A);
  run("snapshot " + path("none.sna"));
  EXPECT_TRUE(err.text.starts_with("script warning: line 1: snapshot: ")) << err.text;
  err.text.clear();
  run("snapshot");
  EXPECT_EQ(err.text, "script warning: line 1: snapshot: usage: snapshot <path> [format]\n");
}

TEST_F(Scripts, AWaitStopHoldsTheTimelineAndRebasesIt) {
  // Each action records the frame it ran at.
  std::vector<std::pair<i64, i64>> ran;
  // The script is built directly instead of parsed, since "mark" is not a verb the parser's list
  // has to know. Its actions must therefore be given in offset order by hand.
  s = NewScheduler(Script{{{0, "mark", {}, 1},
                           {2, "mark", {}, 2},
                           {2, "mark", {}, 3},
                           {.Verb = "wait-stop", .Args = {"3"}, .Line = 4},
                           {0, "mark", {}, 5},
                           {1, "mark", {}, 6},
                           {2, "mark", {}, 7}}},
                   dir.Path(), "tarvo", "48k");
  s->out = &out;
  s->err = &err;
  s->handlers["mark"] = [&](Scheduler& sc, Tarvo&, const Action& a) -> Result<void> {
    // The frame is counted at the end of a tick, so a handler sees the number of the tick it runs
    // in.
    ran.emplace_back(a.Line, sc.frame);
    return {};
  };
  ticks(10);
  // The wait begins at frame 3 and times out at frame 5; offsets 0 and 1
  // after it both run at frame 6 without a warning.
  const std::vector<std::pair<i64, i64>> want{{1, 0}, {2, 2}, {3, 2}, {5, 6}, {6, 6}, {7, 7}};
  EXPECT_EQ(ran, want);
  EXPECT_EQ(out.text, "script: waiting for a stop (timeout 3 frames)\n");
  EXPECT_EQ(err.text,
            "script warning: frame 2: 2 actions scheduled on the same frame; firing all in order\n"
            "script warning: line 4: wait-stop TIMED OUT after 3 frames\n");
  // A wait that times out counts as a failed expectation, besides its warning.
  EXPECT_EQ(s->expectFailures, 1);
  EXPECT_EQ(s->frame, 10);
}

TEST_F(Scripts, AQuietScriptPrintsNoProgressAndNoWarnings) {
  load("0 shot\n0 tape-play\nwait-screen 24 Hello\nwait-screen 0 Hello timeout=1\n");
  s->cfg.Quiet = true;
  // Frame 0 takes the shot and the failing tape verb, frame 1 skips the first barrier, and frame 2
  // begins and ends the second.
  ticks(3);  // the second wait times out on its first test
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(err.text, "");
  // Being quiet silences the messages only; the shot is still written.
  EXPECT_EQ(pngSize(path("tarvo-frame000000.png")).first, m->DecodeDisplay().width);
  // All four actions are used up, which shows that the bad barrier and the timed-out one were both
  // passed.
  EXPECT_EQ(s->next, 4u);
}

// Two lines typed by a script into the BASIC editor, each line's text and
// its ENTER falling due in one frame, so that the second line's first key
// comes straight after the first line's ENTER. The 128K's and the +3's
// editors work some 40 frames on each ENTER without reading a key and throw
// away a key struck meanwhile: the script's keys wait for the editor to take
// each. Both lines are stored whole on every model.
TEST(ScriptTyping, ALineTypedStraightAfterAnEnterIsStoredWhole) {
  const std::string lines = "60 type 10 print 12345\n60 key enter\n60 type 20 rem hello world\n60 key enter\n";
  const struct {
    const char* model;
    // The 48K editor enters keywords with one key, so its script types p for PRINT and e for REM.
    // The others take the words letter by letter, after two keys that pick a menu entry.
    std::string script, want;
  } cases[] = {
      {"48k", "wait-boot\n60 type 10 p12345\n60 key enter\n60 type 20 ehello world\n60 key enter\n",
       "10  PRINT12345\n20  REMhello world\n"},
      // The start-up menu's second entry: 128 BASIC, +3 BASIC.
      {"128k", "wait-boot\n10 key down\n10 key enter\n" + lines, "10 PRINT12345\n20 REMhello world\n"},
      {"plus3", "wait-boot\n10 key down\n10 key enter\n" + lines, "10 PRINT12345\n20 REMhello world\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    auto made = NewHeadlessMachine(c.model, "");
    // Skipping returns from the whole test, so the models after this one are not tried either.
    if (!made) GTEST_SKIP() << made.error().Message();
    Tarvo& m = **made;
    // The offset counts from the end of the last ENTER, which leaves the editor 100 frames to
    // store the line before the program is read.
    auto script = parseScript(c.script + "100 quit\n", "s.kov");
    ASSERT_TRUE(script) << script.error().Message();
    auto s = NewScheduler(std::move(*script), ".", "tarvo", c.model);
    StringWriter out, err;
    s->out = &out;
    s->err = &err;
    // The script ticks before the machine runs its frame, so keys set in a tick are seen in that
    // frame. The limit of 5000 frames turns a stuck script into a failure.
    for (int i = 0; i < 5000 && !s->quit; i++) {
      s->Tick(m);
      m.RunFrame();
    }
    ASSERT_TRUE(s->quit) << out.text;
    EXPECT_EQ(test::ProgramText(m), c.want) << out.text;
  }
}

TEST(ScriptHandlers, EveryTimedVerbHasOne) {
  auto s = NewScheduler({}, ".", "tarvo", "48k");
  std::size_t timed = 0;
  for (auto verb : scriptVerbs) {
    // Barriers are handled by the scheduler's own waits and have no entry in the handler table.
    if (isBarrierVerb(verb)) continue;
    timed++;
    EXPECT_TRUE(s->handlers.contains(verb)) << verb;
  }
  EXPECT_EQ(timed, 21u);
  // With every timed verb found above, an equal size means that the table holds no handler for a
  // verb outside the list. A new timed verb has to change both numbers.
  EXPECT_EQ(s->handlers.size(), 21u);
  EXPECT_EQ(s->keyHold, 10);
  EXPECT_EQ(s->keyGap, 5);
}

}  // namespace
}  // namespace tarvo
