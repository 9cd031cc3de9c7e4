// The debugger console over a real machine (with a small program in RAM),
// drawn on a recording renderer with 8 x 8 cells.
#include "app/debugger/gui/hud.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/debugger/debugger.hpp"
#include "app/machine/machine_test_util.hpp"
#include "base/temp_dir_testing.hpp"
#include "gfx/input.hpp"
#include "kovui/recording_renderer.hpp"
#include "kovui/text.hpp"
#include "pkg/fonts/fonts.hpp"

namespace tarvo {
namespace {

// 8000  3E 01     LD A,0x01
// 8002  32 00 90  LD (0x9000),A
// 8005  3C        INC A
// 8006  18 FA     JR 0x8002
const std::vector<u8> kCounting{0x3E, 0x01, 0x32, 0x00, 0x90, 0x3C, 0x18, 0xFA};

// The console holds pointers to the machine and draws on r, so hud is declared after both and is
// destroyed before them. Time moves only when a test changes clock.
struct Console : ::testing::Test {
  RomFolder roms;
  std::unique_ptr<Tarvo> m = ModelMachine(roms, "48k");
  kovui::RecordingRenderer r{8, 8};
  std::unique_ptr<debugHUD> hud;
  HudClock::time_point t0 = HudClock::time_point{} + std::chrono::hours(1);
  HudClock::time_point clock = t0;
  test::TempDir dir{"console"};

