// Views over the memory of real machines: their texts and numbers, the
// groups, and their stops in the engine's runs, polls and the machine's
// frame.
#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/debugger/debugger_test_util.hpp"
#include "app/machine/machine_test_util.hpp"

namespace tarvo {
namespace {

using debug::StopOp;
using debug::View;
using debug::ViewBase;
using debug::ViewKind;

using debugtest::err;
using debugtest::kIncLoop;
using debugtest::kPairStore;
using debugtest::tableOf;
using debugtest::withProgram;

// The count is cast to size_t, so n must not be negative: -1 would turn into the largest size_t
// and ask for that many bytes.
std::vector<u8> repeat(u8 b, int n) { return std::vector<u8>(static_cast<size_t>(n), b); }

// Each case puts its bytes at 0x9000 and reads them back through the engine's own reader, then
// compares three results of the same view: the shown text, the number a numeric stop would use
// and, for text kinds, the string a text stop would use.
TEST(Views, FormatsOverMemory) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  // There is no terminator among these 64 bytes; the first zero is the cleared byte after them, at
  // 0x9040. The expected text still ends in three dots, so a string is shown as cut once 64
  // characters pass without a terminator.
  std::vector<u8> sixtyFour = repeat('A', 64);
  // 201 bytes are the length byte and 200 characters. The next line overwrites the first 'z' with
  // the length 200, and the view is expected to show 64 of the characters and the dots.
  std::vector<u8> pascal200 = repeat('z', 201);
  pascal200[0] = 200;
  struct Case {
    const char* name;
    std::vector<u8> bytes;  // at 0x9000, over a cleared stretch
    View view;
    std::string format;
    // Empty for the text kinds and for bcd bytes with a nibble above 9, which have a shown text
    // but no value.
    std::optional<u32> number;
    std::string text;  // what a text stop compares
  };
  // Words and longs are little-endian: 0x34, 0x12 reads as 0x1234. In bcd each nibble is a decimal
  // digit, so 0x23, 0x01 shows "0123" with its leading zero while its number is 123. "hex long"
  // gives two of its four bytes and takes the others from the cleared stretch. A pascal text ends
  // by its length byte, so the 'd' after "abc" is left out, and a char view without Len shows 8
  // bytes, where a zero is a dot and not an end.
  const Case cases[] = {
      {"hex byte", {0x0A}, {.Base = ViewBase::Hex}, "$0A", 10, ""},
      {"hex word", {0x00, 0xC0}, {.Kind = ViewKind::U16, .Base = ViewBase::Hex}, "$C000", 0xC000, ""},
      {"hex long", {0xFF, 0xFF}, {.Kind = ViewKind::U32, .Base = ViewBase::Hex}, "$0000FFFF", 0xFFFF, ""},
      {"bin word", {0x34, 0x12}, {.Kind = ViewKind::U16, .Base = ViewBase::Bin}, "%00010010 00110100", 0x1234, ""},
      {"bcd word", {0x23, 0x01}, {.Kind = ViewKind::U16, .Base = ViewBase::Bcd}, "0123", 123, ""},
      {"bcd number", {0x34, 0x12}, {.Kind = ViewKind::U16, .Base = ViewBase::Bcd}, "1234", 1234, ""},
      {"bcd bad low nibble", {0x1A}, {.Base = ViewBase::Bcd}, "1?", std::nullopt, ""},
      {"bcd bad high nibble", {0x01, 0xA1}, {.Kind = ViewKind::U16, .Base = ViewBase::Bcd}, "?101", std::nullopt, ""},
      {"dec long", {0x40, 0x42, 0x0F, 0x00}, {.Kind = ViewKind::U32}, "1000000", 1000000, ""},
      {"asciiz", {'H', 'I', 0, 'X'}, {.Kind = ViewKind::Asciiz}, "\"HI\"", std::nullopt, "HI"},
      {"asciiz empty", {0}, {.Kind = ViewKind::Asciiz}, "\"\"", std::nullopt, ""},
      {"asciiz of 64",
       sixtyFour,
       {.Kind = ViewKind::Asciiz},
       "\"" + std::string(64, 'A') + "\"...",
       std::nullopt,
       std::string(64, 'A')},
      {"unprintable",
       {'A', 0x01, 'B', 0x7F, 0xC0, 0x20, 0},
       {.Kind = ViewKind::Asciiz},
       "\"A.B.. \"",
       std::nullopt,
       "A.B.. "},
      {"pascal empty", {0, 'X'}, {.Kind = ViewKind::Pascal}, "\"\"", std::nullopt, ""},
      {"pascal", {3, 'a', 'b', 'c', 'd'}, {.Kind = ViewKind::Pascal}, "\"abc\"", std::nullopt, "abc"},
      {"pascal of 200",
       pascal200,
       {.Kind = ViewKind::Pascal},
       "\"" + std::string(64, 'z') + "\"...",
       std::nullopt,
       std::string(64, 'z')},
      {"char 4", {'G', 'A', 'M', 'E', 'S'}, {.Kind = ViewKind::Char, .Len = 4}, "\"GAME\"", std::nullopt, "GAME"},
      {"char unset",
       {'S', 'C', 'O', 'R', 'E', 0, '1', '2', '3'},
       {.Kind = ViewKind::Char},
       "\"SCORE.12\"",
       std::nullopt,
       "SCORE.12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears more than the longest case, 201 bytes, so that nothing of the case before is read.
    // The short cases depend on these zeros, and the 64-letter string has its terminator from
    // them.
    m->memory.Load(0x9000, repeat(0, 300));
    m->memory.Load(0x9000, c.bytes);
    // The cases are const and leave the address out, so it is set on a copy.
    View v = c.view;
    v.Addr = 0x9000;
    const debug::ByteReader read = e.ViewReader(v);
    EXPECT_EQ(v.Format(read), c.format);
    EXPECT_EQ(v.Number(read), c.number);
    // In the numeric cases the text column is just a filler and is not compared.
    if (v.IsText()) {
      EXPECT_EQ(v.text(read), c.text);
    }
  }
}

// A text stop compares the text as shown; a bcd byte without a number fails
// every comparison.
TEST(Views, ComparisonsSeeWhatIsShown) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  m->memory.Load(0x9000, std::vector<u8>{'A', 0x01, 'B', 0});
  // The low nibble A is no decimal digit, so this byte has no bcd number.
  m->memory.Write(0x9100, 0x1A);
  const View text{.Addr = 0x9000, .Kind = ViewKind::Asciiz};
  const View bcd{.Addr = 0x9100, .Base = ViewBase::Bcd};
  // One reader serves both views: each is unpaged and reads the same address space.
  const debug::ByteReader read = Engine(*m).ViewReader(text);
  EXPECT_TRUE(text.holds(StopOp::Eq, 0, "A.B", read));
  // The literal is split because a hex escape takes every hex digit after it: "\x01B" would be the
  // one escape 0x1B and not the byte 1 followed by 'B'.
  EXPECT_FALSE(text.holds(StopOp::Eq, 0,
                          "A\x01"
                          "B",
                          read));
  EXPECT_TRUE(text.holds(StopOp::Ne, 0,
                         "A\x01"
                         "B",
                         read));
  // In plain string order "A.B" does come before "B", so this expects that an ordering operator
  // does not hold for a text view.
  EXPECT_FALSE(text.holds(StopOp::Lt, 0, "B", read));
  for (StopOp op : {StopOp::Eq, StopOp::Ne, StopOp::Lt, StopOp::Gt, StopOp::Le, StopOp::Ge}) {
    // Even Ne must fail, or a byte without a number would fire a "!=" stop. The values include 26,
    // the raw byte 0x1A, to show that the comparison does not fall back on it.
    for (u32 value : {0u, 10u, 0x1Au, 26u, 100u}) EXPECT_FALSE(bcd.holds(op, value, "", read)) << debug::String(op);
  }
}

// Bytes that cannot be read are zeros: no page on a 48K machine, a page past
// the last bank on a 128K one.
TEST(Views, PagesThatCannotBeReadShowZeros) {
  RomFolder roms;
  auto m48 = ModelMachine(roms, "48k");
  auto m128 = ModelMachine(roms, "128k");
  // A readable page for contrast: 0x39, 0x30 is the word 0x3039, shown as 12345 in the last case.
  // Without it, a reader that gave zeros for every page would pass.
  ASSERT_TRUE(m128->memory.PokePage(3, 0x0100, std::vector<u8>{0x39, 0x30}).has_value());
  struct Case {
    // Borrowed from the machines above, which outlive the cases.
    Tarvo* m;
    int page;
    ViewKind kind;
    const char* want;
  };
  const Case cases[] = {
      {m48.get(), 3, ViewKind::Asciiz, "\"\""}, {m48.get(), 3, ViewKind::U16, "0"},
      {m128.get(), 9, ViewKind::U16, "0"},      {m128.get(), 9, ViewKind::Pascal, "\"\""},
      {m128.get(), 3, ViewKind::U16, "12345"},
  };
  for (const Case& c : cases) {
    // No view named "v" is stored in either engine, so the view passed in is the one formatted.
    const View v{.Name = "v", .Addr = 0x0100, .Paged = true, .Page = c.page, .Kind = c.kind};
    EXPECT_EQ(Engine(*c.m).FormatView(v), c.want) << c.page;
  }
}

TEST(Views, SpanOfAPagedView) {
  RomFolder roms;
  auto m48 = ModelMachine(roms, "48k");
  auto m128 = ModelMachine(roms, "128k");
  struct Case {
    Tarvo* m;
    View view;
    const char* want;
  };
  // A bank's offsets run from 0000 to 3FFF. Four bytes at 3FFC end exactly on 3FFF and fit, while
  // at 3FFD the fourth would be at 4000. A char view without Len counts as 8 bytes, so at 3FFC it
  // is refused and with Len 4 it fits. Asciiz and pascal are accepted on the last byte, their
  // length being known only from the memory. The unpaged long at FFFF passes, so the top of the
  // address space is not a limit here.
  const Case cases[] = {
      {m128.get(), {.Addr = 0x3FFC, .Paged = true, .Page = 3, .Kind = ViewKind::U32}, "ok"},
      {m128.get(),
       {.Addr = 0x3FFD, .Paged = true, .Page = 3, .Kind = ViewKind::U32},
       "4 bytes at 3:3FFD would pass the end of bank 3 (3FFF is its last byte)"},
      {m128.get(), {.Addr = 0x3FFF, .Paged = true, .Page = 3, .Kind = ViewKind::Asciiz}, "ok"},
      {m128.get(), {.Addr = 0x3FFF, .Paged = true, .Page = 3, .Kind = ViewKind::Pascal}, "ok"},
      {m128.get(),
       {.Addr = 0x3FFC, .Paged = true, .Page = 3, .Kind = ViewKind::Char},
       "8 bytes at 3:3FFC would pass the end of bank 3 (3FFF is its last byte)"},
      {m128.get(), {.Addr = 0x3FFC, .Paged = true, .Page = 3, .Kind = ViewKind::Char, .Len = 4}, "ok"},
      {m128.get(),
       {.Addr = 0x4000, .Paged = true, .Page = 5, .Kind = ViewKind::U8},
       "4000 is past the end of bank 5, which has 4000 bytes (0000 to 3FFF)"},
      {m128.get(), {.Addr = 0, .Paged = true, .Page = 8, .Kind = ViewKind::U8}, "no bank 8: the banks are 0 to 7"},
      {m128.get(), {.Addr = 0xFFFF, .Kind = ViewKind::U32}, "ok"},
      {m48.get(), {.Addr = 0, .Paged = true, .Page = 0, .Kind = ViewKind::U8}, "this machine has no paged memory"},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the trace is made from the view's place and type.
    SCOPED_TRACE(c.view.Where() + " " + c.view.TypeString());
    EXPECT_EQ(err(Engine(*c.m).CheckViewSpan(c.view)), c.want);
  }
}

// Flattens the groups to one line each, such as "Scores: score hiscore", so that a single
// comparison checks the order of the groups, the order of the views in them and the spelling of
// the names.
std::vector<std::string> groupsOf(const debug::Engine& e) {
  std::vector<std::string> out;
  for (const debug::ViewGroup& g : e.ViewGroups()) {
    std::string s = g.Name + ":";
    for (const View& v : g.Views) s += " " + v.Name;
    out.push_back(s);
  }
  return out;
}

TEST(Views, GroupsKeepOneViewPerName) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  e.SetView("Scores", View{.Name = "score", .Addr = 0x9000});
  e.SetView("", View{.Name = "lives", .Addr = 0x9001});
  e.SetView("scores", View{.Name = "hiscore", .Addr = 0x9002});
  // "scores" found the group "Scores", whose first spelling stays, and a new view given no group
  // went into "Variables".
  EXPECT_EQ(groupsOf(e), (std::vector<std::string>{"Scores: score hiscore", "Variables: lives"}));