  void SetUp() override {
    m->memory.Load(0x8000, kCounting);
    m->cpu.PC = 0x8000;
    // With interrupts off, no handler can take the processor out of the small loop, so the stops
    // the tests expect depend on these four instructions alone.
    m->cpu.IFF1 = m->cpu.IFF2 = false;
    hud = newDebugHUDOn(r, 8, 8, m.get());
    // Both clocks are replaced before open(), so the opening animation is timed by the test. A
    // wall time of 0 also keeps the prompt's cursor in its visible half.
    hud->now = [this] { return clock; };
    hud->wallMillis = [] { return i64(0); };
    hud->open();
  }
  std::vector<std::string>& lines() { return hud->cur->scroll; }
  // Types the text and presses Enter.
  void type(std::string_view text) {
    // Text and Enter go in as one Input. This works because HandleInput adds the characters before
    // it acts on the keys.
    kovui::Input in;
    for (char c : text) in.Chars.push_back(char32_t(c));
    in.Keys.push_back(kovui::Key::Enter);
    hud->HandleInput(in);
  }
  // The console fully open.
  void settle() {
    // A second is enough to finish the opening animation. Until anim reaches 1 the pointer is
    // ignored and the panel is drawn partly slid out, so tests of drawing or the mouse call this
    // first.
    clock += std::chrono::seconds(1);
    hud->UpdateAnim();
  }
};

TEST_F(Console, ScriptWordStartsAScriptAndCloses) {
  const std::string path = dir.Write("game.kov", "0 shot\n5 quit\n");
  for (std::string word : {"script", "SCRIPT"}) {
    SCOPED_TRACE(word);
    lines().clear();
    // The script started in the round before closed the console, so it is opened again. The
    // transcript is cleared as well, because it is compared whole.
    hud->open();
    hud->run(word + " " + path);
    EXPECT_EQ(lines(), (std::vector<std::string>{"> " + word + " " + path, " script game.kov: 2 actions, running"}));
    EXPECT_FALSE(hud->Active());
    // Starting a script only leaves it to be collected: TakeScript hands over the schedule
    // together with the machine it is for, and a second call gives an empty one.
    hudScript s = hud->TakeScript();
    EXPECT_EQ(s.zx, m.get());
    ASSERT_TRUE(s.sched);
    EXPECT_EQ(s.sched->script.Actions.size(), 2u);
    EXPECT_EQ(s.sched->cfg.ShotPrefix, "tarvo");
    EXPECT_FALSE(hud->TakeScript().sched);  // given once
  }
}

TEST_F(Console, ScriptThatDoesNotParseKeepsTheConsoleOpen) {
  const std::string path = dir.Write("bad.kov", "0 frobnicate\n");
  hud->run("script " + path);
  // The echo and one error line. A script that fails to parse, or a file that cannot be opened,
  // must leave nothing for TakeScript and keep the console open so that the error can be read.
  ASSERT_EQ(lines().size(), 2u);
  EXPECT_TRUE(lines()[1].starts_with(" error: ")) << lines()[1];
  EXPECT_TRUE(hud->Active());
  EXPECT_FALSE(hud->TakeScript().sched);
  hud->run("script " + dir.Path() + "/nosuch.kov");
  EXPECT_TRUE(lines().back().starts_with(" error: ")) << lines().back();
}

TEST_F(Console, ScriptWithOtherFieldCountsGoesToTheCommandLanguage) {
  // The console takes the word for itself only with exactly one argument. With none or two, the
  // line goes on to the command language, which has no such command and says so.
  for (std::string line : {"script", "script a.kov b"}) {
    SCOPED_TRACE(line);
    lines().clear();
    hud->run(line);
    EXPECT_EQ(lines(), (std::vector<std::string>{"> " + line, " error: unknown command \"script\" (try 'help')"}));
    EXPECT_TRUE(hud->Active());
  }
}

TEST_F(Console, QuitClosesAndResetIsTheConsolesOwn) {
  hud->run("reset");
  EXPECT_EQ(lines(), (std::vector<std::string>{"> reset", " machine reset"}));
  EXPECT_EQ(m->cpu.PC, 0);
  EXPECT_TRUE(hud->Active());
  // Set by hand, so that the check below shows that quitting itself lets the machine go.
  m->debugHeld = true;
  hud->run("quit");
  EXPECT_FALSE(hud->Active());
  EXPECT_FALSE(m->debugHeld);  // the machine runs on
  EXPECT_EQ(lines().back(), "> quit");
}

TEST_F(Console, ViewsAndStopsThatDefineShowTheWatches) {
  struct Case {
    std::string line;
    bool shows;
  };
  // The order matters, as the lines share one machine: n is defined, removed and defined again so
  // that "stop n changes" has a view to name. Listing and removing leave the watches hidden;
  // defining a view or a stop shows them.
  for (const Case& c : std::vector<Case>{{"view", false},
                                         {"view 9000 u8 as n", true},
                                         {"view -n", false},
                                         {"view 9000 u8 as n", true},
                                         {"stop", false},
                                         {"stop n changes", true},
                                         {"stop -", false}}) {
    SCOPED_TRACE(c.line);
    hud->watches.Hide();
    // A stale width, different from the 0 expected afterwards, so that the check proves each
    // command resets it, even those that do not show the watches.
    hud->watches.valueChars = 30;
    hud->run(c.line);
    EXPECT_EQ(hud->WatchesShown(), c.shows);
    EXPECT_EQ(hud->watches.valueChars, 0);
    EXPECT_FALSE(lines().back().starts_with(" error")) << lines().back();
  }
}

TEST_F(Console, ABreakpointMetWhileClosedIsReportedAndPassedOnceOnClosing) {
  hud->run("break 8005");
  hud->Close();
  EXPECT_FALSE(hud->PollGateStop());
  // Runs LD A and the store, then stops at 8005 before INC A, so 9000 holds 1 at this point.
  m->RunFrame();
  ASSERT_TRUE(m->debugHeld);
  ASSERT_TRUE(hud->PollGateStop());
  const std::size_t n = lines().size();
  // A report is three lines: the reason, the line that starts with PC and the one that starts with
  // IX. They are counted from the end, because the echo and answer of the break command come
  // before them.
  ASSERT_GE(n, 3u);
  EXPECT_EQ(lines()[n - 3], " stopped: breakpoint @8005");
  EXPECT_TRUE(lines()[n - 2].starts_with(" PC=8005")) << lines()[n - 2];
  EXPECT_TRUE(lines()[n - 1].starts_with(" IX=")) << lines()[n - 1];
  EXPECT_TRUE(hud->WatchesShown());
  EXPECT_FALSE(hud->PollGateStop());  // the reason is taken once
  // An empty host has no deck to ask for a front machine, so the console opens on the one it
  // already has.
  openForFront(*hud, {});
  EXPECT_TRUE(hud->Active());
  const u8 before = m->memory.Read(0x9000);
  // Closing has to let the machine past the breakpoint it stands on, or the next frame would stop
  // again at once. It must do so only once: INC A gives 2, the jump goes back, 2 is stored, and
  // the same breakpoint stops it again.
  hud->Close();
  m->RunFrame();
  // The loop went round once more: A was stored again, one higher.
  EXPECT_EQ(m->memory.Read(0x9000), u8(before + 1));
  EXPECT_EQ(m->cpu.PC, 0x8005);
}

TEST_F(Console, ViewStopsAreReportedFromTheGateAndFromAFreeFrame) {
  hud->run("view 9000 u8 as n");
  hud->run("stop n changes");
  hud->Close();
  hud->watches.Hide();
  m->RunFrame();
  // The change was met by the gate during the frame, so the poll for free frames must not claim
  // it. The gate's own poll then reports it.
  EXPECT_FALSE(hud->PollLiveStop());
  ASSERT_TRUE(hud->PollGateStop());
  EXPECT_TRUE(lines()[lines().size() - 3].starts_with(" stopped: n changes")) << lines()[lines().size() - 3];
  EXPECT_TRUE(hud->WatchesShown());
  // A byte changed by a frame that ran without the gate.
  hud->watches.Hide();
  // Adding 7 modulo 256 always gives another value, so the view is sure to see a change whatever
  // the byte held.
  m->memory.Write(0x9000, u8(m->memory.Read(0x9000) + 7));
  ASSERT_TRUE(hud->PollLiveStop());
  EXPECT_TRUE(lines()[lines().size() - 3].starts_with(" stopped: n changes")) << lines()[lines().size() - 3];
  EXPECT_TRUE(lines()[lines().size() - 2].starts_with(" PC=")) << lines()[lines().size() - 2];
  EXPECT_TRUE(hud->WatchesShown());
  // Reporting a change also makes the new value the one to compare with, so a second poll finds
  // nothing.
  EXPECT_FALSE(hud->PollLiveStop());
}

TEST_F(Console, TranscriptKeepsTheLast200Lines) {
  // One line more than the transcript holds: 0 to 200 are printed and the oldest, 0, is dropped.
  for (int i = 0; i < 201; i++) hud->println(std::to_string(i));
  ASSERT_EQ(lines().size(), 200u);
  EXPECT_EQ(lines().front(), "1");
  EXPECT_EQ(lines().back(), "200");
  lines().clear();
  hud->println("a\nb\nc");
  EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b", "c"}));
  // A newline at the end starts another, empty line, so this adds two to the three already there.
  hud->println("d\n");
  EXPECT_EQ(lines().size(), 5u);
}

TEST_F(Console, SettingsAreKeptInTheirRanges) {
  struct Budget {
    i64 millions, want;
  };
  // The setting is given in millions and kept in instructions, held to 1 to 100 million: 20
  // becomes 20'000'000, 250 is cut to the upper limit, and zero or less is raised to the lower
  // one.
  for (const Budget& b : std::vector<Budget>{{0, 1'000'000}, {-5, 1'000'000}, {20, 20'000'000}, {250, 100'000'000}}) {
    hud->SetRunBudget(b.millions);
    EXPECT_EQ(hud->runBudget, b.want);
  }
  struct Gap {
    int given, want;
  };
  for (const Gap& g : std::vector<Gap>{{-3, 0}, {4, 4}, {25, 10}}) {
    hud->SetLineGap(g.given);
    EXPECT_EQ(hud->lineGap, g.want);
  }
  // This face is replaced by another while Spleen is kept as it is. SetFont applies the same rule,
  // so fontName holds the face really used and not the one asked for.
  EXPECT_EQ(hudFontFor("TomThumb"), "SinclairNarrow");
  EXPECT_EQ(hudFontFor("Spleen"), "Spleen");
  hud->SetFont("Spleen");
  EXPECT_EQ(hud->fontName, "Spleen");
  hud->SetFont("TomThumb");
  EXPECT_EQ(hud->fontName, "SinclairNarrow");
}

TEST_F(Console, ANewSessionTakesTheRunBudget) {
  hud->SetRunBudget(3);
  auto other = ModelMachine(roms, "48k");
  // A jump to itself never ends and no breakpoint is set, so only the budget can stop the run. The
  // number in the message shows that the limit set before the machine was attached reached its new
  // session.
  other->memory.Load(0x8000, std::vector<u8>{0x18, 0xFE});  // JR $
  other->cpu.PC = 0x8000;
  hud->AttachMachine(other.get(), "");
  EXPECT_EQ(debug::StopString(Engine(*other).Run()), "run budget reached (3000000 instrs) \u2014 no breakpoint hit");
}

// The console's stop texts and its info line before any stop hold an em
// dash: every character the console draws is one that each face it can use
// draws (a face without it showed a box).
TEST_F(Console, EveryCharacterItDrawsIsInItsFaces) {
  settle();
  // The smallest budget, so that "run" ends soon in the endless loop and leaves its message in the
  // transcript.
  hud->SetRunBudget(1);
  type("info");
  type("run");
  // These two make sure that both lines with a dash are there before anything is drawn; without
  // them the test could pass on plain ASCII alone.
  ASSERT_TRUE(std::ranges::any_of(lines(), [](const std::string& l) { return l.ends_with("last=\u2014"); }));
  ASSERT_TRUE(std::ranges::any_of(
      lines(), [](const std::string& l) { return l.ends_with("(1000000 instrs) \u2014 no breakpoint hit"); }));
  r.calls.clear();
  // Large enough for 16 rows, so the few lines of these commands are all drawn. Only what reaches
  // the renderer is checked, including the title and the prompt.
  hud->Draw(1600, 800);
  std::vector<char32_t> drawn;
  for (const std::string& t : r.Texts())
    for (const char32_t c : kovui::Runes(t))
      if (std::ranges::find(drawn, c) == drawn.end()) drawn.push_back(c);
  ASSERT_NE(std::ranges::find(drawn, U'\u2014'), drawn.end());
  for (const std::string_view name : {"SinclairNarrow", "Sinclair", "Spleen", "Cozette", "Creep", "HaxorMedium"}) {
    // A name that was mapped to another face would test that face twice and never the one listed.
    ASSERT_EQ(hudFontFor(name), name);
    auto face = fonts::Load(name);
    ASSERT_TRUE(face) << face.error().Message();
    for (const char32_t c : drawn)
      EXPECT_TRUE(face->Has(u32(c))) << name << " lacks U+" << fmt::format("{:04X}", u32(c));
  }
}

TEST_F(Console, BlankLinesAndBackspaceOnAnEmptyPrompt) {
  kovui::Input back;
  back.Keys = {kovui::Key::Backspace};
  hud->HandleInput(back);
  EXPECT_TRUE(hud->input.empty());
  // Spaces alone are not a command: nothing runs and not even an echo is added.
  type("   ");
  EXPECT_TRUE(lines().empty());
  kovui::Input in;
  // The control character is dropped before Backspace acts. Had it been kept, Backspace would have
  // removed it and left "rx". The two Backspaces in one turn remove a single code point, so "rx"
  // becomes "r".
  in.Chars = {U'r', U'x', U'\x01'};
  in.Keys = {kovui::Key::Backspace, kovui::Key::Backspace};
  hud->HandleInput(in);
  EXPECT_EQ(hud->input, std::vector<char32_t>{U'r'});  // one code point a turn
  hud->Close();
  hud->HandleInput(in);
  EXPECT_EQ(hud->input, std::vector<char32_t>{U'r'});  // closed: nothing
}

TEST_F(Console, ForgettingTheAttachedMachineDropsItsTranscript) {
  hud->run("regs");
  hud->ForgetMachine(m.get());
  EXPECT_EQ(hud->zx, nullptr);
  EXPECT_EQ(hud->cur, nullptr);
  EXPECT_TRUE(hud->sessions.empty());
  // Without a machine a command must not create a session, since nothing would own its transcript.
  hud->run("regs");  // no machine: dropped
  EXPECT_TRUE(hud->sessions.empty());
  // Attaching the same machine again starts a fresh session: the lines of the earlier "regs" went
  // with the forgotten one.
  hud->AttachMachine(m.get(), "");
  EXPECT_TRUE(lines().empty());
}

TEST_F(Console, CaptionKeepsTheLastOneGiven) {
  EXPECT_EQ(hud->caption, "machine");
  hud->AttachMachine(m.get(), "Machine 1 - 48K");
  // An empty caption means no new name and does not clear the old one.
  hud->AttachMachine(m.get(), "");
  EXPECT_EQ(hud->caption, "Machine 1 - 48K");
}

TEST_F(Console, LoadSymbolsEchoesAndGivesTheResultLine) {
  // The space in the name shows that the path is taken whole and not split into fields.
  const std::string path = dir.Write("my game.sym", "start EQU 08000H\n");
  EXPECT_EQ(hud->LoadSymbols(path), "1 symbol(s) read from " + path + "; 1 name(s) in all");
  EXPECT_EQ(lines()[0], "> sym " + path);
  const std::string missing = dir.Path() + "/none.sym";
  // The caller gets the result without the leading space that error lines have in the transcript.
  EXPECT_EQ(hud->LoadSymbols(missing), "error: sym: open " + missing + ": no such file or directory");
  hud->ForgetMachine(m.get());
  EXPECT_EQ(hud->LoadSymbols(path), "");
}

TEST_F(Console, OpeningForTheFrontMachine) {
  auto other = ModelMachine(roms, "48k");
  hud->Close();
  bool hidden = false;
  // A deck is present, so the front machine decides what the console shows. The console starts out
  // attached to m, which makes the move to the other machine visible.
  hudHost host{.hasDeck = true,
               .front = [&] { return other.get(); },
               .frontCaption = [] { return std::string("Machine 2 - 48K"); },
               .hideDock = [&] { hidden = true; }};
  showDebugger(*hud, host);
  EXPECT_TRUE(hud->Active());
  EXPECT_EQ(hud->zx, other.get());
  EXPECT_EQ(hud->caption, "Machine 2 - 48K");
  EXPECT_TRUE(hidden);
  // The same call is a toggle: on an open console it closes it.
  showDebugger(*hud, host);
  EXPECT_FALSE(hud->Active());
  // With a deck that has nothing in front, the console stays closed instead of opening on the
  // machine it was attached to before.
  host.front = [] { return nullptr; };
  openForFront(*hud, host);
  EXPECT_FALSE(hud->Active());  // the deck holds no machine
}

TEST(ConsoleFace, IsMadeFromSinclairNarrow) {
  // A console can be made without a machine. Its cell width comes from the face that was loaded,
  // not from numbers given by the caller as in the fixture.
  auto hud = newDebugHUD(nullptr);
  ASSERT_TRUE(hud) << hud.error().Message();
  EXPECT_EQ((*hud)->fontName, "SinclairNarrow");
  EXPECT_EQ((*hud)->cellW, (*hud)->text->CellW());
  EXPECT_EQ((*hud)->sprites.size(), 7u);
  EXPECT_EQ((*hud)->colours, 1);
  EXPECT_FLOAT_EQ((*hud)->heightFrac, 0.5f);
}

// ---- drawing, highlighting and input ----

TEST(ConsoleSpans, ListingAndDumpLines) {
  using S = std::vector<hudSpan>;
  struct Case {
    std::string line;
    S want;
  };
  // The expected spans are those after joining, so ",start" is a single one. The four-byte
  // instruction has the shortest gap allowed before its mnemonic, two spaces, and the dump row of
  // three bytes is padded to keep its text in the same column.
  const std::vector<Case> cases = {
      {" 8000  3E 01        LD A,0x01", S{{" ", 0},
                                          {"8000", 1},
                                          {"  ", 0},
                                          {"3E 01", 2},
                                          {"        ", 0},
                                          {"LD", 3},
                                          {" ", 0},
                                          {"A", 4},
                                          {",", 0},
                                          {"0x01", 5}}},
      {" 8006  18 FA        JR NZ,start", S{{" ", 0},
                                            {"8006", 1},
                                            {"  ", 0},
                                            {"18 FA", 2},
                                            {"        ", 0},
                                            {"JR", 3},
                                            {" ", 0},
                                            {"NZ", 4},
                                            {",start", 0}}},
      {" 8010  DD 21 34 12  LD IX,$1234", S{{" ", 0},
                                            {"8010", 1},
                                            {"  ", 0},
                                            {"DD 21 34 12", 2},
                                            {"  ", 0},
                                            {"LD", 3},
                                            {" ", 0},
                                            {"IX", 4},
                                            {",", 0},
                                            {"$1234", 5}}},
      {" 4000  00 01 02 03 04 05 06 07  ........",
       S{{" ", 0}, {"4000", 1}, {"  ", 0}, {"00 01 02 03 04 05 06 07 ", 2}, {" ........", 0}}},
      {" 4008  41 42 43                 ABC.....",
       S{{" ", 0}, {"4008", 1}, {"  ", 0}, {"41 42 43 ", 2}, {"                ABC.....", 0}}},
      {" start:", S{{" start:", 0}}},
      {" PC=8000 HL=0000", S{{" PC=8000 HL=0000", 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(hudSpans(c.line), c.want) << c.line;
}

TEST_F(Console, RealListingAndDumpLinesAreHighlighted) {
  hud->run("dis 8000 4");
  hud->run("mem 8000 11");
  int listing = 0, dump = 0;
  for (const std::string& l : lines()) {
    const auto spans = hudSpans(l);
    if (spans.size() > 3 && spans[3].ink == 2) (spans[5].ink == 3 ? listing : dump)++;
  }
  EXPECT_EQ(listing, 4);
  // Eleven bytes make two rows, one of eight and one of three, so a short last row from the real
  // command is recognised too.
  EXPECT_EQ(dump, 2);
}

TEST_F(Console, SchemeZeroDrawsOneColour) {
  const kovui::Colour text{1, 2, 3, 255};
  hud->colours = 0;
  r.calls.clear();
  // Without a palette the line goes out in one call, in the caller's colour. With scheme 1 the
  // same line takes ten, one for each span.
  hud->drawLine(" 8000  3E 01        LD A,0x01", 12, 20, 2, text);
  ASSERT_EQ(r.Draws().size(), 1u);
  EXPECT_EQ(r.Draws()[0], kovui::Call::DrawText(" 8000  3E 01        LD A,0x01", 12, 20, 2, text));
  hud->colours = 1;
  r.calls.clear();
  hud->drawLine(" 8000  3E 01        LD A,0x01", 12, 20, 2, text);
  ASSERT_EQ(r.Draws().size(), 10u);
  // The address follows one space, so it starts one cell of 8 pixels at scale 2 to the right, at
  // 28.
  EXPECT_EQ(r.Draws()[1], kovui::Call::DrawText("8000", 12 + 16, 20, 2, {0x7F, 0x84, 0x9C, 255}));
  EXPECT_EQ(r.Draws()[0].c, text);
}

TEST_F(Console, DrawsTitleTranscriptAndPrompt) {
  settle();
  hud->println("hello");
  r.calls.clear();
  // The panel takes half of the 400 pixels, so its top is at 200 and its height is 200; the
  // positions below follow from these.
  hud->Draw(640, 400);
  const int top = 200;
  // The machine dimmed above the panel, which is opaque.
  EXPECT_EQ(r.Draws()[0], kovui::Call::FillRect({0, 0, 640, top}, {0, 0, 0, 90}));
  EXPECT_EQ(r.Draws()[1], kovui::Call::FillRect({0, top, 640, 200}, hud->theme.Panel));
  EXPECT_EQ(r.Draws()[2], kovui::Call::FillRect({9, top + 9, 38, 38}, hud->theme.Button));
  const std::vector<kovui::Call> draws = r.Draws();
  const auto has = [&](const kovui::Call& c) { return std::ranges::find(draws, c) != draws.end(); };
  EXPECT_TRUE(has(kovui::Call::DrawText(" machine  ", 148, top + 20, 2, hud->theme.DirText)));
  // The status starts after the ten characters of the caption, spaces included, each 16 pixels
  // wide.
  EXPECT_TRUE(has(kovui::Call::DrawText("stopped", 148 + 10 * 16, top + 20, 2, hud->theme.DimText)));
  EXPECT_TRUE(has(kovui::Call::DrawText("hello", 12, top + 56, 2, hud->theme.Text)));
  EXPECT_TRUE(has(kovui::Call::DrawText("> _", 12, top + 200 - 22, 2, hud->theme.Text)));
  // The play picture, 7 x 12 cells, centred in the first button.
  EXPECT_TRUE(has(kovui::Call::FillRect({9 + 12, top + 9 + 7, 4, 2}, hud->theme.ButtonText)));
}

TEST_F(Console, APanelTooShortForALineShowsOnlyTitleAndPrompt) {
  settle();
  // Set after settle(), directly on the field, to the lowest fraction that dragging can reach.
  hud->heightFrac = 0.22f;
  hud->println("hello");
  r.calls.clear();
  hud->Draw(640, 300);  // 66 pixels: (66 - 16 - 68) / 16 rows
  int texts = 0;
  for (const auto& c : r.Draws())
    if (c.op == kovui::Op::DrawText) texts++;
  EXPECT_EQ(texts, 3);  // caption, status, prompt
}

TEST_F(Console, TheGripLightsAndDragsWithinItsLimits) {
  settle();
  const int top = hud->panelTopY(400);
  // Both edges of the band belong to the grip. The pointer is at x 600, far from the buttons, so
  // only the grip can have taken it.
  for (int y : {top - 10, top, top + 10}) {
    hud->gripGlow = 0;
    kovui::Input in;
    in.MouseX = 600;
    in.MouseY = y;
    EXPECT_TRUE(hud->UpdatePointer(640, 400, in)) << y;
    EXPECT_GT(hud->gripGlow, 0) << y;
  }
  kovui::Input off;
  // One pixel beyond the band, and above the panel, so nothing takes the pointer.
  off.MouseY = top - 11;
  EXPECT_FALSE(hud->UpdatePointer(640, 400, off));
  kovui::Input press;
  press.MouseY = top;
  press.LeftPressed = press.LeftDown = true;
  EXPECT_TRUE(hud->UpdatePointer(640, 400, press));
  EXPECT_TRUE(hud->resizing);
  kovui::Input drag;
  // Only held, not newly pressed, and far outside the band: a drag that has begun goes on wherever
  // the pointer is. At y 0 the fraction would be 1 and is cut to 0.8; at 399 it would be 0.0025
  // and is raised to 0.22.
  drag.LeftDown = true;
  drag.MouseY = 0;
  hud->UpdatePointer(640, 400, drag);
  EXPECT_FLOAT_EQ(hud->heightFrac, 0.8f);
  drag.MouseY = 399;
  hud->UpdatePointer(640, 400, drag);
  EXPECT_FLOAT_EQ(hud->heightFrac, 0.22f);
  drag.LeftDown = false;
  hud->UpdatePointer(640, 400, drag);
  EXPECT_FALSE(hud->resizing);
}

TEST_F(Console, StepIntoButtonStepsOneInstruction) {
  settle();
  const kovui::Rect b = hud->buttonRects(400)[1];
  kovui::Input hover;
  // Five pixels inside the button is 14 below the panel's top, clear of the grip's band, which
  // would otherwise take the pointer first.
  hover.MouseX = b.X + 5;
  hover.MouseY = b.Y + 5;
  EXPECT_TRUE(hud->UpdatePointer(640, 400, hover));
  EXPECT_EQ(hud->hotButton, "step");
  // Hovering lights the button but runs nothing; the command needs a press.
  EXPECT_EQ(m->cpu.PC, 0x8000);
  kovui::Input click = hover;
  click.LeftPressed = true;
  hud->UpdatePointer(640, 400, click);
  EXPECT_EQ(lines()[0], "> step");
  // LD A,0x01 is two bytes long, so one step moves from 8000 to 8002.
  EXPECT_EQ(m->cpu.PC, 0x8002);
  // Not fully open: the buttons take nothing.
  hud->anim = 0.5f;
  EXPECT_FALSE(hud->UpdatePointer(640, 400, click));
}

// ---- rows: the transcript wrapped to the panel ----

// The transcript's rows as drawn on r at W x H, top to bottom (a row's
// coloured runs joined), each checked to end inside the panel's margin.
std::vector<std::string> shownRows(debugHUD& hud, kovui::RecordingRenderer& r, int W, int H) {
  r.calls.clear();
  hud.Draw(W, H);
  const int top = hud.panelTopY(H), prompt = top + int(float(H) * hud.heightFrac) - 2 * hud.cellH - 6;
  // Keyed by height and kept in order, so the rows come out top to bottom. The coloured runs of a
  // row share a height and are drawn left to right, so appending restores its text.
  std::map<int, std::string> byY;
  std::map<int, int> rightEdge;
  for (const kovui::Call& c : r.Draws()) {
    // Leaves out the caption and status, which are above the first row, and the prompt below the
    // last one.
    if (c.op != kovui::Op::DrawText || c.y1 < top + 56 || c.y1 >= prompt) continue;
    byY[c.y1] += c.text;
    rightEdge[c.y1] = c.x1 + kovui::RuneCount(c.text) * 2 * hud.cellW;
  }
  std::vector<std::string> out;
  for (auto& [y, text] : byY) {
    EXPECT_LE(rightEdge[y], W - 12) << text;
    out.push_back(std::move(text));
  }
  return out;
}

// The face the console opens with has 6 x 8 cells.
TEST_F(Console, TheSetMessageShowsWholeOverTwoRowsAtTheDefaultWidth) {
  kovui::RecordingRenderer narrow{6, 8};
  auto h = newDebugHUDOn(narrow, 6, 8, m.get());
  h->now = [this] { return clock; };
  h->wallMillis = [] { return i64(0); };
  h->open();
  settle();
  // settle() moves the shared clock but updates only the fixture's console, so this second one has
  // to be updated by itself.
  h->UpdateAnim();
  h->run("set (C000) 171");
  const std::string said =
      " error: set: 171 does not fit in a byte (at most $FF): a number without a prefix is hexadecimal, $171 = 369; "
      "#171 is decimal";
  ASSERT_EQ(h->cur->scroll.back(), said);  // the transcript keeps the line whole
  // A row holds (960 - 24) / 12 = 78 cells. The first one ends after 73 characters, because the
  // next word with its space would make 80.
  EXPECT_EQ(shownRows(*h, narrow, 960, 720),
            (std::vector<std::string>{"> set (C000) 171",
                                      " error: set: 171 does not fit in a byte (at most $FF): a number without a",
                                      " prefix is hexadecimal, $171 = 369; #171 is decimal"}));
}

// At 344 pixels a row holds 20 cells of 16 pixels.
TEST_F(Console, LinesWrapAtWordsAndALongWordIsBroken) {
  using Rows = std::vector<std::string>;
  // Rows after the first begin with a space where the line itself does, and without one where it
  // does not. The long word has 62 characters, which makes three full rows and two left over;
  // after "ok" a word too long for any row still starts on a row of its own.
  const struct {
    std::string line;
    Rows want;
  } cases[] = {
      {"> dis 8000 4", {"> dis 8000 4"}},
      {"exactly twenty cells", {"exactly twenty cells"}},
      {" error: no such symbol here", {" error: no such", " symbol here"}},
      {"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ",
       {"abcdefghijklmnopqrst", "uvwxyz0123456789ABCD", "EFGHIJKLMNOPQRSTUVWX", "YZ"}},
      {"ok 0123456789012345678901234", {"ok", "01234567890123456789", "01234"}},
      {" A  B   C    wraps here", {" A  B   C    wraps", " here"}},  // spaces inside a row stay
  };
  settle();
  for (const auto& c : cases) {
    lines().clear();
    hud->println(c.line);
    EXPECT_EQ(shownRows(*hud, r, 344, 800), c.want) << c.line;
  }
}

// Forty lines of two rows each at 344 pixels: 80 rows, the newest 16 in sight.
TEST_F(Console, TheNewestRowsFillThePanelWithTheNewestLineWholeAtTheBottom) {
  settle();
  for (int i = 0; i < 40; i++) hud->println(fmt::format("line {:02} first half second half", i));
  const std::vector<std::string> rows = shownRows(*hud, r, 344, 800);
  ASSERT_EQ(rows.size(), 16u);
  EXPECT_EQ(rows[0], "line 32 first half");
  EXPECT_EQ(std::vector(rows.end() - 2, rows.end()), (std::vector<std::string>{"line 39 first half", "second half"}));
}

// The rows are made when the transcript or the width changes, not every frame.
TEST_F(Console, RowsAreWrappedOncePerTextAndWidth) {
  settle();
  hud->println("a line long enough to take two rows at 344 pixels");
  // Measures beyond the one the panel's cache takes of each text it draws.
  const auto measures = [&] {
    const auto count = [&](kovui::Op op) {
      return std::ranges::count_if(r.calls, [op](const kovui::Call& c) { return c.op == op; });
    };
    return count(kovui::Op::TextWidth) - count(kovui::Op::DrawText);
  };
  const std::vector<std::string> narrow = {"a line long enough", "to take two rows at", "344 pixels"};
  EXPECT_EQ(shownRows(*hud, r, 344, 800), narrow);
  EXPECT_GT(measures(), 0);
  EXPECT_EQ(shownRows(*hud, r, 344, 800), narrow);
  // Text and width are as before, so wrapRows returns early and keeps the rows it has.
  EXPECT_EQ(measures(), 0);  // a steady frame measures nothing
  // A resized window wraps again.
  EXPECT_EQ(shownRows(*hud, r, 664, 800),
            (std::vector<std::string>{"a line long enough to take two rows at", "344 pixels"}));
  // Now (664 - 24) / 16 = 40 cells fit; the first row uses 38, as "344" would need 42. The calls
  // are cleared before each drawing, so the count is of this frame alone.
  EXPECT_GT(measures(), 0);
}

// The face of the console's own renderer: rows measured in the new face.
TEST(ConsoleFace, AnotherFaceWrapsTheRowsAgain) {
  RomFolder roms;
  auto m = ModelMachine(roms, "48k");
  auto made = newDebugHUD(m.get());
  ASSERT_TRUE(made) << made.error().Message();
  debugHUD& hud = **made;
  hud.println(std::string(60, 'x'));
  hud.wrapRows(600);  // 50 cells of the narrow face (6 x 2 pixels)
  EXPECT_EQ(hud.rows, (std::vector<std::string>{std::string(50, 'x'), std::string(10, 'x')}));
  // Text and width stay the same, so the rows can change only if setting the face makes wrapRows
  // forget what it keeps.
  hud.SetFont("Sinclair");
  ASSERT_EQ(hud.cellW, 8);
  hud.wrapRows(600);  // 37 cells of 16 pixels
  EXPECT_EQ(hud.rows, (std::vector<std::string>{std::string(37, 'x'), std::string(23, 'x')}));
}

TEST(ConsoleInput, AltTakesItsKeysAndControlCharactersGo) {
  kovui::Input alt;
  alt.Alt = true;
  alt.Chars = {U'd'};
  // Enter is included to show that Alt removes keys as well as characters, so a shortcut cannot
  // also submit the prompt.
  alt.Keys = {kovui::Key::Enter};
  const kovui::Input a = hudInputFrom(alt);
  EXPECT_TRUE(a.Chars.empty());
  EXPECT_TRUE(a.Keys.empty());
  kovui::Input ctl;
  ctl.Chars = {U'\r', 127, U'q'};
  ctl.Keys = {kovui::Key::Enter};
  const kovui::Input c = hudInputFrom(ctl);
  EXPECT_EQ(c.Chars, std::vector<char32_t>{U'q'});
  EXPECT_EQ(c.Keys, std::vector<kovui::Key>{kovui::Key::Enter});
}

}  // namespace
}  // namespace tarvo