  // No group: the stored view's group, replaced in place with its stop.
  e.SetView("", View{.Name = "Score", .Addr = 0x9010, .Stop = {.Cond = {StopOp::Eq, 3}}});
  // The view keeps its place before hiscore but takes the spelling of the new one.
  EXPECT_EQ(groupsOf(e), (std::vector<std::string>{"Scores: Score hiscore", "Variables: lives"}));
  EXPECT_EQ(e.FindView("SCORE")->View->Addr, 0x9010);
  EXPECT_EQ(e.StopCount(), 1);
  EXPECT_TRUE(e.Armed());

  // Another group: moved, and the group left empty goes.
  e.SetView("Variables", View{.Name = "SCORE", .Addr = 0x9020});
  // This takes the last view out of "Scores", which is why the group is missing from the next
  // comparison.
  e.SetView("Variables", View{.Name = "HISCORE"});
  EXPECT_EQ(groupsOf(e), (std::vector<std::string>{"Variables: lives SCORE HISCORE"}));
  EXPECT_EQ(e.FindView("score")->Group->Name, "Variables");
  EXPECT_EQ(e.ViewCount(), 3);
  // The view that replaced score came without a stop, so the earlier stop went with the old view
  // and the engine is no longer armed.
  EXPECT_EQ(e.StopCount(), 0);
  EXPECT_FALSE(e.Armed());

  EXPECT_TRUE(e.RemoveView("Lives"));
  // The name is matched without regard to case, so "Lives" has already removed this view.
  EXPECT_FALSE(e.RemoveView("lives"));
  EXPECT_EQ(e.FindView("lives"), std::nullopt);
  EXPECT_TRUE(e.SetStop("score", StopOp::Changes, 0, ""));
  EXPECT_TRUE(e.SetStop("hiscore", StopOp::Gt, 1, ""));
  // A stop needs a stored view, and lives was removed above.
  EXPECT_FALSE(e.SetStop("lives", StopOp::Gt, 1, ""));
  EXPECT_EQ(e.ClearStops(), 2);
  EXPECT_EQ(e.StopCount(), 0);
  e.ClearViews();
  EXPECT_EQ(e.ViewCount(), 0);
  EXPECT_TRUE(e.ViewGroups().empty());
}

// 8000  3E 05     LD A,5
// 8002  32 00 90  LD (0x9000),A
// 8005  3E 06     LD A,6
// 8007  32 00 90  LD (0x9000),A
// 800A  3E 05     LD A,5
// 800C  32 00 90  LD (0x9000),A
// 800F  76        HALT
const std::vector<u8> kFiveSixFive{0x3E, 0x05, 0x32, 0x00, 0x90, 0x3E, 0x06, 0x32,
                                   0x00, 0x90, 0x3E, 0x05, 0x32, 0x00, 0x90, 0x76};

// x is 5 when the stop is set; the program stores 5, 6 and 5 into it.
TEST(ViewStops, FireWhenTheConditionBecomesTrue) {
  RomFolder roms;
  struct Case {
    StopOp op;
    u32 value;
    const char* want;
  };
  // A stop fires when its condition turns from false to true. "== 5" holds at the start, so the
  // first store of 5 at 8002 does not fire; the 6 makes it false and the 5 stored at 800C makes it
  // true again. "< 6" goes the same way. "!= 5" and "> 5" turn true with the 6 at 8007, and ">= 7"
  // stays false until the HALT.
  const Case cases[] = {
      {StopOp::Eq, 5, "x == 5, it is 5 (by PC 800C)"}, {StopOp::Changes, 0, "x changes, it is 6 (by PC 8007)"},
      {StopOp::Ne, 5, "x != 5, it is 6 (by PC 8007)"}, {StopOp::Gt, 5, "x > 5, it is 6 (by PC 8007)"},
      {StopOp::Lt, 6, "x < 6, it is 5 (by PC 800C)"},  {StopOp::Ge, 7, "halted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    // A new machine for each case, as a run leaves the PC, the memory and the view's hit mark
    // changed.
    auto m = withProgram(roms, "48k", kFiveSixFive);
    // Written before the run, so that the stop is seeded with 5.
    m->memory.Write(0x9000, 5);
    debug::Engine& e = Engine(*m);
    e.SetView("", View{.Name = "x", .Addr = 0x9000});
    ASSERT_TRUE(e.SetStop("x", c.op, c.value, ""));
    EXPECT_EQ(debug::StopString(e.Run()), c.want);
    EXPECT_EQ(debug::StopString(e.LastStop()), c.want);
    EXPECT_EQ(e.FindView("x")->View->Hit, std::string_view(c.want) != "halted");
  }
}

TEST(ViewStops, RunEndsAfterTheWritingInstruction) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  debug::Engine& e = Engine(*m);
  e.SetView("", View{.Name = "score", .Addr = 0x9000});
  ASSERT_TRUE(e.SetStop("score", StopOp::Eq, 10, ""));
  EXPECT_EQ(debug::StopString(e.Run()), "score == 10, it is 10 (by PC 8003)");
  // The reported PC is the writing instruction's, 8003; the CPU has finished it and stands at the
  // next one.
  EXPECT_EQ(m->cpu.PC, 0x8004);
  EXPECT_EQ(m->memory.Read(0x9000), 10);

  // StepN and RunTo check too; every run starts from a fresh seed.
  m->memory.Write(0x9000, 9);
  EXPECT_EQ(debug::StopString(e.StepN(1)), "stepped 1");  // JR
  EXPECT_EQ(debug::StopString(e.StepN(2)), "score == 10, it is 10 (by PC 8003)");
  // The last run ended with 10 here. Seeded from 8, the condition starts false and turns true two
  // increments later.
  m->memory.Write(0x9000, 8);
  EXPECT_EQ(debug::StopString(e.RunTo(0x7000)), "score == 10, it is 10 (by PC 8003)");
}

TEST(ViewStops, TwoFiredByOneInstructionReportTheFirstOnce) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kPairStore);
  debug::Engine& e = Engine(*m);
  e.SetView("", View{.Name = "low", .Addr = 0x9000, .Base = ViewBase::Hex});
  e.SetView("", View{.Name = "high", .Addr = 0x9001, .Base = ViewBase::Hex});
  ASSERT_TRUE(e.SetStop("low", StopOp::Changes, 0, ""));
  ASSERT_TRUE(e.SetStop("high", StopOp::Ne, 0, ""));
  // One instruction changes both bytes, so both conditions turn true at the same PC; the view
  // stored first is the one reported.
  EXPECT_EQ(debug::StopString(e.Run()), "low changes, it is $34 (by PC 8003)");
  EXPECT_TRUE(e.FindView("low")->View->Hit);
  // The hit mark goes to the reported view, although the condition of high came true as well.
  EXPECT_FALSE(e.FindView("high")->View->Hit);
  // The second advanced with the first: nothing is left to fire.
  EXPECT_EQ(e.PollStops(), std::nullopt);
  e.ClearHits();
  EXPECT_FALSE(e.FindView("low")->View->Hit);
}

TEST(ViewStops, PollAfterAFreeFrameHasNoPC) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  debug::Engine& e = Engine(*m);
  e.SetView("", View{.Name = "score", .Addr = 0x9000});
  ASSERT_TRUE(e.SetStop("score", StopOp::Eq, 10, ""));
  // Polling before the write shows that the stop fired below comes from the write.
  EXPECT_EQ(e.PollStops(), std::nullopt);
  m->memory.Write(0x9000, 10);  // as a frame run without the gate would
  const auto fired = e.PollStops();
  ASSERT_TRUE(fired.has_value());
  // A poll compares values between frames and cannot tell which instruction wrote them, so the
  // text has no PC.
  EXPECT_EQ(debug::StopString(*fired), "score == 10, it is 10 (while running)");
  EXPECT_EQ(debug::StopString(e.LastStop()), "score == 10, it is 10 (while running)");
  EXPECT_TRUE(e.FindView("score")->View->Hit);
  // The value is still 10, but the condition was already true at the last poll, so it does not
  // fire again.
  EXPECT_EQ(e.PollStops(), std::nullopt);
}

TEST(ViewStops, ArmTheGateAndHoldTheFrame) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  debug::Engine& e = Engine(*m);
  e.SetView("", View{.Name = "score", .Addr = 0x9000});
  // A view alone does not arm the engine; its stop does.
  EXPECT_FALSE(e.Armed());
  ASSERT_TRUE(e.SetStop("score", StopOp::Eq, 3, ""));
  EXPECT_TRUE(e.Armed());
  m->RunFrame();
  EXPECT_TRUE(m->debugHeld);
  // The stop held the machine in the middle of the frame, so the frame is not counted.
  EXPECT_EQ(m->frameCount, 0);
  EXPECT_EQ(m->cpu.PC, 0x8004);
  EXPECT_EQ(debug::StopString(m->TakeDebugStop()), "score == 3, it is 3 (by PC 8003)");

  // A paged view on a 128K machine sees its bank wherever it is mapped:
  // 0x9000 is bank 2 at 0x1000.
  auto m128 = withProgram(roms, "128k", kIncLoop);
  debug::Engine& e128 = Engine(*m128);
  e128.SetView("", View{.Name = "b2", .Addr = 0x1000, .Paged = true, .Page = 2});
  ASSERT_TRUE(e128.SetStop("b2", StopOp::Ge, 2, ""));
  m128->RunFrame();
  EXPECT_EQ(debug::StopString(m128->TakeDebugStop()), "b2 >= 2, it is 2 (by PC 8003)");
  EXPECT_TRUE(m128->debugHeld);
}

TEST(ViewStops, ViewsFollowTheirSymbols) {
  RomFolder roms;
  auto m = withProgram(roms, "48k", kIncLoop);
  debug::Engine& e = Engine(*m);
  // The address is stale on purpose, and the symbol's case differs from the table's "score"; the
  // view must still find it.
  e.SetView("", View{.Name = "score", .Addr = 0x4000, .Symbol = "SCORE"});
  e.SetView("", View{.Name = "lives", .Addr = 0x4001, .Symbol = "lives"});
  // Without a Symbol this view follows nothing, so it is in neither count of SyncSymbols.
  e.SetView("", View{.Name = "plain", .Addr = 0x4002});
  m->memory.Write(0x9000, 42);
  e.SetSymbols(tableOf({{.Name = "score", .Value = 0x9000, .Kind = symfile::Kind::Address},
                        {.Name = "lives", .Value = 0x4001, .Kind = symfile::Kind::Address}}));
  // Formatting the stored view moves it first.
  EXPECT_EQ(e.FormatView(View{.Name = "Score"}), "42");
  // The stored view itself moved, not just the copy that was formatted.
  EXPECT_EQ(e.FindView("score")->View->Addr, 0x9000);
  EXPECT_EQ(e.SyncSymbols(), std::make_pair(0, 0));  // nothing new

  e.SetSymbols(tableOf({{.Name = "score", .Value = 0x9001, .Kind = symfile::Kind::Address}}));
  // The pair is the views moved and the views whose symbol is gone.
  EXPECT_EQ(e.SyncSymbols(), std::make_pair(1, 1));  // score moved, lives gone
  // A view that loses its symbol stays at its last address.
  EXPECT_EQ(e.FindView("lives")->View->Addr, 0x4001);

  // A run starts by following them: the stop is seeded where score is now.
  e.SetSymbols(tableOf({{.Name = "score", .Value = 0x9000, .Kind = symfile::Kind::Address}}));
  ASSERT_TRUE(e.SetStop("score", StopOp::Changes, 0, ""));
  // The 42 written at 0x9000 goes to 43 with the first increment. Had the view stayed at 0x9001,
  // that write would not have touched it.
  EXPECT_EQ(debug::StopString(e.Run()), "score changes, it is 43 (by PC 8003)");
}

}  // namespace
}  // namespace tarvo
